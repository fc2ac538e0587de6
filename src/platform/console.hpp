#pragma once
// The 40 x 25 colour text screen as a model: cells of (code page 437 byte,
// colour attribute), a cursor, the current colours and a border colour, with
// the writing rules the program's screens are built on. Nothing here touches
// a terminal; a Display draws this grid for a person.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace gw {

class Speaker;

struct Cell {
  std::uint8_t ch = ' ';
  std::uint8_t fg = 15;  // 0..15
  std::uint8_t bg = 1;   // 0..7
  bool blink = false;
  bool operator==(const Cell&) const = default;
};

class ConsoleScreen {
 public:
  static constexpr int kRows = 25;
  static constexpr int kColumns = 40;
  // Rows 1 to 24 scroll; row 25 never moves.
  static constexpr int kWindowRows = 24;

  explicit ConsoleScreen(Speaker* speaker = nullptr) : speaker_(speaker) {}

  void setScreenWidth(int columns);
  void setTextMode(int mode, int colourSwitch, int pageWritten, int pageShown);
  // Foreground 0..31 (16 and above: blink), background 0..15 (low 3 bits
  // kept), border 0..15. An omitted value keeps its colour.
  void setColours(std::optional<int> foreground, std::optional<int> background = std::nullopt,
                  std::optional<int> border = std::nullopt);
  void clearScreen();
  void moveCursor(std::optional<int> row, std::optional<int> column = std::nullopt);
  void writeText(std::string_view text);
  void writeNumber(long number);
  void moveToColumn(int n);
  void endLine();
  // Every screen write of the program: move the cursor, write, end the line.
  void writeAt(int row, int column, std::string_view text) {
    moveCursor(row, column);
    writeText(text);
    endLine();
  }
  // True when writeText would show every byte of `text` as a cell: none is
  // a code it acts on (bell, tab, line ends, cursor moves, clear).
  static bool showsEveryByte(std::string_view text);
  // What writeText leaves of such a text that ends within the row: the text
  // from `column` on, then blanks up to `cells` cells in all. The cursor
  // stays where it was.
  void putRow(int row, int column, std::string_view text, std::size_t cells);
  // The end of the run: the front end gives the terminal back as it found it.
  void restoreScreen() { restored_ = true; }

  // 1-based row and column.
  const Cell& cell(int row, int column) const { return cells_[row - 1][column - 1]; }
  // The bytes of one row, 40 of them.
  std::string rowText(int row) const;
  int cursorRow() const { return row_; }
  int cursorColumn() const { return column_; }
  int foreground() const { return fg_; }
  int background() const { return bg_; }
  bool blink() const { return blink_; }
  int border() const { return border_; }
  int width() const { return width_; }
  bool restored() const { return restored_; }
  // Moves on with every change a person could see; a front end redraws when it
  // differs from the value it drew last.
  std::uint64_t generation() const { return generation_; }

 private:
  void putChar(std::uint8_t ch);
  void advance();
  void scrollWindow();
  Cell blank() const { return Cell{' ', fg_, bg_, blink_}; }

  Speaker* speaker_;
  std::array<std::array<Cell, kColumns>, kRows> cells_{};
  int row_ = 1;
  int column_ = 1;
  std::uint8_t fg_ = 7;
  std::uint8_t bg_ = 0;
  bool blink_ = false;
  int border_ = 0;
  int width_ = 40;
  bool restored_ = false;
  std::uint64_t generation_ = 0;
};

// " 12 ", " 0 ", "-3 ": a sign position, the digits, one trailing blank.
std::string numberText(long number);

}  // namespace gw
