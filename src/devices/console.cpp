#include "devices/console.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

#include "devices/speaker.hpp"

namespace gw {

std::string numberText(long number) {
  std::string digits =
      std::to_string(number < 0 ? -static_cast<long long>(number) : static_cast<long long>(number));
  std::string text;
  text.reserve(digits.size() + 2);
  text += number < 0 ? '-' : ' ';
  text += digits;
  text += ' ';
  return text;
}

void ConsoleScreen::drawHeld() const {
  // Forgotten before it is drawn: the drawing writes through the ordinary
  // writes, which settle first.
  PendingDrawing* drawing = std::exchange(held_, nullptr);
  drawing->draw(const_cast<ConsoleScreen&>(*this));
}

void ConsoleScreen::setScreenWidth(int columns) {
  settle();
  // The model is always 40 columns wide; a change of width clears the screen
  // as the mode change would.
  if (columns == width_) return;
  width_ = columns;
  clearScreen();
}

void ConsoleScreen::setTextMode(int, int, int, int) {
  settle();
  // Text mode 0 on page 0 is the only mode the model has.
  ++generation_;
}

void ConsoleScreen::setColours(std::optional<int> foreground, std::optional<int> background,
                               std::optional<int> border) {
  settle();
  if (foreground) {
    blink_ = *foreground >= 16;
    fg_ = static_cast<std::uint8_t>(*foreground & 15);
  }
  if (background) bg_ = static_cast<std::uint8_t>(*background & 7);
  if (border) {
    border_ = *border & 15;
    ++generation_;
  }
}

void ConsoleScreen::clearScreen() {
  settle();
  for (auto& r : cells_) r.fill(blank());
  row_ = 1;
  column_ = 1;
  ++generation_;
}

void ConsoleScreen::moveCursor(std::optional<int> row, std::optional<int> column) {
  settle();
  if (row) row_ = *row;
  if (column) column_ = *column;
  ++generation_;
}

void ConsoleScreen::scrollWindow() {
  for (int r = 1; r < kWindowRows; ++r) cells_[r - 1] = cells_[r];
  cells_[kWindowRows - 1].fill(blank());
}

void ConsoleScreen::endLine() {
  settle();
  column_ = 1;
  if (row_ >= kWindowRows) {
    scrollWindow();
    row_ = kWindowRows;
  } else {
    ++row_;
  }
  ++generation_;
}

void ConsoleScreen::advance() {
  if (column_ < kColumns) {
    ++column_;
  } else {
    endLine();
  }
}

void ConsoleScreen::putChar(std::uint8_t ch) {
  cells_[row_ - 1][column_ - 1] = Cell{ch, fg_, bg_, blink_};
  advance();
}

namespace {
// The codes writeText acts on instead of showing them.
constexpr bool isControl(unsigned char ch) {
  return ch == 7 || ch == 9 || ch == 10 || (ch >= 11 && ch <= 13) || (ch >= 28 && ch <= 31);
}

// Every code writeText acts on is below 32, and a text hardly ever holds
// such a byte: eight bytes at a time are tested for one below 32 at all
// (the borrow of the subtraction reaches the top bit of such a byte, and
// only of one that had it clear), and only a text that has one is looked
// at byte by byte.
template <bool kCopy>
bool showsEveryByteOf(std::string_view text, char* copy) {
  constexpr std::uint64_t kOnes = 0x0101010101010101u;
  constexpr std::uint64_t kTops = 0x8080808080808080u;
  const char* const from = text.data();
  const std::size_t n = text.size();
  std::uint64_t below32 = 0;
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, from + i, sizeof word);
    if constexpr (kCopy) std::memcpy(copy + i, &word, sizeof word);
    below32 |= (word - 32 * kOnes) & ~word & kTops;
  }
  for (; i < n; ++i) {
    if constexpr (kCopy) copy[i] = from[i];
    below32 |= static_cast<unsigned char>(from[i]) < 32;
  }
  if (below32 == 0) return true;
  for (unsigned char ch : text) {
    if (isControl(ch)) return false;
  }
  return true;
}
}  // namespace

bool ConsoleScreen::showsEveryByte(std::string_view text) {
  return showsEveryByteOf<false>(text, nullptr);
}

bool ConsoleScreen::copyShowingEveryByte(std::string_view text, char* copy) {
  return showsEveryByteOf<true>(text, copy);
}

void ConsoleScreen::putRow(int row, int column, std::string_view text, std::size_t cells) {
  settle();
  Cell* at = &cells_[row - 1][column - 1];
  const std::size_t n = std::min(text.size(), cells);
  for (std::size_t k = 0; k < n; ++k)
    at[k] = Cell{static_cast<std::uint8_t>(text[k]), fg_, bg_, blink_};
  for (std::size_t k = n; k < cells; ++k) at[k] = blank();
  ++generation_;
}

void ConsoleScreen::writeText(std::string_view text) {
  settle();
  if (column_ + static_cast<int>(text.size()) - 1 > kColumns &&
      text.size() <= static_cast<std::size_t>(kColumns)) {
    endLine();
  }
  for (std::size_t i = 0; i < text.size();) {
    // A run of characters that are only shown goes into the row's cells
    // at once, up to the row's end.
    std::size_t run = 0;
    while (i + run < text.size() && !isControl(static_cast<unsigned char>(text[i + run]))) ++run;
    while (run > 0) {
      const std::size_t room = static_cast<std::size_t>(kColumns - column_ + 1);
      const std::size_t n = std::min(run, room);
      Cell* at = &cells_[row_ - 1][column_ - 1];
      for (std::size_t k = 0; k < n; ++k)
        at[k] = Cell{static_cast<std::uint8_t>(text[i + k]), fg_, bg_, blink_};
      i += n;
      run -= n;
      column_ += static_cast<int>(n) - 1;
      advance();
    }
    if (i == text.size()) break;
    const auto ch = static_cast<unsigned char>(text[i++]);
    switch (ch) {
      case 7:
        if (speaker_) speaker_->tone(800, 4.5);
        break;
      case 9:
        for (int n = 8 - (column_ - 1) % 8; n > 0; --n) putChar(' ');
        break;
      case 10:
      case 13:
        endLine();
        break;
      case 11:
        row_ = 1;
        column_ = 1;
        break;
      case 12:
        clearScreen();
        break;
      case 28:
        if (column_ < kColumns) {
          ++column_;
        } else if (row_ < kWindowRows) {
          ++row_;
          column_ = 1;
        }
        break;
      case 29:
        if (column_ > 1) {
          --column_;
        } else if (row_ > 1) {
          --row_;
          column_ = kColumns;
        }
        break;
      case 30:
        if (row_ > 1) --row_;
        break;
      case 31:
        if (row_ < kWindowRows) ++row_;
        break;
      default:
        putChar(ch);
    }
  }
  ++generation_;
}

void ConsoleScreen::writeNumber(long number) { writeText(numberText(number)); }

void ConsoleScreen::moveToColumn(int n) {
  settle();
  const int target = (n >= 1 && n <= 256) ? (n - 1) % kColumns + 1 : 1;
  if (target <= column_) endLine();
  while (column_ < target) putChar(' ');
  ++generation_;
}

std::string ConsoleScreen::rowText(int row) const {
  settle();
  std::string text(kColumns, ' ');
  for (int c = 0; c < kColumns; ++c) text[c] = static_cast<char>(cells_[row - 1][c].ch);
  return text;
}

}  // namespace gw
