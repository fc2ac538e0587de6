// What every command shares: --version, the check of --output, one style of
// message with names never sent raw to the terminal, and a quiet end when
// the reader of standard output goes away.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "app/binaryrun.hpp"
#include "support/rig.hpp"

namespace {

using gwtest::runGridweaver;
using gwtest::ScratchDir;
using gwtest::showBytes;

// The separator goes in only once s holds text, so the trace has no leading space. Each argument
// passes through showBytes, as some tables here hold ESC and BEL bytes that would act on the
// terminal showing a failure.
std::string join(const std::vector<std::string>& args) {
  std::string s;
  for (const auto& a : args) s += (s.empty() ? "" : " ") + showBytes(a);
  return s;
}

TEST(CommandLine, VersionQuietAndDestinationsThatNameNothing) {
  ScratchDir dir;
  const std::string file = dir / "in.txt";
  gwtest::writeFile(file, "one line\r");
  const std::string version = std::string("gridweaver ") + GW_VERSION + "\n";
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;     // exactly, when the status is 0
    std::string errHas;  // with status 2
  };
  const std::vector<Case> cases = {
      {{"--version"}, 0, version, ""},
      {{"print", "--version"}, 0, version, ""},
      {{"preview", "--version"}, 0, version, ""},
      {{"printers", "--version"}, 0, version, ""},
      {{"print", "-q", file, "-o", dir / "out.prn"}, 0, "", ""},
      {{"print", file, "-o", ""}, 2, "", "--output: an empty text names no printer"},
      {{"print", file, "-o", "cups:"}, 2, "", "--output: no printer named after cups:"},
      {{"print", file, "-o", "SOCKET://"}, 2, "", "no printer named after socket://"},
      {{"print", file, "-o", "ipp://"}, 2, "", "no printer named after ipp://"},
      {{"print", file, "-o", "| "}, 2, "", "--output: no command after the |"},
      {{"print", file, "--preview", "-"}, 2, "", "--preview: the preview needs a file name"},
      {{"-o", ""}, 2, "", "--output: an empty text names no printer"},
      {{"-o", "cups:"}, 2, "", "--output: no printer named after cups:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(join(c.args));
    const gwtest::RunResult r = runGridweaver(c.args, dir);
    EXPECT_EQ(r.status, c.status) << r.err;
    if (c.status == 0) {
      EXPECT_EQ(r.out, c.out);
    }
    // Rows with status 0 leave errHas empty, and an empty text is found at position 0, so this
    // line decides only for the status 2 rows.
    EXPECT_NE(r.err.find(c.errHas), std::string::npos) << r.err;
  }
  // The -q row wrote this file inside the loop. readFile gives an empty text for a file it cannot
  // open, so a missing file fails here as an empty one does.
  EXPECT_FALSE(gwtest::readFile(dir / "out.prn").empty()) << "-q still prints";
}

// A mistake in one command's options is answered with that command's usage,
// not with every command's.
TEST(CommandLine, AWrongOptionShowsThatCommandsUsage) {
  ScratchDir dir;
  const std::string file = dir / "in.txt";
  gwtest::writeFile(file, "one line\r");
  struct Case {
    std::vector<std::string> args;
    std::string usage;  // the first line of the usage
    std::string help;   // where to read on
  };
  const std::vector<Case> cases = {
      {{"print", file, "--bogus"}, "usage: gridweaver print [", "'gridweaver print --help'"},
      {{"print", file, "-c", "5"}, "usage: gridweaver print [", "'gridweaver print --help'"},
      {{"print"}, "usage: gridweaver print [", "'gridweaver print --help'"},
      {{"preview", file, "--dpi", "5", "-o", dir / "x.pdf"},
       "usage: gridweaver preview [",
       "'gridweaver preview --help'"},
      {{"printers", "--bogus"}, "usage: gridweaver printers [", "'gridweaver printers --help'"},
      {{"--bogus"}, "usage: gridweaver [--output DEST]", "'gridweaver --help'"},
  };
  const std::vector<std::string> commands = {"print", "preview", "printers"};
  for (const Case& c : cases) {
    SCOPED_TRACE(join(c.args));
    const gwtest::RunResult r = runGridweaver(c.args, dir);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err.rfind("gridweaver: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(c.usage), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.help), std::string::npos) << r.err;
    for (const std::string& other : commands) {
      // The command's own usage is skipped. The blank after the name matters: "gridweaver printers
      // [" does not contain "gridweaver print ", so the printers row still checks that print's
      // usage is absent. The row without a command matches none of the names, and all three are
      // looked for.
      if (c.usage.find("gridweaver " + other + " ") != std::string::npos) continue;
      EXPECT_EQ(r.err.find("gridweaver " + other + " ["), std::string::npos)
          << other << "'s usage is no help here:\n"
          << r.err;
    }
  }
}

// Every line a command writes on standard error is "gridweaver: ..." and
// holds no byte that a terminal would obey.
void expectOneSafeStyle(const std::string& err) {
  // Goes line by line. A final line end leaves at equal to the size, so no empty line is checked
  // after it; an empty line in the middle is checked, and fails the prefix.
  std::size_t at = 0;
  while (at < err.size()) {
    const std::size_t end = err.find('\n', at);
    const std::string line = err.substr(at, end == std::string::npos ? end : end - at);
    // Usage text is excused from the prefix only; the byte check below covers it as well.
    const bool usageText =
        line.rfind("usage:", 0) == 0 || line.rfind("  ", 0) == 0 || line.rfind("Run ", 0) == 0;
    if (!usageText) {
      EXPECT_EQ(line.rfind("gridweaver: ", 0), 0u) << line;
    }
    // The loop variable is unsigned because a plain char may be signed: UTF-8 bytes from 0x80 up
    // would then be negative and fail c >= 32. A tab, 9, is refused like any other control byte.
    for (unsigned char c : line) EXPECT_TRUE(c >= 32 && c != 127) << showBytes(line);
    at = end == std::string::npos ? err.size() : end + 1;
  }
}

TEST(CommandLine, NamesWithControlBytesAreQuotedInEveryMessage) {
  ScratchDir dir;
  const std::string file = dir / "in.txt";
  gwtest::writeFile(file, "one line\r");
  gwtest::writeFile(dir / "job.prn", "Hello\x0c");
  // ESC ] 0 ; text BEL is the sequence by which a terminal sets its window title, so a raw copy of
  // this name would show its effect.
  const std::string title = "no\x1b]0;PWNED\a";
  // The shell's $'...' form of the same name: the doubled backslashes make the expected text hold
  // the four characters \033 and the two characters \a, not the bytes themselves.
  const std::string shownTitle = "$'no\\033]0;PWNED\\a'";
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string errHas;
  };
  // The name shown in full, quoted, wherever it holds the title.
  const std::vector<Case> cases = {
      {{"print", title}, 1, "gridweaver: " + shownTitle + ": No such file or directory\n"},
      {{"preview", title, "-o", dir / "x.pdf"},
       1,
       "gridweaver: " + shownTitle + ": No such file or directory\n"},
      {{"print", file, "-o", dir / (title + "/out.prn")},
       1,
       "$'" + dir.path.string() + "/no\\033]0;PWNED\\a/out.prn': the folder $'" +
           dir.path.string() + "/no\\033]0;PWNED\\a' does not exist; nothing printed"},
      {{"preview", dir / "job.prn", "-o", dir / (title + "/x.pdf")},
       1,
       "$'" + dir.path.string() +
           "/no\\033]0;PWNED\\a/x.pdf': cannot write (No such file or "
           "directory)"},
      {{"print", "--\x1b[2J", file}, 2, "--\\033[2J"},
      // The preview speaks as the print command does.
      {{"preview", dir / "nothing.prn", "-o", dir / "x.pdf"},
       1,
       "gridweaver: " + (dir / "nothing.prn") + ": No such file or directory\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(join(c.args));
    const gwtest::RunResult r = runGridweaver(c.args, dir);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.errHas), std::string::npos) << showBytes(r.err);
    expectOneSafeStyle(r.err);
  }
}

TEST(CommandLine, AClosedStandardOutputEndsQuietly) {
  ScratchDir dir;
  std::string text;
  for (int n = 0; n < 3000; ++n) text += "line " + std::to_string(n) + " of the text\r\n";
  gwtest::writeFile(dir / "big.txt", text);
  gwtest::writeFile(dir / "job.prn", "Hello\x0cWorld\x0c");
  for (const std::vector<std::string>& args : {std::vector<std::string>{"print", dir / "big.txt"},
                                               {"preview", dir / "job.prn", "-o", "-"}}) {
    SCOPED_TRACE(join(args));
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ::close(fds[0]);  // the reader is gone before the first byte
    const gwtest::RunResult r = runGridweaver(args, dir, "/dev/null", fds[1]);
    ::close(fds[1]);
    // With no reader, a write to the pipe raises SIGPIPE, number 13, and 128 + 13 = 141.
    // runGridweaver reports a death by signal and an exit with that number alike, so either
    // passes.
    EXPECT_EQ(r.status, 141);
    EXPECT_EQ(r.err, "");
  }
}

}  // namespace
