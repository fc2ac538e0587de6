// The interactive program in a real terminal: tmux on a private socket.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>

#include "e2e/tmux.hpp"

namespace {

using namespace std::chrono_literals;

using gwtest::kScreenLeft;
using gwtest::kScreenTop;

class MenuE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!gwtest::tmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  }
  // Starts the program and brings it to the waiting menu.
  void startToMenu(gwtest::TmuxSession& t) {
    ASSERT_TRUE(t.started()) << "tmux did not start";
    ASSERT_TRUE(t.waitForScreenText(18, 6, "[Press Any Key To Continue]"))
        << "no notice screen at row 18, column 6:\n"
        << t.capture();
    t.sendKeys("x");
    ASSERT_TRUE(t.waitForScreenText(6, 23, "EPSON RX80")) << "no menu:\n" << t.capture();
  }
  // What a terminal must look like once the program has ended.
  void expectTerminalGivenBack(gwtest::TmuxSession& t, const std::string& before) {
    EXPECT_FALSE(before.empty());
    EXPECT_EQ(t.sttyAfter(), before) << "terminal settings differ from before the run";
    EXPECT_FALSE(t.alternateScreen()) << "still on the alternate screen";
    EXPECT_TRUE(t.cursorVisible()) << "cursor left hidden";
    EXPECT_EQ(t.format("#{keypad_flag}#{keypad_cursor_flag}"), "00") << "keypad mode left on";
  }
};

TEST_F(MenuE2E, MenuShowsTheDefaultJobChangesAndExits) {
  gwtest::TmuxSession t({GW_BINARY, "--quiet", "--output", "out.prn"});
  const std::string before = t.sttyBefore();
  startToMenu(t);

  const struct {
    int row, column;
    std::string text;
  } menu[] = {
      {6, 7, "1] Printer?"},
      {6, 23, "EPSON RX80      "},
      {8, 7, "2] No. Of Columns?"},
      {8, 28, "TWO  (PICA)  "},
      {10, 7, "3] Right Justify?"},
      {10, 28, "YES"},
      {12, 7, "4] Print Title?"},
      {12, 28, "YES"},
      {14, 7, "5] Print Quality?"},
      {14, 28, "DRAFT"},
      {16, 7, "6] Paginate?"},
      {16, 28, "YES"},
      {18, 7, "7] Execute Program"},
      {20, 7, "8] Exit Program"},
      {22, 7, "* SELECT OPTIONS 1 - 6"},
      {23, 9, "BEFORE EXECUTING PROGRAM"},
      {2, 14, "Gridweaver IV"},
  };
  for (const auto& m : menu) {
    EXPECT_EQ(t.text(kScreenTop + m.row, kScreenLeft + m.column, static_cast<int>(m.text.size())),
              m.text)
        << "row " << m.row << ", column " << m.column;
  }
  // Character 205 as the double line, across the whole screen width only.
  std::string line;
  for (int i = 0; i < 40; ++i) line += "\u2550";
  EXPECT_EQ(t.text(kScreenTop + 1, kScreenLeft + 1, 40), line);
  EXPECT_EQ(t.text(kScreenTop + 1, kScreenLeft, 1), " ")
      << "the line starts at the screen's left edge";
  EXPECT_EQ(t.text(kScreenTop + 1, kScreenLeft + 41, 1), " ")
      << "the line ends at the screen's right edge";
  // The margin left of the screen is painted (in the border colour), not
  // left bare: its row starts with a colour, not with plain blanks.
  {
    const std::string painted = t.capture(true);
    std::size_t at = 0;
    for (int row = 1; row < kScreenTop + 1; ++row) at = painted.find('\n', at) + 1;
    EXPECT_EQ(painted.substr(at, 2), "\x1b[") << "margin of the screen's first row is not painted";
  }

  t.sendKeys("1");
  EXPECT_TRUE(t.waitForScreenText(6, 23, "GEMINI 10X")) << t.capture();
  t.sendKeys("2");
  EXPECT_TRUE(t.waitForScreenText(8, 28, "TWO (COND.)  ")) << t.capture();

  t.sendKeys("8");
  const auto status = t.waitForExit();
  ASSERT_TRUE(status.has_value()) << "did not end after 8:\n" << t.capture();
  EXPECT_EQ(*status, 0);
  expectTerminalGivenBack(t, before);
}

