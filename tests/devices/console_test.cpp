/*
 * Drives a text screen, its rows and columns counted from 1, and compares its cells and cursor
 * with the console's rules. Many rules stand in a table: each case runs a small script on a
 * freshly cleared screen, and one shared body looks at the result. The held drawing tests run the
 * same operation on two screens, one drawn on at once and one only holding the drawing, and expect
 * no difference between them. The last test takes writeText itself as the measure for the two
 * functions that tell whether a text shows every byte.
 */
#include "devices/console.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "support/rig.hpp"

namespace {

using gw::ConsoleScreen;
using gwtest::cells;

// One script and what it must leave behind. The length of expected sets how many cells are
// compared, starting at row and column.
struct ConsoleCase {
  const char* name;
  std::function<void(ConsoleScreen&)> act;
  int row, column;       // where to look
  std::string expected;  // the cells from there
  // A cursorRow of 0 leaves the cursor unchecked; no real row has that number.
  int cursorRow, cursorColumn;
};

// GoogleTest finds this through the type's own namespace, so a failing case is reported by its
// name and not as raw bytes.
std::ostream& operator<<(std::ostream& os, const ConsoleCase& c) { return os << c.name; }

class ConsoleRules : public ::testing::TestWithParam<ConsoleCase> {};

TEST_P(ConsoleRules, WritesCellsAndMovesTheCursor) {
  const ConsoleCase& c = GetParam();
  ConsoleScreen s;
  s.setColours(15, 1, 1);
  s.clearScreen();
  // The script runs after the clear, so a cell it leaves alone reads as a blank.
  c.act(s);
  EXPECT_EQ(cells(s, c.row, c.column, static_cast<int>(c.expected.size())), c.expected);
  if (c.cursorRow) {
    EXPECT_EQ(s.cursorRow(), c.cursorRow);
    EXPECT_EQ(s.cursorColumn(), c.cursorColumn);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConsoleRules,
    ::testing::Values(ConsoleCase{"number twelve at 17,17",
                                  [](ConsoleScreen& s) {
                                    // A number takes a sign place, its digits and a closing blank:
                                    // x stands in column 16, the blank for plus in 17, the digits
                                    // in 18 and 19, the last blank in 20, which leaves the cursor
                                    // at 21.
                                    s.moveCursor(17, 16);
                                    s.writeText("x");
                                    s.writeNumber(12);
                                  },
                                  17, 16, "x 12 ", 17, 21},
                      ConsoleCase{"number zero and negative",
                                  [](ConsoleScreen& s) {
                                    // The minus takes the place of the leading blank, so both
                                    // numbers are three cells wide and the cursor ends at 1 + 3 +
                                    // 3 = 7.
                                    s.moveCursor(1, 1);
                                    s.writeNumber(0);
                                    s.writeNumber(-3);
                                  },
                                  1, 1, " 0 -3 ", 1, 7},
                      ConsoleCase{"sixty blanks wrap onto the next row",
                                  [](ConsoleScreen& s) {
                                    // Both rows are filled first so that the blanks can be told
                                    // from cells never touched. From column 3, 38 blanks fill row
                                    // 16 and the other 22 cover columns 1 to 22 of row 17.
                                    s.moveCursor(16, 1);
                                    s.writeText(std::string(40, 'a'));
                                    s.moveCursor(17, 1);
                                    s.writeText(std::string(40, 'b'));
                                    s.moveCursor(16, 3);
                                    s.writeText(std::string(60, ' '));
                                  },
                                  17, 1, std::string(22, ' ') + std::string(18, 'b'), 17, 23},
                      ConsoleCase{"sixty blanks keep row 16 columns 1 and 2",
                                  [](ConsoleScreen& s) {
                                    s.moveCursor(16, 1);
                                    s.writeText("ab");
                                    s.moveCursor(16, 3);
                                    s.writeText(std::string(60, ' '));
                                  },
                                  16, 1, "ab" + std::string(38, ' '), 0, 0},
                      ConsoleCase{"five characters at column 38 start on the next row",
                                  [](ConsoleScreen& s) {
                                    // Columns 38 to 40 hold only three of the five characters, so
                                    // the whole text moves down and is not split.
                                    s.moveCursor(5, 38);
                                    s.writeText("HELLO");
                                  },
                                  6, 1, "HELLO", 6, 6},
                      ConsoleCase{"a text longer than a row starts where the cursor is",
                                  [](ConsoleScreen& s) {
                                    // With 41 characters no row could hold the text, so it is
                                    // split: three in row 5, then 38 in row 6, with the cursor
                                    // after them at 39.
                                    s.moveCursor(5, 38);
                                    s.writeText(std::string(41, 'z'));
                                  },
                                  5, 38, "zzz", 6, 39},
                      ConsoleCase{"screen tab to 7 writes six blanks",
                                  [](ConsoleScreen& s) {
                                    s.moveCursor(3, 1);
                                    s.moveToColumn(7);
                                    s.writeText("T");
                                  },
                                  3, 7, "T", 3, 8},
                      ConsoleCase{"screen tab to a passed column ends the line",
                                  [](ConsoleScreen& s) {
                                    // Column 5 is already behind the cursor, so the tab ends the
                                    // line and writes four blanks in row 4 before the T.
                                    s.moveCursor(3, 10);
                                    s.moveToColumn(5);
                                    s.writeText("T");
                                  },
                                  4, 1, "    T", 4, 6},
                      ConsoleCase{"screen tab out of range goes to column 1 of the next row",
                                  [](ConsoleScreen& s) {
                                    // 300 is refused, not folded into the row; folding by 40 would
                                    // have given column 20.
                                    s.moveCursor(3, 4);
                                    s.moveToColumn(300);
                                  },
                                  3, 1, "", 4, 1},
                      ConsoleCase{"screen tab 41 is column 1",
                                  [](ConsoleScreen& s) {
                                    // A column past 40 that is still in range is folded: 49 - 40 =
                                    // 9, so eight blanks go in columns 1 to 8.
                                    s.moveCursor(3, 1);
                                    s.moveToColumn(49);
                                  },
                                  3, 1, "        ", 3, 9},
                      ConsoleCase{"tab character to the next stop",
                                  [](ConsoleScreen& s) {
                                    // Stops lie eight columns apart, at 1, 9, 17, 25 and 33, so
                                    // from column 3 the next one is 9.
                                    s.moveCursor(2, 3);
                                    s.writeText("\tX");
                                  },
                                  2, 9, "X", 2, 10},
                      ConsoleCase{"tab from column 33 fills the row",
                                  [](ConsoleScreen& s) {
                                    // Past the last stop at 33 the next would be 41, off the row:
                                    // the tab fills columns 35 to 40 and the cursor goes on to the
                                    // next row.
                                    s.moveCursor(2, 35);
                                    s.writeText("\t");
                                  },
                                  2, 35, "      ", 3, 1},
                      ConsoleCase{"form feed clears and writes from the top",
                                  [](ConsoleScreen& s) {
                                    s.moveCursor(9, 9);
                                    s.writeText("old\fnew");
                                  },
                                  1, 1, "new", 1, 4},
                      ConsoleCase{"line feed and carriage return end the line",
                                  [](ConsoleScreen& s) {
                                    // Each of the two ends the line by itself: a is in row 2, b in
                                    // row 3 and c in row 4. A carriage return does not go back to
                                    // the start of the same row.
                                    s.moveCursor(2, 5);
                                    s.writeText("a\nb\rc");
                                  },
                                  4, 1, "c", 4, 2},
                      ConsoleCase{"character 11 goes home",
                                  [](ConsoleScreen& s) {
                                    s.moveCursor(9, 9);
                                    s.writeText("\x0bH");
                                  },
                                  1, 1, "H", 1, 2},
                      ConsoleCase{"28 right at column 40 wraps, 29 left at column 1 wraps back",
                                  [](ConsoleScreen& s) {
                                    // Right from (5,40) gives (6,1); the two steps left then give
                                    // (5,40) and (5,39), where the Q lands.
                                    s.moveCursor(5, 40);
                                    s.writeText("\x1c");
                                    s.writeText("\x1d\x1d");
                                    s.writeText("Q");
                                  },
                                  5, 39, "Q", 5, 40},
                      ConsoleCase{"28 at row 24 column 40 and 29 at home do nothing",
                                  [](ConsoleScreen& s) {
                                    s.moveCursor(24, 40);
                                    s.writeText("\x1c");
                                    // From home neither left nor up moves the cursor, so the U
                                    // lands at (1,1).
                                    s.moveCursor(1, 1);
                                    s.writeText("\x1d\x1eU");
                                  },
                                  1, 1, "U", 1, 2},
                      ConsoleCase{"30 up and 31 down stop at rows 1 and 24",
                                  [](ConsoleScreen& s) {
                                    // Down at row 24 stays there and the two steps up reach row
                                    // 22. The literal is split because D is a hex digit and would
                                    // otherwise be read as part of the escape before it.
                                    s.moveCursor(24, 3);
                                    s.writeText(
                                        "\x1f\x1e\x1e"
                                        "D");
                                  },
                                  22, 3, "D", 22, 4},
                      ConsoleCase{"a line end at row 24 scrolls rows 1 to 24, row 25 stays",
                                  [](ConsoleScreen& s) {
                                    s.moveCursor(2, 1);
                                    s.writeText("second");
                                    s.moveCursor(25, 1);
                                    s.writeText("bottom");
                                    s.moveCursor(24, 1);
                                    s.writeText("last");
                                    // The scroll moves each row up by one, so the text of row 2 is
                                    // found in row 1, while the cursor stays at row 24.
                                    s.endLine();
                                  },
                                  1, 1, "second", 24, 1},
                      ConsoleCase{"other control characters are shown",
                                  [](ConsoleScreen& s) {
                                    s.moveCursor(1, 1);
                                    // The length is given because the text holds a zero byte, at
                                    // which a plain literal would end.
                                    s.writeText(std::string("\x01\x1b\x00", 3));
                                  },
                                  1, 1, std::string("\x01\x1b\x00", 3), 1, 4}));

TEST(Console, ScrollKeepsRowTwentyFiveAndClearsRowTwentyFour) {
  ConsoleScreen s;
  s.setColours(15, 1, 1);
  s.clearScreen();
  s.moveCursor(25, 1);
  s.writeText("bottom");
  s.moveCursor(24, 1);
  s.writeText("last");
  // Changed just before the scroll, to show that the emptied row takes the colours in force at
  // that moment and not those of the clear.
  s.setColours(14, 4);
  s.endLine();
  EXPECT_EQ(cells(s, 23, 1, 4), "last");
  EXPECT_EQ(cells(s, 24, 1, 4), "    ");
  EXPECT_EQ(s.cell(24, 1).bg, 4);
  EXPECT_EQ(cells(s, 25, 1, 6), "bottom");
}

TEST(Console, ColoursApplyToLaterCellsAndBlinkFromSixteen) {
  ConsoleScreen s;
  s.setColours(15, 1, 1);
  s.clearScreen();
  s.writeText("a");
  // 14 + 16 is foreground 14 with blink, and 12 & 7 gives background 4.
  s.setColours(14 + 16, 12);  // background keeps its three low bits
  s.writeText("b");
  s.setColours(std::nullopt, std::nullopt, 4);
  EXPECT_EQ(s.cell(1, 1), (gw::Cell{'a', 15, 1, false}));
  EXPECT_EQ(s.cell(1, 2), (gw::Cell{'b', 14, 4, true}));
  EXPECT_EQ(s.border(), 4);
}

TEST(Console, BellCharacterQueuesATone) {
  gwtest::Rig rig;
  rig.screen.writeText("\a");
  // 800 Hz for 4.5 ticks; nothing is written.
  EXPECT_EQ(rig.screen.cell(1, 1).ch, ' ');
  EXPECT_EQ(rig.screen.cursorColumn(), 1);
  // Waits at most 200 times 5 ms, about one second; if no tone comes, the size check below fails
  // and the test does not hang.
  for (int i = 0; i < 200 && rig.sink.tones.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::lock_guard lock(rig.sink.mutex);
  ASSERT_EQ(rig.sink.tones.size(), 1u);
  EXPECT_EQ(rig.sink.tones[0].first, 800);
  EXPECT_DOUBLE_EQ(rig.sink.tones[0].second, 4.5);
}

}  // namespace

// A drawing held back on the screen, as a job holds the echo of its lines.
class HeldText final : public gw::PendingDrawing {
 public:
  explicit HeldText(std::string text) : text_(std::move(text)) {}
  void draw(ConsoleScreen& s) override {
    ++draws;
    // writeAt is itself one of the calls that put a held drawing in place, so the screen must not
    // start a second draw from here; the tests would see draws go past 1.
    s.writeAt(5, 3, text_);
  }
  // Tells the tests when the screen drew: 0 while the drawing is only held, 1 once it is in place.
  int draws = 0;

 private:
  std::string text_;
};

// A snapshot of a screen to compare whole. The rows give characters only; row 5, where the
// drawings land, is also kept cell by cell with its colours and blink.
struct Seen {
  std::vector<std::string> rows;
  std::vector<gw::Cell> row5;
  int cursorRow, cursorColumn, fg, bg, border, width;
  bool blink, restored;
  bool operator==(const Seen&) const = default;
};

Seen seen(const ConsoleScreen& s) {
  // The values go in by position and must follow the order of the members of Seen. Taking a
  // snapshot reads the screen, so it also puts a held drawing in place.
  Seen out{{},         {},        s.cursorRow(), s.cursorColumn(), s.foreground(), s.background(),
           s.border(), s.width(), s.blink(),     s.restored()};
  for (int r = 1; r <= ConsoleScreen::kRows; ++r) out.rows.push_back(s.rowText(r));
  for (int c = 1; c <= ConsoleScreen::kColumns; ++c) out.row5.push_back(s.cell(5, c));
  return out;
}

// Whatever writes the screen or reads it finds a held drawing in place
// first, drawn once, as if it had been drawn when it was held.
TEST(ConsoleHeldDrawing, EveryWriteAndReadPutsItInPlaceFirst) {
  struct Op {
    const char* name;
    // What the operation read, to be compared too; empty for a write.
    std::function<std::string(ConsoleScreen&)> run;
  };
  // Gives an operation that reads nothing an empty result, so that writes and reads go through the
  // same comparison.
  auto write = [](const char* name, std::function<void(ConsoleScreen&)> f) {
    return Op{name, [f](ConsoleScreen& s) {
                f(s);
                return std::string();
              }};
  };
  // Order shows where an operation touches row 5: the drawing covers columns 3 to 6 and writeAt
  // columns 5 to 8, which must leave "heover" from column 3. Drawn too late, it would leave
  // "helder".
  const std::vector<Op> ops = {
      write("setScreenWidth", [](ConsoleScreen& s) { s.setScreenWidth(80); }),
      write("setTextMode", [](ConsoleScreen& s) { s.setTextMode(0, 0, 0, 0); }),
      write("setColours", [](ConsoleScreen& s) { s.setColours(14, 4, 2); }),
      write("clearScreen", [](ConsoleScreen& s) { s.clearScreen(); }),
      write("moveCursor", [](ConsoleScreen& s) { s.moveCursor(20, 7); }),
      write("writeText", [](ConsoleScreen& s) { s.writeText("abc"); }),
      write("writeNumber", [](ConsoleScreen& s) { s.writeNumber(-12); }),
      write("moveToColumn", [](ConsoleScreen& s) { s.moveToColumn(30); }),
      write("endLine", [](ConsoleScreen& s) { s.endLine(); }),
      write("writeAt", [](ConsoleScreen& s) { s.writeAt(5, 5, "over"); }),
      write("putRow", [](ConsoleScreen& s) { s.putRow(5, 1, "row", 5); }),
      write("restoreScreen", [](ConsoleScreen& s) { s.restoreScreen(); }),
      {"cell", [](ConsoleScreen& s) { return std::string(1, std::as_const(s).cell(5, 4).ch); }},
      {"rowText", [](ConsoleScreen& s) { return std::as_const(s).rowText(5); }},
      {"cursor",
       [](ConsoleScreen& s) {
         // The first of these two reads draws; the second finds nothing held, so the count stays
         // at 1.
         return std::to_string(s.cursorRow()) + "," + std::to_string(s.cursorColumn());
       }},
      {"colours",
       [](ConsoleScreen& s) { return std::to_string(s.foreground() * 100 + s.background()); }},
      {"border", [](ConsoleScreen& s) { return std::to_string(s.border()); }},
      {"blink", [](ConsoleScreen& s) { return std::to_string(s.blink()); }},
      {"width", [](ConsoleScreen& s) { return std::to_string(s.width()); }},
      {"restored", [](ConsoleScreen& s) { return std::to_string(s.restored()); }},
      {"generation", [](ConsoleScreen& s) { return std::to_string(s.generation()); }},
      {"settle",
       [](ConsoleScreen& s) {
         // settle works on a const screen too, as the const reads must also be able to put the
         // drawing in place.
         std::as_const(s).settle();
         return std::string();
       }},
  };
  for (const Op& op : ops) {
    SCOPED_TRACE(op.name);
    ConsoleScreen drawnAtOnce;
    drawnAtOnce.setColours(15, 1, 1);
    drawnAtOnce.clearScreen();
    drawnAtOnce.writeAt(5, 1, "under the held text");
    // Copied before anything is held, so both screens start alike; copying a screen that holds a
    // drawing would draw it.
    ConsoleScreen held = drawnAtOnce;
    HeldText atOnce("held"), later("held");
    atOnce.draw(drawnAtOnce);
    held.holdDrawing(later);
    // The screen keeps the address of the drawing, not a copy, and asking for it does not draw.
    EXPECT_EQ(held.heldDrawing(), &later);
    EXPECT_EQ(later.draws, 0) << "drawn before anything looked";

    EXPECT_EQ(op.run(held), op.run(drawnAtOnce));
    // Checked before seen is called, since its reads would draw and hide an operation that failed
    // to.
    EXPECT_EQ(later.draws, 1);
    EXPECT_EQ(held.heldDrawing(), nullptr);
    EXPECT_EQ(seen(held), seen(drawnAtOnce));
    EXPECT_EQ(later.draws, 1) << "drawn once only";
  }
}

TEST(ConsoleHeldDrawing, CopiesAndTheScreensEndDrawItOnceWhereItWasHeld) {
  HeldText first("first"), second("second");
  auto base = [] {
    ConsoleScreen s;
    s.setColours(15, 1, 1);
    s.clearScreen();
    return s;
  };

  // A copy shows what the screen shows, the held drawing in place; the
  // drawing is not held twice.
  ConsoleScreen s = base();
  s.holdDrawing(first);
  const ConsoleScreen copy = s;
  EXPECT_EQ(first.draws, 1);
  EXPECT_EQ(cells(copy, 5, 3, 5), "first");
  EXPECT_EQ(cells(s, 5, 3, 5), "first");
  EXPECT_EQ(first.draws, 1);

  // Assigned over, a screen's own held drawing goes in first and is
  // overwritten as a drawing made at once would be.
  ConsoleScreen target = base();
  target.holdDrawing(second);
  // The drawing goes onto the old contents, which the assignment then replaces: it counts as
  // drawn, yet row 5 is blank.
  target = base();
  EXPECT_EQ(second.draws, 1);
  EXPECT_EQ(target.heldDrawing(), nullptr);
  EXPECT_EQ(cells(target, 5, 3, 6), "      ");

  // Holding another drawing puts the first in place; holding the same one
  // again does not.
  HeldText a("aaa"), b("bbb");
  // Screens are declared after the drawings they hold and so are destroyed first; a screen draws
  // what it still holds as it goes, which needs a living drawing.
  ConsoleScreen t = base();
  t.holdDrawing(a);
  t.holdDrawing(a);
  EXPECT_EQ(a.draws, 0);
  t.holdDrawing(b);
  EXPECT_EQ(a.draws, 1);
  EXPECT_EQ(t.heldDrawing(), &b);
  // Both drawings start at the same cell, so this also shows that the later one went on top.
  EXPECT_EQ(cells(t, 5, 3, 3), "bbb");

  // A screen that goes away draws what it held: the drawing is never left
  // pointing at a screen that is gone.
  HeldText last("last");
  {
    ConsoleScreen gone = base();
    gone.holdDrawing(last);
  }
  // The screen is gone, so the count is all that is left to look at.
  EXPECT_EQ(last.draws, 1);
}

// The test of whether writeText shows every byte of a text, also made while
// the text is copied: every byte at every place of texts of 1 to 20 bytes,
// against writeText itself.
TEST(Console, ShowsEveryByteAgreesWithWriteText) {
  for (int b = 0; b < 256; ++b) {
    ConsoleScreen s;
    s.moveCursor(3, 5);
    s.writeText(std::string(1, static_cast<char>(b)));
    // Both the cell and the cursor are needed: byte 28 also moves the cursor to column 6, but puts
    // nothing in the cell.
    const bool shown = s.cell(3, 5).ch == b && s.cursorRow() == 3 && s.cursorColumn() == 6;
    for (std::size_t length = 1; length <= 20; ++length) {
      for (std::size_t at = 0; at < length; ++at) {
        // The other bytes are the letter a, which is shown, so the one byte placed here decides
        // the answer.
        std::string text(length, 'a');
        text[at] = static_cast<char>(b);
        ASSERT_EQ(ConsoleScreen::showsEveryByte(text), shown)
            << "byte " << b << " at " << at << " of " << length;
        // Needs its full length beforehand, as the function writes through a bare pointer.
        std::string copy(length, '?');
        ASSERT_EQ(ConsoleScreen::copyShowingEveryByte(text, copy.data()), shown)
            << "byte " << b << " at " << at << " of " << length;
        // The copy must be complete even when the answer is no.
        ASSERT_EQ(copy, text);
      }
    }
  }
  EXPECT_TRUE(ConsoleScreen::showsEveryByte(""));
}
