/*
 * Checks the start page entry at two levels. A table of strings goes straight to the parser, then
 * scripted key presses run the whole prompt on a rig. Each prompt case compares the stored start
 * page, the page counter, the tones and the screen cells, so a refused entry shows both in its
 * alarm and in the page 1 that follows.
 */
#include "dialogs/startpage.hpp"

#include <gtest/gtest.h>

#include "core/jobsettings.hpp"
#include "core/program.hpp"
#include "editor/editrig.hpp"

namespace {

namespace keys = gw::keys;
using gwtest::kAlarm;

TEST(StartPageNumber, OneOrTwoDigitsWithoutALeadingZero) {
  // 0 stands for a refused entry, so "0" itself counts as refused. "9/" tries the character just
  // below '0' in ASCII.
  const std::vector<std::pair<std::string, int>> cases = {
      {"1", 1}, {"5", 5},  {"12", 12}, {"99", 99}, {"10", 10}, {"0", 0},  {"05", 0}, {"1a", 0},
      {"a", 0}, {" 1", 0}, {"", 0},    {"1 ", 0},  {"100", 0}, {"-1", 0}, {"+1", 0}, {"9/", 0},
  };
  for (const auto& [entry, number] : cases)
    EXPECT_EQ(gw::startPageNumber(entry), number) << '"' << entry << '"';
}

struct PageCase {
  const char* name;
  std::vector<std::string> presses;  // the first entry, Enter included
  int startPage;
  // In order, from both sources: InvalidThenValid has one alarm for the refused "a" and one for
  // the "2" that fills the last cell.
  std::vector<int> tones;
};
std::ostream& operator<<(std::ostream& os, const PageCase& c) { return os << c.name; }

// An invalid entry sounds the alarm and offers "1" again; Enter then takes it.
const std::vector<PageCase> kPageCases = {
    {"EnterAtOnce", {keys::enter}, 1, {}},
    {"Five", {"5", keys::enter}, 5, {}},
    // The second digit fills the last cell: the editor's alarm, though valid.
    {"Twelve", {"1", "2", keys::enter}, 12, kAlarm},
    {"NinetyNine", {"9", "9", keys::enter}, 99, kAlarm},
    {"Zero", {"0", keys::enter, keys::enter}, 1, kAlarm},
    {"LeadingZero", {"0", "5", keys::enter, keys::enter}, 1, gwtest::concat({kAlarm, kAlarm})},
    {"DigitLetter", {"1", "a", keys::enter, keys::enter}, 1, gwtest::concat({kAlarm, kAlarm})},
    {"Letter", {"a", keys::enter, keys::enter}, 1, kAlarm},
    {"LeadingBlank", {" ", "1", keys::enter, keys::enter}, 1, gwtest::concat({kAlarm, kAlarm})},
    {"Deleted", {keys::del, keys::enter, keys::enter}, 1, kAlarm},
    {"SevenBlank", {"7", " ", keys::enter}, 7, kAlarm},
    {"InvalidThenValid",
     {"a", keys::enter, "4", "2", keys::enter},
     42,
     gwtest::concat({kAlarm, kAlarm})},
};

class PageCases : public ::testing::TestWithParam<PageCase> {};

TEST_P(PageCases, NumberPageAndTones) {
  const PageCase& c = GetParam();
  gwtest::EditRig rig;
  gw::Program& p = rig.program;
  p.settings.startPage = 1;
  p.state.pageNumber = 0;
  rig.script(c.presses);
  gw::enterStartPage(p);

  EXPECT_EQ(p.settings.startPage, c.startPage);
  // The counter stands one below the start page: 12 entered leaves 11.
  EXPECT_EQ(p.state.pageNumber, c.startPage - 1);
  EXPECT_EQ(rig.tones(), c.tones);
  // A key left over would mean the prompt ended early, such as taking "0" without the second
  // Enter.
  EXPECT_TRUE(rig.keys.empty()) << "every scripted key was taken";
  // The offered text stays "1" even after 42 is accepted.
  EXPECT_EQ(p.settings.startPageText, "1");
  EXPECT_EQ(gwtest::cells(rig.screen, 13, 6, 16), "Starting Page #:");
  const std::string entry = std::to_string(c.startPage);
  // Column 22 directly follows the 16-character prompt at column 6. Only as many cells as the
  // number has digits are compared.
  EXPECT_EQ(gwtest::cells(rig.screen, 13, 22, static_cast<int>(entry.size())), entry);
}

INSTANTIATE_TEST_SUITE_P(StartPage, PageCases, ::testing::ValuesIn(kPageCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
