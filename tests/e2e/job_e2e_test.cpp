// Whole print jobs from the menu in a real terminal (tmux on a private
// socket), checked on the screen and against `gridweaver print`.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "e2e/tmux.hpp"
#include "support/rig.hpp"

namespace {

namespace fs = std::filesystem;

using gwtest::kScreenLeft;
using gwtest::kScreenTop;

class JobE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!gwtest::tmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  }
  static bool at(gwtest::TmuxSession& t, int row, int column, const std::string& text) {
    return t.waitForScreenText(row, column, text);
  }
  void startToMenu(gwtest::TmuxSession& t) {
    ASSERT_TRUE(t.started()) << "tmux did not start";
    ASSERT_TRUE(at(t, 18, 6, "[Press Any Key To Continue]")) << t.capture();
    t.sendKeys("x");
    ASSERT_TRUE(at(t, 6, 23, "EPSON RX80")) << "no menu:\n" << t.capture();
  }
  // The menu is back once its last line is drawn again after a job.
  void expectMenuBack(gwtest::TmuxSession& t) {
    ASSERT_TRUE(at(t, 20, 7, "8] Exit Program")) << "menu not back:\n" << t.capture();
    ASSERT_TRUE(at(t, 23, 9, "BEFORE EXECUTING PROGRAM")) << t.capture();
  }
  void exitProgram(gwtest::TmuxSession& t) {
    t.sendKeys("8");
    EXPECT_EQ(t.waitForExit(), 0) << t.capture();
  }
  static void copySample(const std::string& name, const std::string& to) {
    fs::copy_file(fs::path(GW_SOURCE_DIR) / "samples" / name, to,
                  fs::copy_options::overwrite_existing);
  }
};

TEST_F(JobE2E, TitledNumberedJobPrintsWhatThePrintCommandPrints) {
  gwtest::TmuxSession t({GW_BINARY, "--quiet", "--output", "LPT1.prn"});
  const std::string work = t.workDirectory();
  copySample("article.txt", work + "/article.txt");
  startToMenu(t);

  t.sendKeys("7");
  ASSERT_TRUE(at(t, 10, 1, "1st Title Line:")) << t.capture();
  t.sendKeys("CITY NEWS\r");
  t.sendKeys("Saturday edition\r");
  ASSERT_TRUE(at(t, 20, 8, "INPUT CORRECT? (Y/N)")) << t.capture();
  t.sendKeys("y");
  ASSERT_TRUE(at(t, 13, 6, "Starting Page #:")) << t.capture();
  t.sendKeys("7\r");
  ASSERT_TRUE(at(t, 10, 1, "Drive\\Path\\Filename?")) << t.capture();
  t.sendKeys("article.txt\r");
  expectMenuBack(t);
  exitProgram(t);

  const auto printed = gwtest::readWholeFile(work + "/LPT1.prn");
  ASSERT_TRUE(printed) << "nothing printed";
  const auto ref = gwtest::runCommand(gwtest::shellJoin(
      {GW_BINARY, "print", work + "/article.txt", "--title", "CITY NEWS", "--title2",
       "Saturday edition", "--start-page", "7", "--output", work + "/ref.prn"}));
  ASSERT_EQ(ref.status, 0);
  const auto expected = gwtest::readWholeFile(work + "/ref.prn");
  ASSERT_TRUE(expected);
  EXPECT_EQ(gwtest::showBytes(*printed), gwtest::showBytes(*expected));
  EXPECT_NE(printed->find("PAGE  7 "), std::string::npos);
}

// The two screens a job can fail on, one job after the other in one run; the
// dismissing key selects nothing, and the second prompt offers the first
// name for correction.
TEST_F(JobE2E, FileErrorThenLineTooLong) {
  gwtest::TmuxSession t({GW_BINARY, "--quiet", "--output", "LPT1.prn"});
  const std::string work = t.workDirectory();
  {
    std::ofstream f(work + "/toolong.txt", std::ios::binary);
    f << "A short line\r\n"
      << "Another one\r\n"
      << std::string(40, 'W') << "\r\n";
  }
  startToMenu(t);
  t.sendKeys("4");  // no title
  ASSERT_TRUE(at(t, 12, 28, "NO")) << t.capture();
  t.sendKeys("6");  // no page numbers
  ASSERT_TRUE(at(t, 16, 28, "NO")) << t.capture();

  t.sendKeys("7");
  ASSERT_TRUE(at(t, 10, 1, "Drive\\Path\\Filename?")) << t.capture();
  t.sendKeys("missing.txt\r");
  ASSERT_TRUE(at(t, 17, 7, " * DRIVE/FILE NAME ERROR *")) << t.capture();
  ASSERT_TRUE(at(t, 23, 8, "*PRESS ANY KEY TO ESCAPE*")) << t.capture();
  t.sendKeys("7");  // dismisses; no job starts
  expectMenuBack(t);

  t.sendKeys("7");
  ASSERT_TRUE(at(t, 12, 1, ">missing.txt")) << "the last name is offered:\n" << t.capture();
  t.sendKeys("toolong.txt\r");  // as long as the name it replaces
  ASSERT_TRUE(at(t, 17, 3, "   ** LINE #")) << t.capture();
  EXPECT_EQ(t.text(kScreenTop + 17, kScreenLeft + 17, 3), " 3 ");
  EXPECT_EQ(t.text(kScreenTop + 17, kScreenLeft + 24, 11), "TOO LONG **");
  t.sendKeys(" ");
  expectMenuBack(t);
  exitProgram(t);
  EXPECT_FALSE(fs::exists(work + "/LPT1.prn") && fs::file_size(work + "/LPT1.prn") > 0)
      << "no page was printed";
}

}  // namespace
