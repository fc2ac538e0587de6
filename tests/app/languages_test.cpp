// Jobs filled with the installed German and French patterns end cleanly:
// status 0 and nothing said, in the test build under the sanitizers too,
// where libhyphen's own small losses while loading those patterns are
// suppressed (tests/lsan.supp) and anything else would still be reported.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "app/binaryrun.hpp"

namespace {

TEST(InstalledPatterns, GermanAndFrenchJobsEndCleanly) {
  // As the test preset sets it, for a run of the test binary by hand.
  ::setenv("LSAN_OPTIONS", "suppressions=" GW_SOURCE_DIR "/tests/lsan.supp:print_suppressions=0",
           0);
  const gwtest::ScratchDir dir;
  struct Case {
    const char* language;
    const char* text;
  };
  const Case cases[] = {
      {"de",
       "Die Strassenbahnhaltestelle liegt hinter dem Bahnhofsgebaeude und der "
       "Entwicklungsabteilung der Verkehrsbetriebe.\n"},
      {"fr",
       "Le developpement des imprimantes matricielles a transforme "
       "l'administration des journaux regionaux.\n"},
  };
  for (const Case& c : cases) {
    gwtest::writeFile(dir / "in.txt", c.text);
    const gwtest::RunResult r = gwtest::runGridweaver(
        {"print", "--wrap", "--language", c.language, "-c", "4", dir / "in.txt"}, dir);
    EXPECT_EQ(r.status, 0) << c.language << ": " << r.err;
    EXPECT_EQ(r.err, "") << c.language;
    EXPECT_NE(r.out.find(std::string(c.text, 3)), std::string::npos) << c.language;
  }
}

}  // namespace
