/*
 * Drives the menu from start-up to exit on a scripted rig: keys are queued first, startUp and
 * mainLoop consume them, and the checks then read the fake screen, the settings and the job state.
 * Option 8 makes the loop return 0. When the queued keys run out instead, mainLoop is left by a
 * ScriptEnded exception, which the tests use to stop it while the menu waits. One key has to be
 * queued ahead of startUp, because the notice screen takes it before the menu sees anything.
 */
#include "shell/mainloop.hpp"

#include <gtest/gtest.h>

#include "shell/options.hpp"
#include "support/rig.hpp"

namespace {

namespace keys = gw::keys;

// Screen rows count from 1 but the vector from 0, so row 18 is element 17. Only the text is kept;
// comparing two grids says nothing about colours.
std::vector<std::string> grid(const gw::ConsoleScreen& s) {
  std::vector<std::string> rows;
  for (int r = 1; r <= gw::ConsoleScreen::kRows; ++r) rows.push_back(s.rowText(r));
  return rows;
}

TEST(MenuChoice, DigitsAndEverythingElse) {
  struct Case {
    std::string key;
    int choice;
  };
  // "9" comes back as 9 although the menu ends at 8, so turning it away is left to the loop. The
  // key made of a zero byte and "1" needs its explicit length of 2, or the string would end at the
  // zero byte and repeat the empty case. Its literal is split because "\01" would be read as one
  // octal escape.
  for (const Case& c : std::vector<Case>{{"0", 0},
                                         {"1", 1},
                                         {"7", 7},
                                         {"8", 8},
                                         {"9", 9},
                                         {"a", 0},
                                         {" ", 0},
                                         {"\r", 0},
                                         {"\x1b", 0},
                                         {keys::function(1), 0},
                                         {std::string("\0"
                                                      "1",
                                                      2),
                                          0},
                                         {"", 0}}) {
    EXPECT_EQ(gw::menuChoice(c.key), c.choice) << gwtest::showBytes(c.key);
  }
}

TEST(MainLoop, StartsWithTheNoticeThenTheMenuAndEndsOnEight) {
  gwtest::Rig rig;
  gw::Program& p = rig.program;
  rig.keys.press("x");  // taken by the notice screen
  gw::startUp(p);
  EXPECT_EQ(rig.screen.rowText(18), "     [Press Any Key To Continue]        ");
  EXPECT_EQ(rig.screen.cell(18, 6).fg, 14);
  // "1" steps the printer once, from EPSON RX80 to GEMINI 10X, and "8" then ends the loop. Without
  // the "8" the script would run out and the call would throw instead of returning.
  rig.keys.press({"1", "8"});
  EXPECT_EQ(gw::mainLoop(p), 0);
  EXPECT_EQ(p.settings.printerModelText(), "GEMINI 10X       ");
  EXPECT_TRUE(rig.screen.restored());
  // Option 8 leaves a cleared screen.
  for (const auto& row : grid(rig.screen)) EXPECT_EQ(row, std::string(40, ' '));
}

// The menu as it waits after the given keys.
std::vector<std::string> menuAfter(gwtest::Rig& rig, const std::vector<std::string>& keys) {
  rig.keys.press("x");
  gw::startUp(rig.program);
  rig.keys.press(keys);
  // None of the keys may be "8": mainLoop would return and this check would fail. The exception
  // comes when the loop asks for one key more than was queued, so the last key has been handled in
  // full before the grid is taken.
  EXPECT_THROW(gw::mainLoop(rig.program), gwtest::ScriptEnded);
  return grid(rig.screen);
}

TEST(MainLoop, KeysThatSelectNothingChangeNothing) {
  gwtest::Rig plain;
  // With no menu keys the loop throws at its first read, which gives the untouched menu to compare
  // with.
  const std::vector<std::string> menu = menuAfter(plain, {});
  gwtest::Rig rig;
  // "0" and "9" lie just outside the valid choices 1 to 8; the rest are letters, control
  // characters and the keyboard's special keys.
  const std::vector<std::string> after = menuAfter(rig, {"0",
                                                         "9",
                                                         "a",
                                                         "Z",
                                                         ".",
                                                         " ",
                                                         keys::enter,
                                                         keys::escape,
                                                         "\x08",
                                                         "\t",
                                                         keys::left,
                                                         keys::right,
                                                         keys::up,
                                                         keys::down,
                                                         keys::home,
                                                         keys::end,
                                                         keys::pageUp,
                                                         keys::pageDown,
                                                         keys::insert,
                                                         keys::del,
                                                         keys::function(1),
                                                         keys::function(10)});
  EXPECT_EQ(after, menu);
  // The settings are compared as well as the screen, since a value could change without its menu
  // row being redrawn.
  const gw::JobSettings& a = plain.program.settings;
  const gw::JobSettings& b = rig.program.settings;
  EXPECT_EQ(b.printerModelText(), a.printerModelText());
  EXPECT_EQ(b.columnFormatText(), a.columnFormatText());
  EXPECT_EQ(b.rightJustifyText(), a.rightJustifyText());
  EXPECT_EQ(b.printTitleText(), a.printTitleText());
  EXPECT_EQ(b.printQualityText(), a.printQualityText());
  EXPECT_EQ(b.paginateText(), a.paginateText());
  EXPECT_EQ(b.printerKey(), a.printerKey());
}

TEST(MainLoop, EveryKeyIsFollowedByTheReset) {
  gwtest::Rig rig;
  gw::Program& p = rig.program;
  rig.keys.press("x");
  gw::startUp(p);
  // A key that selects nothing, then a settings key: both reset.
  rig.keys.press({"a", "6"});
  // These values are set after startUp and before the loop runs, so that the reset has something
  // to clear.
  p.settings.startPage = 9;
  p.state.pageNumber = 4;
  p.state.titleLine1 = "t1";
  p.state.titleLine2 = "t2";
  p.state.endOfInput = 1;
  p.lines.lineCount = 3;
  p.lines.line(1) = "one";
  p.lines.line(3) = "three";
  p.lines.line(4) = "beyond the count";
  EXPECT_THROW(gw::mainLoop(p), gwtest::ScriptEnded);
  EXPECT_EQ(p.settings.startPage, 1);
  EXPECT_EQ(p.state.pageNumber, 0);
  EXPECT_EQ(p.state.titleLine1, "");
  EXPECT_EQ(p.state.titleLine2, "");
  EXPECT_EQ(p.state.endOfInput, 0);
  EXPECT_EQ(p.lines.lineCount, 3);  // the count stays; its lines are emptied
  EXPECT_EQ(p.lines.line(1), "");
  EXPECT_EQ(p.lines.line(3), "");
  EXPECT_EQ(p.lines.line(4), "beyond the count");
  EXPECT_EQ(p.settings.paginateText(), "NO ");
  // Index 27 is screen column 28, where the value starts after its label. The blank in "NO "
  // covers the last letter of the "YES" that stood there.
  EXPECT_EQ(rig.screen.rowText(16).substr(27, 3), "NO ");
}

}  // namespace
