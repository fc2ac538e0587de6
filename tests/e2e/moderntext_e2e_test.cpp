// The interactive program on a file as people have them today: UTF-8, LF
// line ends, tabs and a form feed, in a real terminal (tmux), against the
// DOS file that holds the same lines.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "e2e/tmux.hpp"
#include "support/rig.hpp"

namespace {

namespace fs = std::filesystem;

using gwtest::kScreenLeft;
using gwtest::kScreenTop;

TEST(ModernTextE2E, AUtf8LfFilePrintsAsItsDosForm) {
  if (!gwtest::tmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  gwtest::TmuxSession t({GW_BINARY, "--quiet", "--output", "LPT1.prn"});
  ASSERT_TRUE(t.started()) << "tmux did not start";
  const std::string work = t.workDirectory();
  fs::copy_file(fs::path(GW_SOURCE_DIR) / "samples" / "modern.txt", work + "/modern.txt");
  // samples/modern.txt as the printer's own files hold it: ASCII, CR LF,
  // tabs expanded, the form feed's page filled with empty lines.
  {
    std::ofstream dos(work + "/dos.txt", std::ios::binary);
    dos << "Cafe news from the river town\r\n\r\n"
        << "The council met on Tuesday - the\r\n"
        << "first meeting since the bridge\r\n"
        << "reopened - and agreed that the\r\n"
        << "\"old market\" stays where it is.\r\n\r\n"
        << "        Weather: cool, dry; naive\r\n"
        << "        forecasts promise sun...\r\n\r\n"
        << "Sport: the school's team won 3-1.\r\n"
        << std::string(106 - 11, '\r') << "Page two starts here, after\r\n"
        << "the form feed above.\r\n";
  }
  auto at = [&t](int row, int column, const std::string& text) {
    return t.waitForScreenText(row, column, text);
  };
  ASSERT_TRUE(at(18, 6, "[Press Any Key To Continue]")) << t.capture();
  t.sendKeys("x");
  ASSERT_TRUE(at(6, 23, "EPSON RX80")) << t.capture();
  t.sendKeys("4");  // no title
  ASSERT_TRUE(at(12, 28, "NO")) << t.capture();
  t.sendKeys("7");
  ASSERT_TRUE(at(13, 6, "Starting Page #:")) << t.capture();
  t.sendKeys("\r");
  ASSERT_TRUE(at(10, 1, "Drive\\Path\\Filename?")) << t.capture();
  t.sendKeys("modern.txt\r");
  ASSERT_TRUE(at(20, 7, "8] Exit Program")) << "menu not back:\n" << t.capture();
  t.sendKeys("8");
  EXPECT_EQ(t.waitForExit(), 0) << t.capture();

  const auto printed = gwtest::readWholeFile(work + "/LPT1.prn");
  ASSERT_TRUE(printed) << "nothing printed";
  const auto ref =
      gwtest::runCommand(gwtest::shellJoin({GW_BINARY, "print", work + "/dos.txt", "--text", "dos",
                                            "--encoding", "raw", "--output", work + "/ref.prn"}));
  ASSERT_EQ(ref.status, 0);
  const auto expected = gwtest::readWholeFile(work + "/ref.prn");
  ASSERT_TRUE(expected);
  EXPECT_EQ(gwtest::showBytes(*printed), gwtest::showBytes(*expected));
  EXPECT_NE(printed->find("PAGE  2 "), std::string::npos) << "the form feed began page 2";
}

}  // namespace
