// What the interactive program tells besides its screens, in a real
// terminal (tmux on a private socket): a destination it cannot open is
// refused before the terminal is taken, and each job's warnings and a failed
// job's reason are written to standard error once the terminal is given
// back, in the words of the print command.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "e2e/tmux.hpp"

namespace {

namespace fs = std::filesystem;

using gwtest::kScreenLeft;
using gwtest::kScreenTop;

class MessagesE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!gwtest::tmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  }
  // The program with its standard error kept in err.txt of its folder.
  static std::vector<std::string> keepingErrors(const std::vector<std::string>& options) {
    std::string line = "exec \"$0\"";
    for (std::size_t i = 0; i < options.size(); ++i) line += " \"$" + std::to_string(i + 1) + "\"";
    std::vector<std::string> argv = {"/bin/sh", "-c", line + " 2>err.txt", GW_BINARY};
    argv.insert(argv.end(), options.begin(), options.end());
    return argv;
  }
  static std::string errors(gwtest::TmuxSession& t) {
    return gwtest::readWholeFile(t.workDirectory() + "/err.txt").value_or("(none)");
  }
  static bool at(gwtest::TmuxSession& t, int row, int column, const std::string& text) {
    return t.waitForScreenText(row, column, text);
  }
  void startToMenu(gwtest::TmuxSession& t) {
    ASSERT_TRUE(t.started()) << "tmux did not start";
    ASSERT_TRUE(at(t, 18, 6, "[Press Any Key To Continue]")) << t.capture();
    t.sendKeys("x");
    ASSERT_TRUE(at(t, 6, 23, "EPSON RX80")) << "no menu:\n" << t.capture();
    t.sendKeys("4");  // no title
    ASSERT_TRUE(at(t, 12, 28, "NO")) << t.capture();
    t.sendKeys("6");  // no page numbers
    ASSERT_TRUE(at(t, 16, 28, "NO")) << t.capture();
  }
  void expectMenuBack(gwtest::TmuxSession& t) {
    ASSERT_TRUE(at(t, 20, 7, "8] Exit Program")) << "menu not back:\n" << t.capture();
    ASSERT_TRUE(at(t, 23, 9, "BEFORE EXECUTING PROGRAM")) << t.capture();
  }
  // Option 7 with `name` typed over the name the prompt offers.
  void printFile(gwtest::TmuxSession& t, const std::string& name) {
    t.sendKeys("7");
    ASSERT_TRUE(at(t, 10, 1, "Drive\\Path\\Filename?")) << t.capture();
    t.sendKeys(name + "\r");
  }
  void dismissError(gwtest::TmuxSession& t, int row, int column, const std::string& shown) {
    ASSERT_TRUE(at(t, row, column, shown)) << t.capture();
    t.sendKeys(" ");
    expectMenuBack(t);
  }
};

TEST_F(MessagesE2E, EachJobsWarningsAndFailureAreToldOnceTheTerminalIsBack) {
  gwtest::TmuxSession t(keepingErrors({"--quiet", "--output", "LPT1.prn"}));
  const std::string work = t.workDirectory();
  {
    // A file as made today, not UTF-8, with a line too long for its column.
    std::ofstream modern(work + "/modern.txt", std::ios::binary);
    modern << "caf\xe9 au lait\n" << std::string(40, 'm') << "\n";
    std::ofstream dos(work + "/toolong.txt", std::ios::binary);
    dos << "A short line\r\n"
        << "Another one\r\n"
        << std::string(40, 'W') << "\r\n";
  }
  startToMenu(t);
  printFile(t, "modern.txt");
  expectMenuBack(t);
  printFile(t, "missing.txt");
  dismissError(t, 17, 7, " * DRIVE/FILE NAME ERROR *");
  printFile(t, "toolong.txt");
  dismissError(t, 17, 3, "   ** LINE #");
  // Nothing is written across the program's screen.
  EXPECT_EQ(errors(t), "") << t.capture();

  t.sendKeys("8");
  EXPECT_EQ(t.waitForExit(), 0) << t.capture();
  EXPECT_EQ(errors(t),
            "gridweaver: modern.txt: not UTF-8; read as CP1252 (--encoding names the file's "
            "encoding, --encoding raw sends its bytes as they are)\n"
            "gridweaver: modern.txt: 1 line longer than a column of 34 characters folded, the "
            "first on line 2\n"
            "gridweaver: missing.txt: No such file or directory\n"
            "gridweaver: toolong.txt:3: line is 40 characters; a column holds 34 (--wrap fills "
            "paragraphs, --long-lines fold or cut prints such lines)\n");
}

