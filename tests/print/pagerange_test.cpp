// The pages --pages (and lp -P) name: one span or a list of them.
#include "print/pagerange.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace {

// Each text goes through gw::parsePageRange, and the result is probed with contains, on pages it
// must hold and on near neighbours it must not. The second test feeds texts that must give no
// range and looks for a fragment of the message left in error.
TEST(PageRange, ListsAndSpansNameThePagesTheySay) {
  struct Case {
    std::string text;
    std::vector<int> in;
    std::vector<int> out;
  };
  // An open span has no upper end, so "7-" must hold even INT_MAX. In "2-,1" the two items
  // together cover page 1 onwards, which leaves no page to list as out.
  const std::vector<Case> cases = {
      {"7", {7}, {6, 8}},
      {"7-9", {7, 8, 9}, {6, 10}},
      {"7-", {7, 99, INT_MAX}, {6}},
      {"1,3,5-6", {1, 3, 5, 6}, {2, 4, 7}},
      {"5-6,1", {1, 5, 6}, {2, 4, 7}},
      {"2-,1", {1, 2, 500}, {}},
  };
  for (const Case& c : cases) {
    std::string error;
    const auto range = gw::parsePageRange(c.text, error);
    // ASSERT, not EXPECT: the loops below dereference range, so a refused text has to end the test
    // here.
    ASSERT_TRUE(range) << c.text << ": " << error;
    for (int page : c.in) EXPECT_TRUE(range->contains(page)) << c.text << " page " << page;
    for (int page : c.out) EXPECT_FALSE(range->contains(page)) << c.text << " page " << page;
  }
}

TEST(PageRange, AnythingElseIsRefusedWithItsReason) {
  struct Case {
    std::string text;
    std::string reason;  // part of the message
  };
  // A backward span inside a list is named by itself: "1,5-4" must report "the range 5-4". Blanks
  // around the dash are refused too.
  const std::vector<Case> cases = {
      {"", "not \"\""},           {"0", "from 1"},        {"1,", "not \"1,\""},
      {",2", "not \",2\""},       {"1,,2", "not"},        {"3-2", "the range 3-2 ends before"},
      {"1,5-4", "the range 5-4"}, {"a-b", "not \"a-b\""}, {"-3", "not \"-3\""},
      {"1 - 2", "not"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(gw::parsePageRange(c.text, error)) << c.text;
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.text << ": " << error;
  }
}

}  // namespace
