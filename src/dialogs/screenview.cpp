#include "dialogs/screenview.hpp"

#include <algorithm>
#include <string_view>

#include "core/program.hpp"
#include "dialogs/screens.hpp"
#include "devices/console.hpp"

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
  ConsoleScreen& s = p.screen();
  s.setColours(3, 1, 1);
  s.moveCursor(14, 1);
  s.writeText(std::string(ConsoleScreen::kColumns, '\xCD'));  // a double line
  s.endLine();
  s.setColours(14, 1, 1);
  s.writeAt(23, 8, "*PRESS ANY KEY TO ESCAPE*");
  s.setColours(15, 1, 1);
}

namespace {

// Cells of row 17 that the echo of a line that shows every byte writes,
// from column 1: the two before the echo's column, then the rest of the
// line or the blanks after the first row's 38 cells, whichever is longer.
constexpr std::size_t kFirstRowCells = ConsoleScreen::kColumns - kEchoColumn + 1;
constexpr std::size_t kBeforeColumn = kEchoColumn - 1;
constexpr std::size_t kRestCells = kEchoBlanks.size() - kFirstRowCells - kBeforeColumn;

constexpr std::size_t secondRowCells(std::size_t lineLength) {
  const std::size_t rest = lineLength > kEchoFirstRow ? lineLength - kEchoFirstRow : 0;
  return kBeforeColumn + std::max(kRestCells, rest);
}

// The echo of a line that shows every byte and fits the 60 cells: what the
// three writes of echoLine leave, cell for cell, put in place at once.
bool takesFastEcho(std::string_view text) {
  return text.size() <= kEchoBlanks.size() && ConsoleScreen::showsEveryByte(text);
}

void echoFast(ConsoleScreen& s, std::string_view text) {
  // Row 16 from column 3 to its end, row 17 from column 1 to column 22 or
  // the end of the line's rest, the cursor at the start of row 18.
  const std::string_view first = text.substr(0, kEchoFirstRow);
  const std::string_view rest =
      text.size() > kEchoFirstRow ? text.substr(kEchoFirstRow) : std::string_view{};
  s.putRow(kEchoRow, kEchoColumn, first, kFirstRowCells);
  s.putRow(kEchoRow + 1, 1, {}, kBeforeColumn);
  s.putRow(kEchoRow + 1, kEchoColumn, rest, std::max(kRestCells, rest.size()));
  s.moveCursor(kEchoRow + 2, 1);
}

}  // namespace

void echoLine(Program& p, std::string_view text) {
  ConsoleScreen& s = p.screen();
  if (takesFastEcho(text)) {
    echoFast(s, text);
    return;
  }
  s.writeAt(kEchoRow, kEchoColumn, kEchoBlanks);
  s.writeAt(kEchoRow, kEchoColumn, text.substr(0, kEchoFirstRow));
  s.writeAt(kEchoRow + 1, kEchoColumn,
            text.size() > kEchoFirstRow ? text.substr(kEchoFirstRow) : std::string_view{});
}

ScreenView::~ScreenView() {
  if (screen_) screen_->settle();
}

void ScreenView::readingStarted(Program& p) { drawReadingScreen(p); }

// Lines come far faster than frames: the echo of a line is held back and
// drawn only when something looks at the screen or writes it, so a frame
// shows the last line read as it always has and the echoes between two
// frames cost a copy of the line each. An echo held back is put in place
// before the next one when it leaves cells of row 17 that the next does
// not write over. A line with bytes the echo acts on (a bell, a tab, a form
// feed) or one longer than the two rows is echoed at once, as always.
void ScreenView::lineRead(Program& p, std::string_view line) {
  ConsoleScreen& s = p.screen();
  static_assert(kHeldLength == kEchoBlanks.size());
  // Copied beside the line held back, which stays until this one is known
  // to take its place.
  std::array<char, kHeldLength>& copy = lines_[held_ ^ 1];
  if (line.size() > kHeldLength || !ConsoleScreen::copyShowingEveryByte(line, copy.data())) {
    // Its writes put an echo held back in place first.
    echoLine(p, line);
    return;
  }
  if (screen_ && (screen_ != &s || secondRowCells(line.size()) < secondRowCells(heldLength_)))
    screen_->settle();
  held_ ^= 1;
  heldLength_ = line.size();
  if (!screen_) {
    s.holdDrawing(*this);
    screen_ = &s;
  }
}

void ScreenView::draw(ConsoleScreen& s) {
  screen_ = nullptr;
  echoFast(s, std::string_view(lines_[held_].data(), heldLength_));
}

void ScreenView::printingPage(Program& p) {
  ConsoleScreen& s = p.screen();
  s.setColours(14, 1, 1);
  s.writeAt(16, 1, kPrintingStatus);
  s.writeAt(17, 1, kStatusBlanks);
  s.setColours(15, 1, 1);
}

void ScreenView::pagePrinted(Program& p) { p.screen().writeAt(16, 1, kRowBlanks); }

void ScreenView::backToMenu(Program& p) { redrawMenu(p); }

}  // namespace gw