// Ctrl-C in the middle of a job: what the job read so far is told too.
TEST_F(MessagesE2E, AJobEndedByCtrlCTellsWhatItReadSoFar) {
  gwtest::TmuxSession t(keepingErrors({"--quiet", "--output", "LPT1.prn"}));
  const std::string fifo = t.workDirectory() + "/news.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Held open for writing all along: the job reads what came and waits.
  const int writer = ::open(fifo.c_str(), O_RDWR);
  ASSERT_GE(writer, 0);
  const std::string text = "caf\xe9 au lait\n" + std::string(40, 'm') + "\n";
  ASSERT_EQ(::write(writer, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  startToMenu(t);
  printFile(t, "news.fifo");
  // The fold's last piece, 6 of the 40, is echoed once the line is read.
  ASSERT_TRUE(at(t, 16, 3, "mmmmmm ")) << t.capture();
  t.sendKey("C-c");
  EXPECT_EQ(t.waitForExit(), 130) << t.capture();
  ::close(writer);
  EXPECT_EQ(errors(t),
            "gridweaver: news.fifo: not UTF-8; read as CP1252 (--encoding names the file's "
            "encoding, --encoding raw sends its bytes as they are)\n"
            "gridweaver: news.fifo: 1 line longer than a column of 34 characters folded, the "
            "first on line 2\n");
}

TEST_F(MessagesE2E, APrintersFailureIsToldWithItsReason) {
  gwtest::TmuxSession t(keepingErrors({"--quiet", "--output", "/dev/full"}));
  {
    std::ofstream f(t.workDirectory() + "/short.txt", std::ios::binary);
    f << "A short line\r\n";
  }
  startToMenu(t);
  printFile(t, "short.txt");
  dismissError(t, 17, 7, " * DRIVE/FILE NAME ERROR *");
  t.sendKeys("8");
  EXPECT_EQ(t.waitForExit(), 0) << t.capture();
  EXPECT_EQ(errors(t), "gridweaver: /dev/full: out of paper (No space left on device)\n");
}

// Refused before the terminal is taken: the message names the destination
// and the reason, and the terminal is left as it was.
TEST_F(MessagesE2E, ADestinationThatCannotBeOpenedIsRefusedAtStart) {
  struct Case {
    std::string output;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"nodir/x.prn", "gridweaver: nodir/x.prn: the folder nodir does not exist\n"},
      {".", "gridweaver: .: is a folder, not a file or a printer\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    gwtest::TmuxSession t(keepingErrors({"--quiet", "--output", c.output}));
    ASSERT_TRUE(t.started());
    EXPECT_EQ(t.waitForExit(), 1) << t.capture();
    EXPECT_EQ(errors(t), c.error);
    EXPECT_EQ(t.sttyAfter(), t.sttyBefore());
    EXPECT_FALSE(t.alternateScreen());
  }
  // Whatever may yet appear is the job's: a file not made yet, a printer
  // under /dev not plugged in yet.
  for (const std::string output : {"later.prn", "/dev/gw-no-such-folder/lp0"}) {
    SCOPED_TRACE(output);
    gwtest::TmuxSession t(keepingErrors({"--quiet", "--output", output}));
    ASSERT_TRUE(t.started());
    ASSERT_TRUE(at(t, 18, 6, "[Press Any Key To Continue]")) << t.capture();
    t.sendKeys("x");
    ASSERT_TRUE(at(t, 6, 23, "EPSON RX80")) << t.capture();
    t.sendKeys("8");
    EXPECT_EQ(t.waitForExit(), 0) << t.capture();
    EXPECT_EQ(errors(t), "");
  }
}

}  // namespace
