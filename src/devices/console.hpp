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

class ConsoleScreen;

// Drawing that a part of the program has held back from the screen: it goes
// into the cells the moment anything writes the screen or reads it, so the
// screen is always seen and changed as if it had been drawn at once. A
// reading job's echo of every line is one; a frame shows only the last.
class PendingDrawing {
 public:
  // Puts the held drawing on `screen`; the screen has forgotten it by then.
  virtual void draw(ConsoleScreen& screen) = 0;

 protected:
  ~PendingDrawing() = default;
};

// What the screen holds, apart from a held drawing: copied whole when a
// screen is copied.
struct ConsoleState {
  Speaker* speaker_;
  std::array<std::array<Cell, 40>, 25> cells_{};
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

class ConsoleScreen : private ConsoleState {
 public:
  static constexpr int kRows = 25;
  static constexpr int kColumns = 40;
  // Rows 1 to 24 scroll; row 25 never moves.
  static constexpr int kWindowRows = 24;

  explicit ConsoleScreen(Speaker* speaker = nullptr) : ConsoleState{speaker} {}
  // A copy holds what the screen shows, a held drawing put in place first;
  // the drawing is never held by the copy. A screen assigned to puts its own
  // held drawing in place before it is overwritten, as a drawing made at
  // once would have been.
  ConsoleScreen(const ConsoleScreen& other) : ConsoleState((other.settle(), other.state())) {}
  ConsoleScreen& operator=(const ConsoleScreen& other) {
    other.settle();
    settle();
    if (this != &other) state() = other.state();
    return *this;
  }
  ~ConsoleScreen() { settle(); }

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
  // The same test, made as `text` is copied to `copy` (text.size() bytes).
  static bool copyShowingEveryByte(std::string_view text, char* copy);
  // What writeText leaves of such a text that ends within the row: the text
  // from `column` on, then blanks up to `cells` cells in all. The cursor
  // stays where it was.
  void putRow(int row, int column, std::string_view text, std::size_t cells);
  // The end of the run: the front end gives the terminal back as it found it.
  void restoreScreen() {
    settle();
    restored_ = true;
  }

  // Holds `drawing` back until the screen is next written or read (a
  // drawing held before it is put in place first). The drawing must stay
  // alive while it is held.
  void holdDrawing(PendingDrawing& drawing) {
    if (held_ != &drawing) settle();
    held_ = &drawing;
  }
  PendingDrawing* heldDrawing() const { return held_; }
  // Puts a held drawing in place now. Every write and read below does it
  // first; a display calls it before it looks at the cells.
  void settle() const {
    if (held_ != nullptr) [[unlikely]]
      drawHeld();
  }

  // 1-based row and column.
  const Cell& cell(int row, int column) const { return shown().cells_[row - 1][column - 1]; }
  // The bytes of one row, 40 of them.
  std::string rowText(int row) const;
  int cursorRow() const { return shown().row_; }
  int cursorColumn() const { return shown().column_; }
  int foreground() const { return shown().fg_; }
  int background() const { return shown().bg_; }
  bool blink() const { return shown().blink_; }
  int border() const { return shown().border_; }
  int width() const { return shown().width_; }
  bool restored() const { return shown().restored_; }
  // Moves on with every change a person could see; a front end redraws when it
  // differs from the value it drew last.
  std::uint64_t generation() const { return shown().generation_; }

 private:
  static_assert(sizeof(cells_) == sizeof(Cell) * kRows * kColumns);

  ConsoleState& state() { return *this; }
  const ConsoleState& state() const { return *this; }
  // The state as a person would see it: a held drawing put in place first.
  const ConsoleState& shown() const {
    settle();
    return *this;
  }
  // Out of line: the writes and reads carry only the test of held_.
  [[gnu::noinline, gnu::cold]] void drawHeld() const;
  void putChar(std::uint8_t ch);
  void advance();
  void scrollWindow();
  Cell blank() const { return Cell{' ', fg_, bg_, blink_}; }

  // Set only on a screen that is not const itself (holdDrawing), so
  // drawHeld may write the cells through a const reader.
  mutable PendingDrawing* held_ = nullptr;
};

// " 12 ", " 0 ", "-3 ": a sign position, the digits, one trailing blank.
std::string numberText(long number);

}  // namespace gw
