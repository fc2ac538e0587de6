// The spooler and preview code are modules beside the program. Without them
// the jobs that need them fail with a message that says what is missing;
// every other job is untouched.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/binaryrun.hpp"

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

}  // namespace
