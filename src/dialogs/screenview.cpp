#include "dialogs/screenview.hpp"

#include <string_view>

#include "core/program.hpp"
#include "dialogs/screens.hpp"
#include "platform/console.hpp"

namespace gw {

namespace {

using namespace std::string_view_literals;

constexpr int kEchoRow = 16;
constexpr int kEchoColumn = 3;
// Characters of a line shown on the first echo row; the rest go on the next.
constexpr std::size_t kEchoFirstRow = 34;
constexpr std::string_view kEchoBlanks =
    "                                                            ";  // 60
static_assert(kEchoBlanks.size() == 60);

constexpr std::string_view kPrintingStatus = "             * Printing *              "sv;
constexpr std::string_view kStatusBlanks = "                                       "sv;
static_assert(kPrintingStatus.size() == 39 && kStatusBlanks.size() == 39);

constexpr std::string_view kRowBlanks = "                                        ";  // 40
static_assert(kRowBlanks.size() == 40);

}  // namespace

void drawReadingScreen(Program& p) {
  ConsoleScreen& s = p.screen;
  s.setColours(3, 1, 1);
  s.moveCursor(14, 1);
  s.writeText(std::string(ConsoleScreen::kColumns, '\xCD'));  // a double line
  s.endLine();
  s.setColours(14, 1, 1);
  s.writeAt(23, 8, "*PRESS ANY KEY TO ESCAPE*");
  s.setColours(15, 1, 1);
}

void echoLine(Program& p, const std::string& line) {
  ConsoleScreen& s = p.screen;
  const std::string_view text(line);
  s.writeAt(kEchoRow, kEchoColumn, kEchoBlanks);
  s.writeAt(kEchoRow, kEchoColumn, text.substr(0, kEchoFirstRow));
  s.writeAt(kEchoRow + 1, kEchoColumn,
            text.size() > kEchoFirstRow ? text.substr(kEchoFirstRow) : std::string_view{});
}

void ScreenView::readingStarted(Program& p) { drawReadingScreen(p); }

void ScreenView::lineRead(Program& p, const std::string& line) { echoLine(p, line); }

void ScreenView::printingPage(Program& p) {
  ConsoleScreen& s = p.screen;
  s.setColours(14, 1, 1);
  s.writeAt(16, 1, kPrintingStatus);
  s.writeAt(17, 1, kStatusBlanks);
  s.setColours(15, 1, 1);
}

void ScreenView::pagePrinted(Program& p) { p.screen.writeAt(16, 1, kRowBlanks); }

void ScreenView::backToMenu(Program& p) { redrawMenu(p); }

}  // namespace gw
