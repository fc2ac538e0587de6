/*
 * Checks the title dialog: the tab that centres a line, the two edits with their Y/N question, and
 * what stays on the screen. Each case puts starting texts into the program's input fields, scripts
 * the keys for all rounds, runs enterTitle and then compares the stored lines, tabs and cells.
 * Typing replaces the text from the left, and a "no" starts another round on the same fields, so a
 * script needs keys for both lines again.
 */
#include "dialogs/titleentry.hpp"

#include <gtest/gtest.h>

#include "core/program.hpp"
#include "editor/editrig.hpp"

namespace {

namespace keys = gw::keys;

// Half the length is taken off 20 without rounding: 7 characters give 20 - 3.5 = 16.5, where
// integer division would give 17. Halves are exact in a double, so EXPECT_EQ can compare them.
TEST(TitleTab, CentresOnColumnTwentyKeepingAHalf) {
  const std::vector<std::pair<std::size_t, double>> cases = {{0, 20},   {1, 19.5}, {5, 17.5},
                                                             {7, 16.5}, {27, 6.5}, {28, 6}};
  for (const auto& [length, tab] : cases) {
    EXPECT_EQ(gw::titleTab(std::string(length, 'T')), tab) << "length " << length;
  }
}

struct TitleCase {
  const char* name;
  std::string input1, input2;        // what the fields start with
  std::vector<std::string> presses;  // both edits and the answers
  std::string line1, line2;
};
std::ostream& operator<<(std::ostream& os, const TitleCase& c) { return os << c.name; }

// A script holds one string per key, so text is split into single characters: "AB" becomes "A",
// "B".
std::vector<std::string> typed(const std::string& text) {
  std::vector<std::string> out;
  for (char c : text) out.push_back(std::string(1, c));
  return out;
}
std::vector<std::string> join(std::vector<std::vector<std::string>> parts) {
  std::vector<std::string> out;
  for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// In LowerN the first round keeps OLD and TWO, "n" reopens both, Enter keeps OLD again and "Z"
// overtypes the T, which gives ZWO.
const std::vector<TitleCase> kTitleCases = {
    {"UpperY", "", "", join({typed("HELLO"), {keys::enter}, typed("WORLD!!"), {keys::enter, "Y"}}),
     "HELLO", "WORLD!!"},
    {"LowerY", "", "", join({typed("HELLO"), {keys::enter}, typed("WORLD!!"), {keys::enter, "y"}}),
     "HELLO", "WORLD!!"},
    {"EmptyLines", "", "", {keys::enter, keys::enter, "Y"}, "", ""},
    // "N" edits both lines again, each from the text just entered.
    {"UpperNEditsBothAgain", "", "",
     join({typed("HELO"),
           {keys::enter},
           typed("X"),
           {keys::enter, "N"},
           typed("J"),
           {keys::enter, keys::enter, "Y"}}),
     "JELO", "X"},
    {"LowerN",
     "OLD",
     "TWO",
     {keys::enter, keys::enter, "n", keys::enter, "Z", keys::enter, "y"},
     "OLD",
     "ZWO"},
    {"OtherKeysIgnored",
     "A",
     "B",
     {keys::enter, keys::enter, keys::enter, keys::escape, "x", " ", keys::left, keys::function(1),
      "Y"},
     "A",
     "B"},
    {"TrailingBlanksDroppedLeadingKept", "", "",
     join({typed("  AB  "), {keys::enter}, typed("CD "), {keys::enter, "Y"}}), "  AB", "CD"},
};

class TitleCases : public ::testing::TestWithParam<TitleCase> {};

TEST_P(TitleCases, LinesTabsAndScreen) {
  const TitleCase& c = GetParam();
  gwtest::EditRig rig;
  gw::Program& p = rig.program;
  p.titleInput1 = c.input1;
  p.titleInput2 = c.input2;
  rig.script(c.presses);
  gw::enterTitle(p);

  EXPECT_EQ(p.state.titleLine1, c.line1);
  EXPECT_EQ(p.state.titleLine2, c.line2);
  // The accepted text also ends up in the input fields, without its trailing blanks, so the fields
  // and the stored lines agree.
  EXPECT_EQ(p.titleInput1, c.line1);
  EXPECT_EQ(p.titleInput2, c.line2);
  EXPECT_EQ(p.state.titleTab1, gw::titleTab(c.line1));
  EXPECT_EQ(p.state.titleTab2, gw::titleTab(c.line2));
  EXPECT_TRUE(rig.keys.empty()) << "every scripted key was taken";

  EXPECT_EQ(gwtest::cells(rig.screen, 10, 1, 15), "1st Title Line:");
  EXPECT_EQ(gwtest::cells(rig.screen, 15, 1, 15), "2nd Title Line:");
  EXPECT_EQ(gwtest::cells(rig.screen, 20, 8, 20), "INPUT CORRECT? (Y/N)");
  // The answer key is not shown.
  EXPECT_EQ(gwtest::cells(rig.screen, 20, 28, 13), std::string(13, ' '));
  EXPECT_EQ(gwtest::cells(rig.screen, 12, 1, static_cast<int>(c.line1.size())), c.line1);
  EXPECT_EQ(gwtest::cells(rig.screen, 17, 1, static_cast<int>(c.line2.size())), c.line2);
  EXPECT_EQ(rig.screen.cell(12, 1).fg, 14);
  EXPECT_EQ(rig.screen.cell(12, 1).bg, 1);
}

INSTANTIATE_TEST_SUITE_P(TitleEntry, TitleCases, ::testing::ValuesIn(kTitleCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Until "N" is answered the second round of edits has not begun: the prompt
// stays on the screen while the lines are edited again.
TEST(TitleEntry, PromptStaysWhileTheLinesAreEditedAgain) {
  gwtest::EditRig rig;
  gw::Program& p = rig.program;
  // This round accepts two empty lines and answers "N"; the keys scripted below then type Q on the
  // first line and leave the second empty.
  rig.script({keys::enter, keys::enter, "N"});
  // The first key of the second round arrives while the prompt shows.
  rig.recorder.row = 20;
  rig.script({"Q", keys::enter, keys::enter, "Y"});
  gw::enterTitle(p);
  EXPECT_EQ(p.state.titleLine1, "Q");
  bool promptDuringSecondRound = false;
  // Offsets in substr count from 0, so 7 is screen column 8, where the prompt starts. One frame
  // showing it is enough to set the flag.
  for (const auto& row : rig.recorder.frames)
    promptDuringSecondRound |= row.substr(7, 20) == "INPUT CORRECT? (Y/N)";
  EXPECT_TRUE(promptDuringSecondRound);
}

}  // namespace
