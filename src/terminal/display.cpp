/*
 * Draws the screen model on the terminal through curses. present() decides whether a frame is due
 * and then either has drawAll repaint everything or compares the model with last_ and sends one
 * range per changed row. drawRowRange does the drawing for both and records each cell in last_, so
 * last_ has to match what the terminal shows for the next comparison to be right. The placement is
 * worked out only in drawAll, which is why a resize has to go through invalidate().
 */
#include "terminal/display.hpp"

// The curses macros (border, ...) would clash with our own names.
#define NCURSES_NOMACROS
#include <curses.h>

#include "devices/cp437.hpp"
#include "terminal/session.hpp"

namespace gw {

// One range covers the row, unchanged cells between included: changes in columns 3 and 10 give {3,
// 10}.
std::pair<int, int> changedRange(const Frame& before, const Frame& after, int row) {
  const auto& b = before[static_cast<std::size_t>(row)];
  const auto& a = after[static_cast<std::size_t>(row)];
  int first = -1, last = -1;
  for (int c = 0; c < ConsoleScreen::kColumns; ++c) {
    if (!(b[static_cast<std::size_t>(c)] == a[static_cast<std::size_t>(c)])) {
      if (first < 0) first = c;
      last = c;
    }
  }
  return {first, last};
}

Placement placeScreen(int terminalRows, int terminalColumns) {
  if (terminalRows < ConsoleScreen::kRows || terminalColumns < ConsoleScreen::kColumns)
    return {false, 0, 0};
  // An odd row or column left over goes below or to the right: 30 rows by 80 columns gives top 2,
  // left 20.
  return {true, (terminalRows - ConsoleScreen::kRows) / 2,
          (terminalColumns - ConsoleScreen::kColumns) / 2};
}

std::string sizeMessage(int terminalRows, int terminalColumns) {
  return "Gridweaver needs a terminal of at least " + std::to_string(ConsoleScreen::kColumns) +
         " x " + std::to_string(ConsoleScreen::kRows) + "; this one is " +
         std::to_string(terminalColumns) + " x " + std::to_string(terminalRows) + ".";
}

TerminalDisplay::TerminalDisplay(TerminalSession& session, const ConsoleScreen& screen,
                                 Clock& clock, TerminalBell* bell)
    : screen_(screen),
      clock_(clock),
      bell_(bell),
      mode_(session.colourMode()),
      utf8_(session.utf8()) {}

// Pairs are made on first use and kept for the display's life. Numbering starts at 1 because
// curses reserves pair 0 for the default colours.
int TerminalDisplay::pairFor(int fgNumber, int bgNumber) {
  const auto key = std::make_pair(fgNumber, bgNumber);
  if (auto it = pairs_.find(key); it != pairs_.end()) return it->second;
  if (nextPair_ >= COLOR_PAIRS) return 0;  // out of pairs: the terminal's default
  const int pair = nextPair_++;
  ::init_extended_pair(pair, fgNumber, bgNumber);
  pairs_.emplace(key, pair);
  return pair;
}

void TerminalDisplay::setColours(int fg, int bg, bool blink) {
  attr_t attrs = blink ? A_BLINK : A_NORMAL;
  int pair = 0;
  const TerminalColour f = terminalColour(mode_, fg);
  if (f.bold) attrs |= A_BOLD;
  // Backgrounds have only the eight dark colours, so 9 is drawn as 1. Without colours the pair
  // stays 0 and only bold and blink remain.
  if (mode_ != ColourMode::none) pair = pairFor(f.number, terminalColour(mode_, bg & 7).number);
  ::attr_set(attrs, static_cast<short>(pair), &pair);
}

void TerminalDisplay::drawRowRange(int row, int from, int to) {
  // Cells of equal colours go out as one string.
  const auto& cells = screen_.cell(row + 1, 1);
  // The model counts rows and columns from 1, this class from 0; line[c] walks the row from its
  // first cell, which relies on a row's cells lying side by side.
  const Cell* line = &cells;
  int c = from;
  while (c <= to) {
    // The first cell always matches itself, so each pass takes at least one cell and the loop
    // ends.
    const Cell& first = line[c];
    std::string run;
    const int start = c;
    while (c <= to && line[c].fg == first.fg && line[c].bg == first.bg &&
           line[c].blink == first.blink) {
      // A glyph may be several bytes in UTF-8, so the column is counted in c and not taken from
      // the length of run.
      run += cp437Glyph(line[c].ch, utf8_);
      ++c;
    }
    setColours(first.fg, first.bg, first.blink);
    ::mvaddstr(placement_.top + row, placement_.left + start, run.c_str());
  }
  for (int k = from; k <= to; ++k)
    last_[static_cast<std::size_t>(row)][static_cast<std::size_t>(k)] = line[k];
}

void TerminalDisplay::drawTooSmall(int rows, int columns) {
  ::attr_set(A_NORMAL, 0, nullptr);
  ::erase();
  // Word-wrapped to the width, so a narrow terminal still shows all of it.
  const std::string message = sizeMessage(rows, columns);
  std::string line;
  int y = 0;
  std::size_t at = 0;
  while (at < message.size() && y < rows) {
    std::size_t end = message.find(' ', at);
    if (end == std::string::npos) end = message.size();
    const std::string word = message.substr(at, end - at);
    // The 1 is the blank that would join the word to the line. A single word wider than the
    // terminal is cut by the column limit when written.
    if (!line.empty() && static_cast<int>(line.size() + 1 + word.size()) > columns) {
      ::mvaddnstr(y++, 0, line.c_str(), columns);
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
    at = end + 1;
  }
  if (!line.empty() && y < rows) ::mvaddnstr(y, 0, line.c_str(), columns);
}

void TerminalDisplay::drawAll() {
  const int rows = LINES, columns = COLS;
  placement_ = placeScreen(rows, columns);
  ::clearok(curscr, TRUE);
  if (!placement_.fits) {
    // last_ is left alone here, so partial frames stay off until a full one finds room.
    drawTooSmall(rows, columns);
    return;
  }
  // The overscan around the screen, in the border colour.
  setColours(7, screen_.border(), false);
  const std::string blanks(static_cast<std::size_t>(columns), ' ');
  const int bottom = placement_.top + ConsoleScreen::kRows;
  const int right = placement_.left + ConsoleScreen::kColumns;
  for (int y = 0; y < rows; ++y) {
    if (y < placement_.top || y >= bottom) {
      ::mvaddnstr(y, 0, blanks.c_str(), columns);
    } else {
      ::mvaddnstr(y, 0, blanks.c_str(), placement_.left);
      ::mvaddnstr(y, right, blanks.c_str(), columns - right);
    }
  }
  drawnBorder_ = screen_.border();
  // Drawing every row in full also refills last_, the base for the next partial frame.
  for (int r = 0; r < ConsoleScreen::kRows; ++r) drawRowRange(r, 0, ConsoleScreen::kColumns - 1);
}

void TerminalDisplay::present(bool urgent) {
  // Taken before the frame check, so a bell still rings when the frame is skipped.
  const bool ring = bell_ && bell_->takeRing();
  const Duration now = clock_.now();
  // A negative lastDraw_ means nothing was drawn yet. Otherwise a call 10 ms after the last frame
  // is recent and one after 17 ms is not.
  const bool recent = lastDraw_.count() >= 0 && now - lastDraw_ < kFrameInterval;
  // A frame too soon after the last is skipped before the screen is looked
  // at: looking puts a held echo in place, which only a frame needs.
  const bool due = urgent || full_ || !recent;
  if (due) screen_.settle();
  const bool changed = due && (full_ || screen_.generation() != drawnGeneration_ ||
                               screen_.border() != drawnBorder_);
  if (changed) {
    if (full_ || screen_.border() != drawnBorder_) {
      full_ = false;
      drawAll();
    } else if (placement_.fits) {
      // Only what changed since the last frame.
      Frame current;
      for (int r = 0; r < ConsoleScreen::kRows; ++r)
        for (int c = 0; c < ConsoleScreen::kColumns; ++c)
          current[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] =
              screen_.cell(r + 1, c + 1);
      for (int r = 0; r < ConsoleScreen::kRows; ++r) {
        const auto [from, to] = changedRange(last_, current, r);
        if (from >= 0) drawRowRange(r, from, to);
      }
    }
    // Recorded only when something was drawn, so a change skipped as too soon still differs at a
    // later present().
    drawnGeneration_ = screen_.generation();
    lastDraw_ = now;
    ::refresh();
  }
  if (ring) ::beep();
}

}  // namespace gw