// A request to end (SIGTERM, SIGHUP) ends with 128 + the signal; a crash
// re-raises its signal once the terminal is restored.
TEST_F(MenuE2E, SignalsEndWithTheTerminalRestored) {
  for (int sig : {SIGTERM, SIGHUP, SIGSEGV}) {
    SCOPED_TRACE(std::string("signal ") + strsignal(sig));
    gwtest::TmuxSession t({GW_BINARY, "--quiet", "--output", "out.prn"});
    const std::string before = t.sttyBefore();
    startToMenu(t);
    t.signal(sig);
    const auto status = t.waitForExit();
    ASSERT_TRUE(status.has_value()) << "did not end:\n" << t.capture();
    EXPECT_EQ(*status, 128 + sig);
    expectTerminalGivenBack(t, before);
  }
}

TEST_F(MenuE2E, CtrlCEndsWithTheTerminalRestored) {
  gwtest::TmuxSession t({GW_BINARY, "--quiet", "--output", "out.prn"});
  const std::string before = t.sttyBefore();
  startToMenu(t);
  t.sendKey("C-c");
  const auto status = t.waitForExit();
  ASSERT_TRUE(status.has_value()) << "Ctrl-C did not end it:\n" << t.capture();
  EXPECT_EQ(*status, 128 + SIGINT);
  expectTerminalGivenBack(t, before);
}

// Stopping needs a job-control shell (a process group that is not orphaned),
// so the program runs under an interactive bash here.
TEST_F(MenuE2E, CtrlZSuspendsAndResumesRedrawn) {
  if (gwtest::runCommand("bash --version >/dev/null 2>&1").status != 0) GTEST_SKIP() << "no bash";
  gwtest::TmuxSession t({"bash", "--norc", "--noprofile", "-i"});
  ASSERT_TRUE(t.started());
  t.sendKeys(gwtest::shellQuote(GW_BINARY) + " --quiet --output out.prn");
  t.sendKey("Enter");
  startToMenu(t);
  t.sendKey("C-z");
  ASSERT_TRUE(t.waitForText("Stopped")) << t.capture();
  // While stopped, the terminal is the shell's again.
  EXPECT_FALSE(t.alternateScreen());
  EXPECT_TRUE(t.cursorVisible());
  EXPECT_EQ(t.format("#{keypad_flag}"), "0");
  t.sendKeys("fg");
  t.sendKey("Enter");
  EXPECT_TRUE(t.waitForScreenText(6, 7, "1] Printer?")) << "not redrawn:\n" << t.capture();
  EXPECT_TRUE(t.alternateScreen());
  EXPECT_EQ(t.format("#{keypad_flag}"), "1") << "keypad mode not taken again";
  // Flow control stays off after the resume: Ctrl-S is an ignored key at
  // the menu, not a stop of the output.
  t.sendKey("C-s");
  t.sendKeys("1");
  EXPECT_TRUE(t.waitForScreenText(6, 23, "GEMINI 10X")) << t.capture();
  t.sendKeys("8");
  // Once the terminal is given back, ask the shell for fg's status, which is
  // the program's.
  EXPECT_TRUE(t.waitUntil([&] { return !t.alternateScreen(); })) << t.capture();
  t.sendKeys("echo EXIT=$?");
  t.sendKey("Enter");
  EXPECT_TRUE(t.waitForText("EXIT=0")) << t.capture();
  EXPECT_TRUE(t.cursorVisible());
}

TEST_F(MenuE2E, SmallTerminalSaysSoAndGoesOnWhenEnlarged) {
  gwtest::TmuxSession::Options small;
  small.columns = 30;
  small.rows = 20;
  gwtest::TmuxSession t({GW_BINARY, "--quiet", "--output", "out.prn"}, small);
  ASSERT_TRUE(t.started());
  // The message may wrap: read the rows as one text.
  const auto joined = [&] {
    std::string all;
    for (auto row : t.rows()) {
      while (!row.empty() && row.back() == ' ') row.pop_back();
      if (!row.empty()) all += (all.empty() ? "" : " ") + row;
    }
    return all;
  };
  EXPECT_TRUE(t.waitUntil([&] {
    return joined() == "Gridweaver needs a terminal of at least 40 x 25; this one is 30 x 20.";
  })) << t.capture();
  t.resize(40, 25);
  EXPECT_TRUE(t.waitForTextAt(18, 6, "[Press Any Key To Continue]")) << t.capture();
  t.sendKeys("x");
  EXPECT_TRUE(t.waitForTextAt(6, 23, "EPSON RX80")) << t.capture();
  t.sendKeys("8");
  EXPECT_EQ(t.waitForExit().value_or(-1), 0);
}

