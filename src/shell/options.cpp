#include "shell/options.hpp"

#include "core/program.hpp"
#include "devices/console.hpp"

namespace gw {

namespace {

int nextIndex(int index, int top) { return index + 1 > top ? 1 : index + 1; }

void showValue(Program& p, int row, int column, const std::string& text) {
  p.screen.writeAt(row, column, text);
}

}  // namespace

void choosePrinter(Program& p) {
  JobSettings& s = p.settings;
  s.printerModel = nextIndex(s.printerModel, 3);
  applyPrinterModel(s);
  showValue(p, 6, 23, s.printerModelText);
}

void chooseColumnFormat(Program& p) {
  JobSettings& s = p.settings;
  s.columnFormat = nextIndex(s.columnFormat, 4);
  applyColumnFormat(s);
  showValue(p, 8, 28, s.columnFormatText);
}

void chooseRightJustify(Program& p) {
  JobSettings& s = p.settings;
  s.rightJustify = nextIndex(s.rightJustify, 2);
  applyRightJustify(s, p.state);
  showValue(p, 10, 28, s.rightJustifyText);
}

void choosePrintTitle(Program& p) {
  JobSettings& s = p.settings;
  s.printTitle = nextIndex(s.printTitle, 2);
  applyPrintTitle(s);
  showValue(p, 12, 28, s.printTitleText);
}

void choosePrintQuality(Program& p) {
  JobSettings& s = p.settings;
  s.printQuality = nextIndex(s.printQuality, 2);
  applyPrintQuality(s);
  showValue(p, 14, 28, s.printQualityText);
}

void choosePaginate(Program& p) {
  JobSettings& s = p.settings;
  s.paginate = nextIndex(s.paginate, 2);
  applyPaginate(s);
  showValue(p, 16, 28, s.paginateText);
}

void runOptionHandler(Program& p, int option) {
  switch (option) {
    case 1:
      choosePrinter(p);
      break;
    case 2:
      chooseColumnFormat(p);
      break;
    case 3:
      chooseRightJustify(p);
      break;
    case 4:
      choosePrintTitle(p);
      break;
    case 5:
      choosePrintQuality(p);
      break;
    case 6:
      choosePaginate(p);
      break;
    default:
      break;
  }
}

void runFirstHandlerPass(Program& p) {
  for (int option = 1; option <= 6; ++option) runOptionHandler(p, option);
}

}  // namespace gw
