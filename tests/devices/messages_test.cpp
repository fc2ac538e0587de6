// Names in messages: shown as they are when they print as themselves,
// quoted as a shell reads them back when they would not.
#include "devices/messages.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/rig.hpp"

namespace {

TEST(MessageNames, UnsafeBytesAreQuotedNeverRaw) {
  struct Case {
    std::string name, shown;
  };
  const std::vector<Case> cases = {
      {"notes.txt", "notes.txt"},
      {"|cat >/dev/null; exit 3", "|cat >/dev/null; exit 3"},  // prints as it is
      {"caf\xc3\xa9 \xe2\x82\xac.txt", "caf\xc3\xa9 \xe2\x82\xac.txt"},
      {"", "''"},
      {"no\x1b]0;PWNED\a", "$'no\\033]0;PWNED\\a'"},
      {"tab\there\n", "$'tab\\there\\n'"},
      {"it's\r", "$'it\\'s\\r'"},
      {"back\\slash\x7f", "$'back\\\\slash\\177'"},
      {"\x9b"
       "2J",
       "$'\\2332J'"},  // a raw C1 CSI
      {"\xc2\x9b"
       "2J",
       "$'\\302\\2332J'"},                     // the same CSI in UTF-8
      {"bad\xff\xc3", "$'bad\\377\\303'"},     // not UTF-8
      {"\xe0\x80\xaf", "$'\\340\\200\\257'"},  // an overlong form
      {std::string("nul\0x", 5), "$'nul\\000x'"},
  };
  for (const Case& c : cases) {
    const std::string shown = gw::shownName(c.name);
    EXPECT_EQ(shown, c.shown) << gwtest::showBytes(c.name);
    // Whatever is shown is safe on a terminal.
    for (unsigned char b : shown) EXPECT_TRUE(b >= 32 && b != 127) << gwtest::showBytes(shown);
    EXPECT_EQ(gw::safeText(shown), shown);
  }
}

TEST(MessageNames, FreeTextKeepsOnlyWhatPrints) {
  EXPECT_EQ(gw::safeText("unknown option --\x1b[2J here"), "unknown option --\\033[2J here");
  EXPECT_EQ(gw::safeText("two\nlines", true), "two\nlines");
  EXPECT_EQ(gw::safeText("two\nlines"), "two\\012lines");
  EXPECT_EQ(gw::safeText("caf\xc3\xa9"), "caf\xc3\xa9");
}

}  // namespace
