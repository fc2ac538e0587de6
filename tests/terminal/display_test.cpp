/*
 * Checks the arithmetic that places the 40 x 25 screen in a terminal, the message for a terminal
 * too small for it, and the search for the cells of a row that differ between two frames.
 */
#include "terminal/display.hpp"

#include <gtest/gtest.h>

namespace {

// Spare room is halved and rounded down: 30 rows leave 5, so top is 2. A size that does not fit
// gives 0, 0.
TEST(TerminalDisplay, ScreenStandsCentred) {
  const struct {
    int rows, columns;
    gw::Placement expected;
  } cases[] = {
      {25, 40, {true, 0, 0}},  {30, 80, {true, 2, 20}}, {26, 41, {true, 0, 0}},
      {24, 80, {false, 0, 0}}, {30, 39, {false, 0, 0}},
  };
  for (const auto& c : cases) {
    const gw::Placement p = gw::placeScreen(c.rows, c.columns);
    EXPECT_EQ(p.fits, c.expected.fits) << c.columns << " x " << c.rows;
    EXPECT_EQ(p.top, c.expected.top) << c.columns << " x " << c.rows;
    EXPECT_EQ(p.left, c.expected.left) << c.columns << " x " << c.rows;
  }
}

TEST(TerminalDisplay, SizeMessageNamesBothSizes) {
  EXPECT_EQ(gw::sizeMessage(20, 30),
            "Gridweaver needs a terminal of at least 40 x 25; this one is 30 x 20.");
}

// Both ends count from 0 and are inclusive. Row 3 differs only at 5 and 30, yet its single range
// spans the cells between; -1, -1 means no change.
TEST(TerminalDisplay, ChangedRangePerRow) {
  gw::Frame before{}, after{};
  EXPECT_EQ(gw::changedRange(before, after, 0), std::make_pair(-1, -1));
  after[3][5].ch = 'x';
  after[3][30].fg = 14;  // a colour alone is a change
  after[24][39].blink = true;
  EXPECT_EQ(gw::changedRange(before, after, 3), std::make_pair(5, 30));
  EXPECT_EQ(gw::changedRange(before, after, 24), std::make_pair(39, 39));
  EXPECT_EQ(gw::changedRange(before, after, 4), std::make_pair(-1, -1));
}

}  // namespace