// A terminal type without cursor addressing cannot show the screen: refused
// with the reason, before anything is drawn.
TEST_F(MenuE2E, TerminalThatCannotAddressTheCursorIsRefused) {
  gwtest::TmuxSession::Options dumb;
  dumb.environment = {"TERM=dumb", "LANG=C.UTF-8", "HOME=/tmp"};
  gwtest::TmuxSession t({GW_BINARY, "--quiet", "--output", "out.prn"}, dumb);
  const std::string before = t.sttyBefore();
  const auto status = t.waitForExit();
  ASSERT_TRUE(status.has_value()) << "still running:\n" << t.capture();
  EXPECT_EQ(*status, 1);
  EXPECT_NE(t.capture().find("cannot use the terminal type 'dumb'"), std::string::npos)
      << t.capture();
  EXPECT_EQ(t.sttyAfter(), before);
}

// The keypad is in application mode while the program runs: its 4 and 6 move
// the cursor in a field and are digits elsewhere. Keys without a use of their
// own (Ctrl-S with flow control off, F11, an accented letter) dismiss the
// screens that wait for any key.
TEST_F(MenuE2E, KeypadInAFieldAndAnyKeyWillDo) {
  gwtest::TmuxSession t({GW_BINARY, "--quiet", "--output", "out.prn"});
  const std::string before = t.sttyBefore();
  ASSERT_TRUE(t.started());
  const auto at = [&](int row, int column, const std::string& text) {
    return t.waitForScreenText(row, column, text);
  };
  ASSERT_TRUE(at(18, 6, "[Press Any Key To Continue]")) << t.capture();
  EXPECT_EQ(t.format("#{keypad_flag}"), "1") << "keypad not in application mode";
  t.sendKey("C-s");
  ASSERT_TRUE(at(6, 23, "EPSON RX80")) << "Ctrl-S did not leave the notice:\n" << t.capture();

  t.sendKey("KP4");  // no title
  ASSERT_TRUE(at(12, 28, "NO ")) << t.capture();
  t.sendKey("KP6");  // no page numbers
  ASSERT_TRUE(at(16, 28, "NO ")) << t.capture();

  // Each key waits for the field to show the one before it: a cursor key
  // handled before a typed key is stored keeps that key out.
  t.sendKeys("7");
  ASSERT_TRUE(at(10, 1, "Drive\\Path\\Filename?")) << t.capture();
  t.sendKeys("abc");
  ASSERT_TRUE(at(12, 1, ">abc")) << t.capture();
  t.sendKey("KP4");
  ASSERT_TRUE(at(12, 1, ">ab_")) << "keypad 4 is not Left:\n" << t.capture();
  t.sendKey("KP4");
  ASSERT_TRUE(at(12, 1, ">a_")) << t.capture();
  t.sendKeys("x");
  ASSERT_TRUE(at(12, 1, ">ax")) << t.capture();
  t.sendKey("KP6");
  ASSERT_TRUE(at(12, 1, ">axc_")) << "keypad 6 is not Right:\n" << t.capture();
  t.sendKeys("y");
  t.sendKey("KP7");  // the other keypad keys stay digits
  t.sendKey("Enter");
  ASSERT_TRUE(at(23, 8, "*PRESS ANY KEY TO ESCAPE*")) << t.capture();
  EXPECT_EQ(t.text(kScreenTop + 12, kScreenLeft + 1, 7), ">axcy7 ");
  t.sendKey("F11");
  ASSERT_TRUE(at(23, 9, "BEFORE EXECUTING PROGRAM")) << "F11 did not dismiss:\n" << t.capture();

  t.sendKeys("7");
  ASSERT_TRUE(at(12, 1, ">axcy7")) << t.capture();
  t.sendKey("Enter");
  ASSERT_TRUE(at(23, 8, "*PRESS ANY KEY TO ESCAPE*")) << t.capture();
  t.sendKeys("\u00e9");
  ASSERT_TRUE(at(23, 9, "BEFORE EXECUTING PROGRAM")) << "\u00e9 did not dismiss:\n" << t.capture();

  t.sendKeys("8");
  EXPECT_EQ(t.waitForExit().value_or(-1), 0) << t.capture();
  expectTerminalGivenBack(t, before);
}

TEST(InteractiveWithoutTerminal, SaysSoAndExitsOne) {
  const auto r = gwtest::runCommand(std::string("'") + GW_BINARY + "' </dev/null 2>&1");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("needs a terminal"), std::string::npos) << r.output;
}

}  // namespace
