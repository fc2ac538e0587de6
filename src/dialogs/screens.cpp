/*
 * Paints text screens at fixed rows and columns: a notice held until a key comes, a banner, and
 * the option menu laid over it. The banner clears the screen and fills rows 4 to 21, so it has to
 * be drawn before the menu. Colours stay in force between writes, so they are set ahead of the
 * text they apply to.
 */
#include "dialogs/screens.hpp"

#include <string>

#include "core/program.hpp"
#include "devices/console.hpp"

namespace gw {

namespace {

// Code 205 is past a signed char's 127, hence the cast.
const std::string kDoubleLine(40, static_cast<char>(205));
const std::string kBlankRow(40, ' ');

}  // namespace

void showNoticeScreen(Program& p) {
  ConsoleScreen& s = p.screen();
  s.clearScreen();
  s.setColours(14, 1, 1);
  s.writeAt(10, 12, "Gridweaver Press");
  s.writeAt(12, 12, "17 Loom Lane");
  s.writeAt(14, 12, "Threadham TX 70417");
  s.writeAt(18, 6, "[Press Any Key To Continue]");
  p.lastKey = p.keyboard.waitKey();
}

void drawBanner(Program& p) {
  ConsoleScreen& s = p.screen();
  s.clearScreen();
  s.setColours(3, 4, 4);
  s.writeAt(1, 1, kDoubleLine);
  s.setColours(15, 4, 4);
  s.writeAt(2, 1, kBlankRow);
  s.writeAt(2, 14, "Gridweaver IV");
  s.writeAt(2, 34, "V 4.0");
  s.setColours(3, 4, 4);
  s.moveCursor(3);
  s.writeText(kDoubleLine);
  s.endLine();
  s.setColours(15, 1, 1);
  // These blanks carry the background colour and also cover rows 4 and 21, so the heading and the
  // lower rule are written after them.
  for (int row = 4; row <= 21; ++row) s.writeAt(row, 1, kBlankRow);
  s.writeAt(4, 6, "Newspaper columns, any printer");
  s.setColours(3, 1, 1);
  s.writeAt(21, 1, kDoubleLine);
  s.setColours(14, 1, 1);
}

void drawOptionMenu(Program& p) {
  ConsoleScreen& s = p.screen();
  const JobSettings& j = p.settings;
  struct Item {
    int row;
    const char* label;
    int valueColumn;
    std::string_view value;
  };
  // The longest label, 18 characters from column 7, ends at column 24, clear of the values at 28.
  const Item items[] = {
      {6, "1] Printer?", 23, j.printerModelText()},
      {8, "2] No. Of Columns?", 28, j.columnFormatText()},
      {10, "3] Right Justify?", 28, j.rightJustifyText()},
      {12, "4] Print Title?", 28, j.printTitleText()},
      {14, "5] Print Quality?", 28, j.printQualityText()},
      {16, "6] Paginate?", 28, j.paginateText()},
  };
  for (const Item& item : items) {
    s.setColours(14, 1, 1);
    s.writeAt(item.row, 7, item.label);
    s.setColours(15, 1, 1);
    s.writeAt(item.row, item.valueColumn, item.value);
  }
  s.setColours(14, 1, 1);
  s.writeAt(18, 7, "7] Execute Program");
  s.writeAt(20, 7, "8] Exit Program");
  s.setColours(15, 1, 1);
  s.moveCursor(22, 1);
  s.moveToColumn(7);
  s.writeText("* SELECT OPTIONS 1 - 6");
  s.endLine();
  s.moveCursor(23, 1);
  s.moveToColumn(9);
  s.writeText("BEFORE EXECUTING PROGRAM      ");
  s.endLine();
  s.setColours(15, 1, 1);
}

void redrawMenu(Program& p) {
  p.screen().clearScreen();
  drawBanner(p);
  drawOptionMenu(p);
}

}  // namespace gw
