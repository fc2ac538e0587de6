#include "shell/options.hpp"

#include <array>

#include "core/program.hpp"
#include "devices/console.hpp"

namespace gw {

namespace {

// One option of the menu: where its value stands, how a press moves it on
// (and what else follows from it), and the text it shows.
struct OptionHandler {
  int row, column;
  void (*moveOn)(Program&);
  std::string_view (JobSettings::*text)() const;
};

void show(Program& p, const OptionHandler& h) {
  p.screen().writeAt(h.row, h.column, std::string((p.settings.*h.text)()));
}

const std::array<OptionHandler, 6> kHandlers{{
    {6, 23,
     [](Program& p) {
       // A printer change takes its own pitch commands at once: they are the
       // printer's row for the format in force.
       p.settings.printerModel = nextChoice(p.settings.printerModel);
     },
     &JobSettings::printerModelText},
    {8, 28,
     [](Program& p) {
       JobSettings& s = p.settings;
       s.columnFormat = nextChoice(s.columnFormat);
       s.geometry = s.format().geometry;
     },
     &JobSettings::columnFormatText},
    {10, 28,
     [](Program& p) {
       p.settings.rightJustify = nextChoice(p.settings.rightJustify);
       clearTitle(p.state);
     },
     &JobSettings::rightJustifyText},
    {12, 28, [](Program& p) { p.settings.printTitle = nextChoice(p.settings.printTitle); },
     &JobSettings::printTitleText},
    {14, 28, [](Program& p) { p.settings.printQuality = nextChoice(p.settings.printQuality); },
     &JobSettings::printQualityText},
    {16, 28, [](Program& p) { p.settings.paginate = nextChoice(p.settings.paginate); },
     &JobSettings::paginateText},
}};

void press(Program& p, int option) {
  const OptionHandler& h = kHandlers[static_cast<std::size_t>(option - 1)];
  h.moveOn(p);
  show(p, h);
}

}  // namespace

void choosePrinter(Program& p) { press(p, 1); }
void chooseColumnFormat(Program& p) { press(p, 2); }
void chooseRightJustify(Program& p) { press(p, 3); }
void choosePrintTitle(Program& p) { press(p, 4); }
void choosePrintQuality(Program& p) { press(p, 5); }
void choosePaginate(Program& p) { press(p, 6); }

void runOptionHandler(Program& p, int option) {
  if (option >= 1 && option <= static_cast<int>(kHandlers.size())) press(p, option);
}

void runFirstHandlerPass(Program& p) {
  // Every option takes its first value, as from none, and shows it; the
  // right justification's handler clears the title as every press of it does.
  chooseFirstValues(p.settings);
  clearTitle(p.state);
  for (const OptionHandler& h : kHandlers) show(p, h);
}

}  // namespace gw
