#include "dialogs/screenview.hpp"

#include <algorithm>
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

void echoLine(Program& p, std::string_view text) {
  ConsoleScreen& s = p.screen;
  if (text.size() <= kEchoBlanks.size() && ConsoleScreen::showsEveryByte(text)) {
    // What the three writes below leave, cell for cell, put in place at
    // once: row 16 from column 3 to its end, row 17 from column 1 to column
    // 22 or the end of the line's rest, the cursor at the start of row 18.
    const std::string_view first = text.substr(0, kEchoFirstRow);
    const std::string_view rest =
        text.size() > kEchoFirstRow ? text.substr(kEchoFirstRow) : std::string_view{};
    const auto firstRowCells = static_cast<std::size_t>(ConsoleScreen::kColumns - kEchoColumn + 1);
    const auto beforeColumn = static_cast<std::size_t>(kEchoColumn - 1);
    const std::size_t restCells = kEchoBlanks.size() - firstRowCells - beforeColumn;
    s.putRow(kEchoRow, kEchoColumn, first, firstRowCells);
    s.putRow(kEchoRow + 1, 1, {}, beforeColumn);
    s.putRow(kEchoRow + 1, kEchoColumn, rest, std::max(restCells, rest.size()));
    s.moveCursor(kEchoRow + 2, 1);
    return;
  }
  s.writeAt(kEchoRow, kEchoColumn, kEchoBlanks);
  s.writeAt(kEchoRow, kEchoColumn, text.substr(0, kEchoFirstRow));
  s.writeAt(kEchoRow + 1, kEchoColumn,
            text.size() > kEchoFirstRow ? text.substr(kEchoFirstRow) : std::string_view{});
}

void ScreenView::readingStarted(Program& p) { drawReadingScreen(p); }

void ScreenView::lineRead(Program& p, std::string_view line) { echoLine(p, line); }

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
