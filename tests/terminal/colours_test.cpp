/*
 * Checks how the 16 palette entries become terminal colours. Tables of inputs and wanted results
 * go through the nearest-colour searches and the choice of a colour mode; the last test joins the
 * two by asking for a colour number in a given mode. The tests share no state.
 */
#include "terminal/colours.hpp"

#include <gtest/gtest.h>

namespace {

using gw::AnsiColour;
using gw::ColourMode;

// In the order of the ANSI colour numbers 0 to 7. The palette swaps red with blue and yellow with
// cyan: palette 1 is blue, ANSI 4.
enum Ansi { black, red, green, yellow, blue, magenta, cyan, white };

TEST(Colours, NearestAnsiForEveryPaletteEntry) {
  const AnsiColour expected[16] = {
      {black, false}, {blue, false},    {green, false},  {cyan, false},
      {red, false},   {magenta, false}, {yellow, false}, {white, false},
      {black, true},  {blue, true},     {green, true},   {cyan, true},
      {red, true},    {magenta, true},  {yellow, true},  {white, true},
  };
  for (int i = 0; i < 16; ++i) {
    const AnsiColour got = gw::nearestAnsi(i);
    EXPECT_EQ(got, expected[i]) << "palette " << i << " gave ANSI " << got.colour
                                << (got.bright ? " bright" : "");
  }
}

// A cube entry is 16 + 36r + 6g + b with steps 0 to 5, so brown is 16 + 36*3 + 6*1 + 0 = 130. A
// grey of level 8 + 10n is entry 232 + n, so 168 is 248.
TEST(Colours, NearestXtermEntries) {
  const struct {
    int palette;
    int expected;
  } cases[] = {
      {0, 16},    // black: the cube's 0,0,0
      {1, 19},    // 00 00 AA -> 0,0,175
      {4, 124},   // AA 00 00 -> 175,0,0
      {6, 130},   // brown AA 55 00 -> 175,95,0
      {7, 248},   // AA AA AA -> grey 168
      {8, 240},   // 55 55 55 -> grey 88
      {14, 227},  // FF FF 55 -> 255,255,95
      {15, 231},  // white
  };
  for (const auto& c : cases) {
    const int got = gw::nearestXterm256(gw::kPalette[static_cast<std::size_t>(c.palette)]);
    EXPECT_EQ(got, c.expected) << "palette " << c.palette;
  }
  // The mapping never lands on the first 16, whose look varies by terminal.
  for (int i = 0; i < 16; ++i) EXPECT_GE(gw::nearestXterm256(gw::kPalette[i]), 16);
}

// Changeable colours count only when there are enough of them: 16 still give ansi8, 256 give
// redefine.
TEST(Colours, ModeFollowsWhatTheTerminalCanDo) {
  const struct {
    bool has;
    int colours;
    bool canChange;
    ColourMode expected;
  } cases[] = {
      {false, 0, false, ColourMode::none},     {true, 8, false, ColourMode::ansi8},
      {true, 16, true, ColourMode::ansi8},     {true, 256, false, ColourMode::xterm256},
      {true, 256, true, ColourMode::redefine}, {true, 0x1000000, false, ColourMode::direct},
  };
  for (const auto& c : cases)
    EXPECT_EQ(gw::chooseColourMode(c.has, c.colours, c.canChange), c.expected)
        << c.colours << " colours" << (c.canChange ? ", redefinable" : "");
}

TEST(Colours, TerminalColourNumbers) {
  EXPECT_EQ(gw::terminalColour(ColourMode::direct, 14).number, 0xFFFF55);
  EXPECT_EQ(gw::terminalColour(ColourMode::redefine, 14).number, gw::kRedefineBase + 14);
  EXPECT_EQ(gw::terminalColour(ColourMode::xterm256, 1).number, 19);
  // Eight colours hold no bright yellow, so bold makes up for it; xterm256 has an entry of its
  // own.
  const auto yellow8 = gw::terminalColour(ColourMode::ansi8, 14);
  EXPECT_EQ(yellow8.number, yellow);
  EXPECT_TRUE(yellow8.bold);
  EXPECT_FALSE(gw::terminalColour(ColourMode::xterm256, 14).bold);
}

}  // namespace
