/*
 * Checks how the 40-column, 25-row text screen places characters, moves its cursor, scrolls and
 * colours cells. Most rules are rows of one table: each row runs a few calls on a freshly cleared
 * screen, then compares a run of cells and, if asked, the cursor. Rows and columns count from 1,
 * and ordinary line ends scroll only rows 1 to 24, leaving row 25 alone. Separate tests cover what
 * the table can't express: the colours of single cells, the border, and the tone that the bell
 * character sends to the sound sink.
 */
#include "platform/console.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "support/rig.hpp"

namespace {

using gw::ConsoleScreen;
using gwtest::cells;

// The length of expected decides how many cells are read, so an empty text leaves only the cursor
// to be checked.
struct ConsoleCase {
  const char* name;
  std::function<void(ConsoleScreen&)> act;
  int row, column;       // where to look
  std::string expected;  // the cells from there
  // A cursorRow of 0 means the cursor is not checked; no real row has that number.
  int cursorRow, cursorColumn;
};

// GoogleTest prints a failing parameter through this operator, so the report shows the case's name
// instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const ConsoleCase& c) { return os << c.name; }

// Holds no state of its own; it only ties the table's rows to the test body.
class ConsoleRules : public ::testing::TestWithParam<ConsoleCase> {};

TEST_P(ConsoleRules, WritesCellsAndMovesTheCursor) {
  const ConsoleCase& c = GetParam();
  ConsoleScreen s;
  // Set before clearing, so that each case starts from the same known colours.
  s.setColours(15, 1, 1);
  s.clearScreen();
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
                                    s.moveCursor(17, 16);
                                    s.writeText("x");
                                    // A number is written with a place for its sign and a blank
                                    // after it: " 12 " takes columns 17 to 20 and leaves the
                                    // cursor at 21.
                                    s.writeNumber(12);
                                  },
                                  17, 16, "x 12 ", 17, 21},
                      ConsoleCase{"number zero and negative",
                                  [](ConsoleScreen& s) {
                                    s.moveCursor(1, 1);
                                    s.writeNumber(0);
                                    // The minus takes the sign's place, so " 0 " fills columns 1
                                    // to 3 and "-3 " columns 4 to 6.
                                    s.writeNumber(-3);
                                  },
                                  1, 1, " 0 -3 ", 1, 7},
                      ConsoleCase{"sixty blanks wrap onto the next row",
                                  [](ConsoleScreen& s) {
                                    s.moveCursor(16, 1);
                                    s.writeText(std::string(40, 'a'));
                                    s.moveCursor(17, 1);
                                    s.writeText(std::string(40, 'b'));
                                    s.moveCursor(16, 3);
                                    // From column 3, 38 blanks finish row 16 and the other 22 go
                                    // to row 17, where the b's survive from column 23 on.
                                    s.writeText(std::string(60, ' '));
                                  },
                                  17, 1, std::string(22, ' ') + std::string(18, 'b'), 17, 23},
                      ConsoleCase{"sixty blanks keep row 16 columns 1 and 2",
                                  [](ConsoleScreen& s) {
                                    s.moveCursor(16, 1);
                                    s.writeText("ab");
                                    s.moveCursor(16, 3);
                                    // The same write seen from row 16: the two cells left of the
                                    // starting column must stay. The cursor is covered by the case
                                    // before.
                                    s.writeText(std::string(60, ' '));
                                  },
                                  16, 1, "ab" + std::string(38, ' '), 0, 0},
                      ConsoleCase{"five characters at column 38 start on the next row",
                                  [](ConsoleScreen& s) {
                                    s.moveCursor(5, 38);
                                    // Only columns 38 to 40 are free, and a text that would fit on
                                    // one row is not split, so all five characters move down.
                                    s.writeText("HELLO");
                                  },
                                  6, 1, "HELLO", 6, 6},
                      ConsoleCase{"a text longer than a row starts where the cursor is",
                                  [](ConsoleScreen& s) {
                                    s.moveCursor(5, 38);
                                    // With 41 characters no row could hold the text, so it is
                                    // split after all: three cells on row 5, 38 on row 6, cursor
                                    // at column 39.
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
                                    s.moveCursor(3, 10);
                                    // Column 5 is already behind the cursor, so the line ends
                                    // first and four blanks on row 4 lead up to it.
                                    s.moveToColumn(5);
                                    s.writeText("T");
                                  },
                                  4, 1, "    T", 4, 6},
                      ConsoleCase{"screen tab out of range goes to column 1 of the next row",
                                  [](ConsoleScreen& s) {
                                    s.moveCursor(3, 4);
                                    // No cells are compared here; the result is the cursor at the
                                    // start of row 4.
                                    s.moveToColumn(300);
                                  },
                                  3, 1, "", 4, 1},
                      ConsoleCase{"screen tab 41 is column 1",
                                  [](ConsoleScreen& s) {
                                    s.moveCursor(3, 1);
                                    // Columns past 40 count on from 1 again: 49 is column 9,
                                    // reached with eight blanks.
                                    s.moveToColumn(49);
                                  },
                                  3, 1, "        ", 3, 9},
                      ConsoleCase{"tab character to the next stop",
                                  [](ConsoleScreen& s) {
                                    s.moveCursor(2, 3);
                                    // Tab stops lie eight columns apart (1, 9, 17 and so on), so
                                    // from column 3 the next one is 9.
                                    s.writeText("\tX");
                                  },
                                  2, 9, "X", 2, 10},
                      ConsoleCase{"tab from column 33 fills the row",
                                  [](ConsoleScreen& s) {
                                    s.moveCursor(2, 35);
                                    // The next stop after column 35 would be 41, beyond the row.
                                    // Six blanks fill columns 35 to 40 and the cursor goes on to
                                    // row 3.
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
                                    s.moveCursor(2, 5);
                                    // Either character alone ends the line: b lands on row 3 and c
                                    // on row 4, each at column 1.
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
                                    s.moveCursor(5, 40);
                                    s.writeText("\x1c");
                                    // The first step left goes back from row 6 column 1 to row 5
                                    // column 40, the second to column 39.
                                    s.writeText("\x1d\x1d");
                                    s.writeText("Q");
                                  },
                                  5, 39, "Q", 5, 40},
                      ConsoleCase{"28 at row 24 column 40 and 29 at home do nothing",
                                  [](ConsoleScreen& s) {
                                    s.moveCursor(24, 40);
                                    s.writeText("\x1c");
                                    s.moveCursor(1, 1);
                                    // At the home position neither left nor up has anywhere to go,
                                    // so U is written in place.
                                    s.writeText("\x1d\x1eU");
                                  },
                                  1, 1, "U", 1, 2},
                      ConsoleCase{"30 up and 31 down stop at rows 1 and 24",
                                  [](ConsoleScreen& s) {
                                    s.moveCursor(24, 3);
                                    // The D stands in a literal of its own because it is a hex
                                    // digit and would be read as part of the escape before it. The
                                    // step down is stopped at row 24, so two steps up reach row
                                    // 22; had it reached row 25, D would be on row 23.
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
                                    // The scroll lifts "second" from row 2 to row 1, while the
                                    // cursor stays on row 24 and returns to column 1.
                                    s.endLine();
                                  },
                                  1, 1, "second", 24, 1},
                      ConsoleCase{"other control characters are shown",
                                  [](ConsoleScreen& s) {
                                    s.moveCursor(1, 1);
                                    // The explicit length keeps the final zero byte in the text;
                                    // all three take a cell each.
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
  // Changed just before the scroll, to tell whether the new row takes the current background or
  // the one from the earlier clear.
  s.setColours(14, 4);
  s.endLine();
  EXPECT_EQ(cells(s, 23, 1, 4), "last");
  EXPECT_EQ(cells(s, 24, 1, 4), "    ");
  // The cleared row has the background in force at the scroll, 4, not the 1 used to clear the
  // screen.
  EXPECT_EQ(s.cell(24, 1).bg, 4);
  EXPECT_EQ(cells(s, 25, 1, 6), "bottom");
}

TEST(Console, ColoursApplyToLaterCellsAndBlinkFromSixteen) {
  ConsoleScreen s;
  s.setColours(15, 1, 1);
  s.clearScreen();
  s.writeText("a");
  // 14 + 16 gives colour 14 with blinking on. The background 12 is 1100 in binary, and its three
  // low bits leave 4.
  s.setColours(14 + 16, 12);  // background keeps its three low bits
  s.writeText("b");
  // An empty optional leaves that colour as it is, so this call changes the border alone.
  s.setColours(std::nullopt, std::nullopt, 4);
  // The cell written before the change keeps its own colours.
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
  for (int i = 0; i < 200 && rig.sink.tones.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::lock_guard lock(rig.sink.mutex);
  // Asserted before element 0 is read; exactly one entry also rules out a bell that sounds twice.
  ASSERT_EQ(rig.sink.tones.size(), 1u);
  EXPECT_EQ(rig.sink.tones[0].first, 800);
  EXPECT_DOUBLE_EQ(rig.sink.tones[0].second, 4.5);
}

}  // namespace
