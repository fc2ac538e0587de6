// The spooler, preview and ICU code are modules beside the program. Without them
// the jobs that need them fail with a message that says what is missing;
// every other job is untouched.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/binaryrun.hpp"
#include "support/bounded.hpp"

namespace {

namespace fs = std::filesystem;
using gwtest::runGridweaver;
using gwtest::ScratchDir;

struct WithoutModules : ::testing::Test {
  ScratchDir dir;
  std::string lonely;  // the program copied alone into a directory
  void SetUp() override {
    lonely = dir / "gridweaver";
    fs::copy_file(GW_BINARY, lonely);
    gwtest::writeFile(dir / "story.txt", "one line\r\ntwo\r\n");
  }
};

TEST_F(WithoutModules, APrintJobToAFileNeedsNone) {
  const auto r = runGridweaver({"print", dir / "story.txt", "-o", dir / "out.prn"}, dir,
                               "/dev/null", -1, lonely);
  EXPECT_EQ(r.status, 0) << r.err;
  const auto withModules = runGridweaver({"print", dir / "story.txt", "-o", dir / "ref.prn"}, dir);
  EXPECT_EQ(withModules.status, 0) << withModules.err;
  EXPECT_EQ(gwtest::readFile(dir / "out.prn"), gwtest::readFile(dir / "ref.prn"));
}

TEST_F(WithoutModules, TheJobsThatNeedThemSayWhatIsMissing) {
  struct Case {
    std::vector<std::string> args;
    std::string module;
  };
  const std::vector<Case> cases = {
      {{"print", dir / "story.txt", "-o", "socket://127.0.0.1:9"}, "gridweaver-net.so"},
      {{"printers"}, "gridweaver-net.so"},
      {{"print", dir / "story.txt", "-o", dir / "p.prn", "--preview", dir / "p.pdf"},
       "gridweaver-preview.so"},
      {{"preview", dir / "story.txt", "-o", dir / "q.pdf"}, "gridweaver-preview.so"},
  };
  for (const Case& c : cases) {
    const auto r = runGridweaver(c.args, dir, "/dev/null", -1, lonely);
    SCOPED_TRACE(c.args[0] + " " + c.args.back());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(c.module), std::string::npos) << r.err;
  }
  // The pages of the job with a preview are printed all the same.
  EXPECT_FALSE(gwtest::readFile(dir / "p.prn").empty());
}

// Text beyond Latin without the ICU module: its letters print as "?", the
// rest as ever, with one warning for the job that names the module; the job
// goes on and succeeds.
TEST_F(WithoutModules, TextBeyondLatinPrintsWithoutIcu) {
  gwtest::writeFile(dir / "ru.txt", "\u041f\u0440\u0438\u0432\u0435\u0442 mir\n");
  gwtest::writeFile(dir / "fr.txt", "caf\u00e9 \u201cnoe\u0301l\u201d \u0416\n");
  const auto r =
      runGridweaver({"print", dir / "ru.txt", dir / "fr.txt"}, dir, "/dev/null", -1, lonely);
  EXPECT_EQ(r.status, 0) << r.err;
  // The lines are justified: word by word.
  for (const char* word : {" ?????? ", " mir ", " cafe ", " \"noel\" ", " ? "})
    EXPECT_NE(r.out.find(word), std::string::npos) << word << " in " << r.out;
  std::size_t told = 0;
  for (std::size_t at = r.err.find("ICU module is missing"); at != std::string::npos;
       at = r.err.find("ICU module is missing", at + 1))
    ++told;
  EXPECT_EQ(told, 1u) << r.err;
  EXPECT_NE(r.err.find("gridweaver-icu.so"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("ru.txt: 6 characters with no ASCII form"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("fr.txt: 1 character with no ASCII form"), std::string::npos) << r.err;

  const auto withIcu = runGridweaver({"print", dir / "ru.txt", dir / "fr.txt"}, dir);
  EXPECT_EQ(withIcu.status, 0) << withIcu.err;
  for (const char* word : {" Privet ", " \"noel\" ", " Z "})
    EXPECT_NE(withIcu.out.find(word), std::string::npos) << word << " in " << withIcu.out;
  EXPECT_EQ(withIcu.err.find("ICU"), std::string::npos) << withIcu.err;
}

// The program maps no ICU library of its own: only its module links ICU.
TEST(Modules, OnlyTheIcuModuleLinksIcu) {
  for (const std::string program : {GW_BINARY, GW_FILTER, GW_PRINTER_APP}) {
    const auto r = gwtest::runBounded({"ldd", program}, std::chrono::seconds(30));
    ASSERT_EQ(r.status, 0) << program << ": " << r.err;
    EXPECT_EQ(r.out.find("libicu"), std::string::npos) << program << ":\n" << r.out;
  }
  const std::string module = std::string(GW_BUILD_DIR) + "/lib/gridweaver/gridweaver-icu.so";
  const auto r = gwtest::runBounded({"ldd", module}, std::chrono::seconds(30));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("libicui18n"), std::string::npos) << r.out;
}

}  // namespace
