/*
 * Exercises the print command at three levels. Option lists are parsed and applied to a Program,
 * whose settings are compared field by field with expected values; whole jobs are run at the menu,
 * in process and by the built binary, and must give the same bytes; the binary is then run against
 * bad input, odd destinations, closed descriptors and terminals to pin its messages, exit statuses
 * and side effects. In process the order is parse, applyPrintOptions, openInput, printOpenFile, so
 * the settings are in place before the first line is read. Tests that need files work in their own
 * ScratchDir. Exit status 1 marks a job that was refused or failed, 2 a wrong command line.
 */
#include "commands/printcommand.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/stat.h>

#include <CLI/CLI.hpp>
#include <filesystem>
#include <optional>

#include "app/binaryrun.hpp"
#include "core/program.hpp"
#include "editor/editrig.hpp"
#include "print/printjob.hpp"
#include "shell/mainloop.hpp"
#include "support/bounded.hpp"
#include "support/processgroup.hpp"

namespace {

using gwtest::runGridweaver;
using gwtest::ScratchDir;
using gwtest::showBytes;
namespace keys = gw::keys;

// The options as the command line would set them (FILE is left to the
// caller).
gw::PrintOptions parse(std::vector<std::string> args) {
  // The command writes its values into o while app.parse runs, so both objects live in this one
  // scope and o is copied out afterwards. A bad option makes CLI11 throw, which fails the calling
  // test instead of returning half-filled options.
  CLI::App app;
  gw::PrintOptions o;
  gw::addPrintCommand(app, o);
  // The subcommand name selects the print command and the dummy FILE satisfies its required
  // positional; without them the parse would end in an error before the options under test
  // counted.
  args.insert(args.begin(), {"print", "FILE"});
  std::reverse(args.begin(), args.end());  // CLI11 takes them last first
  app.parse(args);
  return o;
}

// Joins arguments with single spaces for failure messages. Nothing is quoted, so an empty argument
// shows up as a trailing blank: {"-t", ""} becomes "-t ".
std::string join(const std::vector<std::string>& args) {
  std::string s;
  for (const auto& a : args) s += (s.empty() ? "" : " ") + a;
  return s;
}

// Lines of the kinds that shape printing: words to justify, a "+" line kept
// as it is, a tab inside, a trailing control character and one above 127,
// empty and blank lines; CR LF and bare CR endings. 250 lines: more than a
// page in every format, so continuation headings and later page numbers
// show. Every line fits the narrowest column (28).
std::string sampleText() {
  // The bytes 0x01 and 0xe9 are written as escapes at the end of their literals, so no following
  // letter can be read as a further hex digit.
  const std::vector<std::string> kinds = {
      "The quick brown fox jumps",
      "+kept as it is, not widened",
      "a\ttab inside",
      "ends in a control\x01",
      "ends above 127 \xe9",
      "",
      "  ",
      "one",
      "two words",
      "several short words here ok",
  };
  std::string text;
  for (int n = 0; n < 250; ++n)
    text += kinds[static_cast<std::size_t>(n) % kinds.size()] + (n % 3 ? "\r\n" : "\r");
  return text;
}

// One option list and the state a Program must have after it is applied. The fields are filled by
// position in the table, so a new field has to be added at the same place in each row.
struct SettingsCase {
  std::vector<std::string> args;
  // In the expected keys the letter follows the printer (E, G or P) and the digit the layout: 2
  // for the default, 3 for condensed, 4 for three columns, 5 for four.
  std::string printerKey, pitchCodes, resetCodes, qualityCodes;
  // The margin plus the columns must fit the line: three columns of 28 with a margin of 4 take 88
  // of 96 characters, and two condensed ones of 60 with a margin of 5 take 125 of 136.
  int columnWidth, lineWidth, leftMargin, columnCount;
  bool rightJustify, printTitle, paginate;
  std::string title1, title2;
  // Print positions of the two title lines, 20 minus half the printed length. They are doubles
  // because odd lengths give halves: "HELLO" has 5 characters, so 20 - 2.5 = 17.5. Without any
  // title option both stay at 1.
  double tab1, tab2;
  // The page counter is kept one below the starting page: the default 1 expects 0, and "-s 12"
  // expects 11.
  int startPage, pageNumber;
};

// Reset bytes expected when bold is off. They also open the bold reset sequence below, and the
// failure test uses them after a form feed to recognise a finished page.
const std::string kDraft = "\x1b@";
// The E is written as \x45 because a hex escape takes as many hex digits as follow: "\x1bE" would
// be read as one oversized number, not as ESC and a letter. G and @ are not hex digits and can
// stand as they are.
const std::string kBold = "\x1b@\x1bG\x1b\x45";
// The bold codes without the leading reset, so kBold equals kDraft followed by this string.
const std::string kBoldQuality = "\x1bG\x1b\x45";

TEST(PrintOptions, SetTheJobAsTheMenuWould) {
  const std::vector<SettingsCase> cases = {
      {{}, "E2", "", kDraft, "", 34, 80, 4, 2, true, false, true, "", "", 1, 1, 1, 0},
      {{"--condensed"},
       "E3",
       "\x0f\x1b\x32",
       kDraft,
       "",
       60,
       136,
       5,
       2,
       true,
       false,
       true,
       "",
       "",
       1,
       1,
       1,
       0},
      {{"-c", "3", "--bold"},
       "E4",
       "\x1bM\x1b\x32",
       kBold,
       kBoldQuality,
       28,
       96,
       4,
       3,
       true,
       false,
       true,
       "",
       "",
       1,
       1,
       1,
       0},
      {{"-p", "gemini", "-c", "4"},
       "G5",
       "\x0f\x02",
       kDraft,
       "",
       28,
       136,
       5,
       4,
       true,
       false,
       true,
       "",
       "",
       1,
       1,
       1,
       0},
      {{"-p", "GEMINI", "--columns", "3"},
       "G4",
       "\x1b\x42\x02",
       kDraft,
       "",
       28,
       96,
       4,
       3,
       true,
       false,
       true,
       "",
       "",
       1,
       1,
       1,
       0},
      {{"--printer", "panasonic", "-c", "3"},
       "P4",
       std::string("\x1bP\0\x1b\x32", 5),
       kDraft,
       "",
       28,
       96,
       4,
       3,
       true,
       false,
       true,
       "",
       "",
       1,
       1,
       1,
       0},
      {{"-p", "panasonic", "--condensed"},
       "P3",
       "\x0f\x02",
       kDraft,
       "",
       60,
       136,
       5,
       2,
       true,
       false,
       true,
       "",
       "",
       1,
       1,
       1,
       0},
      {{"--no-justify"},
       "E2",
       "",
       kDraft,
       "",
       34,
       80,
       4,
       2,
       false,
       false,
       true,
       "",
       "",
       1,
       1,
       1,
       0},
      // A title: centred as the title entry centres it; trailing blanks dropped.
      {{"-t", "HELLO  ", "--title2", "WORLD!!"},
       "E2",
       "",
       kDraft,
       "",
       34,
       80,
       4,
       2,
       true,
       true,
       true,
       "HELLO",
       "WORLD!!",
       17.5,
       16.5,
       1,
       0},
      {{"--title2", " x"},
       "E2",
       "",
       kDraft,
       "",
       34,
       80,
       4,
       2,
       true,
       true,
       true,
       "",
       " x",
       20,
       19,
       1,
       0},
      {{"--title", ""}, "E2", "", kDraft, "", 34, 80, 4, 2, true, true, true, "", "", 20, 20, 1, 0},
      // Titles print as the body does, centred as printed; one that grows
      // past the 28 characters is cut to them.
      {{"-t", "Caf\u00e9 Z\u00fcrich", "--title2", "\u4e2d\u6587"},
       "E2",
       "",
       kDraft,
       "",
       34,
       80,
       4,
       2,
       true,
       true,
       true,
       "Cafe Zurich",
       "zhong wen",
       14.5,
       15.5,
       1,
       0},
      {{"--charset", "cp437", "-t", "Caf\u00e9"},
       "E2",
       "",
       kDraft,
       "",
       34,
       80,
       4,
       2,
       true,
       true,
       true,
       "Caf\x82",
       "",
       18,
       20,
       1,
       0},
      {{"-t", "\u4e2d\u6587\u4e2d\u6587\u4e2d\u6587\u4e2d\u6587\u4e2d\u6587"},
       "E2",
       "",
       kDraft,
       "",
       34,
       80,
       4,
       2,
       true,
       true,
       true,
       "zhong wen zhong wen zhong we",
       "",
       6,
       20,
       1,
       0},
      {{"-s", "12"}, "E2", "", kDraft, "", 34, 80, 4, 2, true, false, true, "", "", 1, 1, 12, 11},
      {{"--no-page-numbers"},
       "E2",
       "",
       kDraft,
       "",
       34,
       80,
       4,
       2,
       true,
       false,
       false,
       "",
       "",
       1,
       1,
       1,
       0},
  };
  for (const SettingsCase& c : cases) {
    SCOPED_TRACE("options: " + join(c.args));
    // A new rig for each row, so that settings, titles and page number start from their defaults
    // and no row depends on the one before it.
    gwtest::Rig rig;
    gw::Program& p = rig.program;
    gw::applyPrintOptions(p, parse(c.args));
    const gw::JobSettings& s = p.settings;
    EXPECT_EQ(s.printerKey(), c.printerKey);
    // The code strings are compared through showBytes on both sides, as they hold control bytes
    // and in one case a NUL.
    EXPECT_EQ(showBytes(s.pitchCodes()), showBytes(c.pitchCodes));
    EXPECT_EQ(showBytes(s.resetCodes()), showBytes(c.resetCodes));
    EXPECT_EQ(showBytes(s.qualityCodes()), showBytes(c.qualityCodes));
    EXPECT_EQ(s.geometry.columnWidth, c.columnWidth);
    EXPECT_EQ(s.geometry.lineWidth, c.lineWidth);
    EXPECT_EQ(s.geometry.leftMargin, c.leftMargin);
    EXPECT_EQ(s.geometry.columnCount, c.columnCount);
    EXPECT_EQ(s.rightJustify, c.rightJustify);
    EXPECT_EQ(s.printTitle, c.printTitle);
    EXPECT_EQ(s.paginate, c.paginate);
    EXPECT_EQ(p.state.titleLine1, c.title1);
    EXPECT_EQ(p.state.titleLine2, c.title2);
    EXPECT_EQ(p.state.titleTab1, c.tab1);
    EXPECT_EQ(p.state.titleTab2, c.tab2);
    EXPECT_EQ(s.startPage, c.startPage);
    EXPECT_EQ(p.state.pageNumber, c.pageNumber);
    for (int row = 1; row <= gw::ConsoleScreen::kRows; ++row)
      EXPECT_EQ(rig.screen.rowText(row), std::string(gw::ConsoleScreen::kColumns, ' '))
          << "the set-up draws nothing, row " << row;
    // Applying options only records settings. The printer object still has its column at 0 and its
    // width at 80, even for rows whose line width is 96 or 136.
    EXPECT_EQ(p.printer.printerColumn(), 0);
    EXPECT_EQ(p.printer.printerWidth(), 80);
  }
}

// The same job three ways: at the menu with keys, through the options on a
// Program in this process, and by the built binary into a file. The bytes
// must be the same.
struct SameJob {
  // Also used as the test's name suffix, so it must be unique in the table and made of letters,
  // digits or underscores, as GoogleTest requires.
  const char* name;
  std::vector<std::string> menuKeys;          // before "7"
  // An unset title1 means that the title entry does not appear and no keys are scripted for it. An
  // empty string is different: the entry appears and is answered with Enter alone.
  std::optional<std::string> title1, title2;  // typed at the title entry
  // Unset when page numbers are off, as the question is then not asked; an empty string presses
  // Enter and keeps the offered 1.
  std::optional<std::string> startTyped;      // typed over the starting page's "1"
  std::vector<std::string> args;
};
// Lets GoogleTest print a failing parameter by its name instead of dumping the bytes of the
// object.
std::ostream& operator<<(std::ostream& os, const SameJob& c) { return os << c.name; }

// Runs the job as a user would: the whole session is queued as keys first, then mainLoop consumes
// it and the rig's port collects the printer bytes. The keys must be queued in the order the
// prompts appear, since a missing or extra one would be taken as the answer to the next prompt.
std::string atTheMenu(const SameJob& c, const std::string& file) {
  gwtest::EditRig rig;
  gw::Program& p = rig.program;
  // Has to be queued before startUp, which waits for a key at its notice; the menu keys are added
  // only after that.
  rig.keys.press("x");  // the notice
  gw::startUp(p);
  rig.script(c.menuKeys);
  rig.script({"7"});
  if (c.title1) {
    rig.scriptText(*c.title1);
    rig.script({keys::enter});
    rig.scriptText(c.title2.value_or(""));
    // The "Y" after the second title confirms the title entry; it belongs to this branch because
    // without a title there is nothing to confirm.
    rig.script({keys::enter, "Y"});
  }
  if (c.startTyped) {
    rig.scriptText(*c.startTyped);
    rig.script({keys::enter});
  }
  rig.scriptText(file);
  // After the file is printed the menu returns, and "8" is the key that ends the loop.
  rig.script({keys::enter, "8"});
  EXPECT_EQ(gw::mainLoop(p), 0);
  // A leftover key would mean that a prompt the script expected never came up, so the session was
  // not the one described even if bytes were printed.
  EXPECT_TRUE(rig.keys.empty());
  return rig.port.bytes;
}

// Runs the same job without menu or binary: options first, then the input file, then the print
// itself. The file named in the options is only the placeholder from parse; the real one is opened
// here.
std::string inProcess(const SameJob& c, const std::string& file) {
  gwtest::Rig rig;
  gw::Program& p = rig.program;
  gw::applyPrintOptions(p, parse(c.args));
  EXPECT_TRUE(p.input.openInput(file));
  EXPECT_EQ(gw::printOpenFile(p), gw::JobEnd::completed);
  return rig.port.bytes;
}

class SameBytes : public ::testing::TestWithParam<SameJob> {};

TEST_P(SameBytes, AtTheMenuInProcessAndFromTheBinary) {
  const SameJob& c = GetParam();
  ScratchDir dir;
  const std::string file = dir / "in.txt";
  // Checked first because the menu run types this path into the prompt. A longer scratch path
  // would make that run fail for a reason that has nothing to do with the bytes.
  ASSERT_LE(file.size(), 28u) << "the file prompt holds 28 characters";
  gwtest::writeFile(file, sampleText());

  // The menu's output is the reference; the other two runs are each compared with it, so a
  // mismatch tells which route differs.
  const std::string menu = atTheMenu(c, file);
  const std::string direct = inProcess(c, file);
  std::vector<std::string> args = {"print", file, "-o", dir / "out.prn"};
  // The case's options go after the file and -o, and the list is the same one inProcess parses, so
  // the two routes cannot drift apart.
  args.insert(args.end(), c.args.begin(), c.args.end());
  const gwtest::RunResult run = runGridweaver(args, dir);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  const std::string binary = gwtest::readFile(dir / "out.prn");

  // Three empty or nearly empty outputs would also be equal; this makes sure that a real job was
  // compared.
  ASSERT_GT(menu.size(), 1000u);
  ASSERT_EQ(showBytes(direct), showBytes(menu)) << join(c.args);
  ASSERT_EQ(showBytes(binary), showBytes(menu)) << join(c.args);
}

// Each row pairs menu keys with the options that should mean the same. The menu starts with the
// title on and the command line with it off, so rows without a title press "4". Key "1" steps
// through the printers, once for gemini and twice for panasonic. Key "2" steps through the
// layouts, from two columns to condensed, three and then four, so four columns take three presses.
const std::vector<SameJob> kSameJobs = {
    {"TitleOffDefaults", {"4"}, {}, {}, std::string(""), {}},
    {"EmptyTitleAtTheMenu", {}, std::string(""), std::string(""), std::string(""), {"-t", ""}},
    {"GeminiFourColumnsBoldTitleFromTwelve",
     {"1", "2", "2", "2", "5"},
     std::string("HELLO"),
     std::string("WORLD!!"),
     std::string("12"),
     {"-p", "gemini", "-c", "4", "--bold", "-t", "HELLO", "--title2", "WORLD!!", "-s", "12"}},
    {"PanasonicCondensedNoJustifyNoNumbers",
     {"1", "1", "2", "3", "6"},
     std::string("NEWS"),
     std::string(""),
     {},
     {"-p", "panasonic", "--condensed", "--no-justify", "--no-page-numbers", "-t", "NEWS"}},
    {"ThreeColumnsFromFive", {"2", "2", "4"}, {}, {}, std::string("5"), {"-c", "3", "-s", "5"}},
};
INSTANTIATE_TEST_SUITE_P(PrintCommand, SameBytes, ::testing::ValuesIn(kSameJobs),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PrintCommand, StandardInputAndStandardOutput) {
  ScratchDir dir;
  const std::string file = dir / "in.txt";
  gwtest::writeFile(file, sampleText());
  const gwtest::RunResult fromFile = runGridweaver({"print", file}, dir);
  // The extra argument is the file connected to standard input, which "-" reads. This run carries
  // "-c 3" to show that options given after the "-" still take effect.
  const gwtest::RunResult fromStdin = runGridweaver({"print", "-", "-c", "3"}, dir, file);
  const gwtest::RunResult fromStdin2 = runGridweaver({"print", "-"}, dir, file);
  ASSERT_EQ(fromFile.status, 0) << fromFile.err;
  ASSERT_EQ(fromStdin.status, 0) << fromStdin.err;
  EXPECT_EQ(showBytes(fromStdin2.out), showBytes(fromFile.out));
  EXPECT_NE(fromStdin.out, fromFile.out) << "-c 3 must change the layout";
  // A job with no options at all, so inProcess prints with the defaults, as the plain binary run
  // does.
  SameJob defaults{"", {}, {}, {}, {}, {}};
  EXPECT_EQ(showBytes(fromFile.out), showBytes(inProcess(defaults, file)));
}

TEST(PrintCommand, OutputFileIsAppendedToJobAfterJob) {
  ScratchDir dir;
  const std::string file = dir / "in.txt";
  gwtest::writeFile(file, "one line\r");
  const std::string out = dir / "LPT1.prn";
  // The first run creates the file and the second must add to it. Comparing with once + once
  // checks both that nothing was truncated and that the second job is byte for byte the first.
  ASSERT_EQ(runGridweaver({"print", file, "-o", out}, dir).status, 0);
  const std::string once = gwtest::readFile(out);
  ASSERT_EQ(runGridweaver({"print", file, "-o", out}, dir).status, 0);
  EXPECT_EQ(gwtest::readFile(out), once + once);
}

// Counts the places where needle starts, moving on by one character after each hit, so overlapping
// matches would count separately.
std::size_t countOf(const std::string& hay, const std::string& needle) {
  std::size_t n = 0;
  for (std::size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1))
    ++n;
  return n;
}

// Printing a file into itself would grow it under the reader for as long as
// the job runs: refused before a byte is written, however the two are named.
TEST(PrintCommand, RefusesToPrintAFileIntoItself) {
  ScratchDir dir;
  const std::string file = dir / "same.txt";
  const std::string text = "a line\r";
  const std::string link = dir / "link.txt";
  // The link is made before its target exists, which a symbolic link allows; the loop writes the
  // target before each run.
  std::filesystem::create_symlink(file, link);
  struct Case {
    std::vector<std::string> args;
    std::string stdinPath;
    // When set, the child's standard output is the input file itself, opened as a shell's >> would
    // open it.
    bool stdoutAppendsToFile;
    std::string err;
  };
  const std::string refused = ": the input file is also the output (";
  const std::vector<Case> cases = {
      {{"print", file, "-o", file}, "/dev/null", false, file + refused + file + ")"},
      {{"print", file, "-o", link}, "/dev/null", false, file + refused + link + ")"},
      {{"print", "-", "-o", file}, file, false, "standard input" + refused + file + ")"},
      {{"print", file}, "/dev/null", true, file + refused + "standard output)"},
      {{"print", file, "-o", "/dev/stdout"}, "/dev/null", true, file + refused + "/dev/stdout)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(join(c.args));
    // Written afresh for each case, so that a case that did print into the file cannot make the
    // following ones fail as well.
    gwtest::writeFile(file, text);
    // Opened without O_TRUNC, since truncating would change the file before the program had a
    // chance to refuse. The value -1 leaves standard output to the runner.
    const int out = c.stdoutAppendsToFile ? ::open(file.c_str(), O_WRONLY | O_APPEND) : -1;
    const gwtest::RunResult r = runGridweaver(c.args, dir, c.stdinPath, out);
    if (out >= 0) ::close(out);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "gridweaver: " + c.err + "; nothing printed\n");
    // The message alone is not enough: the file must still hold exactly its original text.
    EXPECT_EQ(gwtest::readFile(file), text);
  }
}

// Started with a standard descriptor closed, the program takes its number
// first: otherwise the input file would take it and become "standard
// output". Written to, the descriptor still fails as the closed one did.
TEST(PrintCommand, ClosedStandardOutputIsNotHandedToTheInputFile) {
  ScratchDir dir;
  const std::string file = dir / "in.txt";
  const std::string text = "one line\r";
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string errHas;
  };
  // Both cases start with descriptor 1 closed. In the first, opening /dev/stdout succeeds on
  // whatever now has that number, so the run ends with 0 and the unchanged input shows that it was
  // not the input file. In the second, "-" writes to the descriptor directly and gets the error a
  // closed one gives.
  const std::vector<Case> cases = {
      // /dev/stdout opens whatever descriptor 1 is.
      {{"print", file, "-o", "/dev/stdout"}, 0, ""},
      {{"print", file, "-o", "-"}, 1, "Bad file descriptor"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(join(c.args));
    gwtest::writeFile(file, text);
    // The last argument lists the descriptors closed in the child; the ones before it are the
    // defaults, spelled out to reach it.
    const gwtest::RunResult r = runGridweaver(c.args, dir, "/dev/null", -1, GW_BINARY, {1});
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(gwtest::readFile(file), text) << "the input is left alone";
    if (c.errHas.empty()) {
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_NE(r.err.find(c.errHas), std::string::npos) << r.err;
    }
  }
}

TEST(PrintCommand, FailuresSayWhatAndWhereAndExitOne) {
  ScratchDir dir;
  const std::string good = dir / "good.txt";
  gwtest::writeFile(good, "short\r");
  // Line 150 is one character too long for the column of 34; the first page
  // (lines 1 to 106) is printed before it is met.
  std::string longAt150;
  for (int n = 1; n < 150; ++n) longAt150 += "line " + std::to_string(n) + "\r";
  longAt150 += std::string(35, 'x') + "\r" + "after\r";
  const std::string tooLong = dir / "notes.txt";
  gwtest::writeFile(tooLong, longAt150);
  // The long line is the second one, met before a page is complete, so the expected count is 0.
  // Its 29 characters would fit the default column of 34 and fail only with three columns, where a
  // column holds 28.
  const std::string narrow = dir / "narrow.txt";
  gwtest::writeFile(narrow, "fits\r" + std::string(29, 'y') + "\r");
  const std::string locked = dir / "locked.txt";
  gwtest::writeFile(locked, "x\r");
  ::chmod(locked.c_str(), 0);

  struct Case {
    std::vector<std::string> args;
    std::string err;
    std::size_t pagesPrinted;  // in out.prn
  };
  const std::string out = dir / "out.prn";
  // The messages are compared whole. Input errors name the file, and the line where there is one;
  // output errors name the destination as typed. A destination starting with "|" is a shell
  // command, whose failing exit status fails the job even if it read all the bytes. Writing to
  // /dev/full always fails with "no space", as that device is made to do.
  std::vector<Case> cases = {
      {{"print", dir / "none.txt", "-o", out},
       "gridweaver: " + (dir / "none.txt") + ": No such file or directory\n",
       0},
      {{"print", dir.path.string(), "-o", out},
       "gridweaver: " + dir.path.string() + ": Is a directory\n",
       0},
      {{"print", tooLong, "-o", out},
       "gridweaver: " + tooLong +
           ":150: line is 35 characters; a column holds 34"
           " (--wrap fills paragraphs, --long-lines fold or cut prints such lines)\n",
       1},
      {{"print", "-c", "3", narrow, "-o", out},
       "gridweaver: " + narrow +
           ":2: line is 29 characters; a column holds 28"
           " (--wrap fills paragraphs, --long-lines fold or cut prints such lines)\n",
       0},
      {{"print", good, "-o", "/dev/full"},
       "gridweaver: /dev/full: out of paper (No space left on device)\n",
       0},
      // A destination that plainly cannot be opened is refused before the
      // input is read.
      {{"print", good, "-o", dir / "no/out.prn"},
       "gridweaver: " + (dir / "no/out.prn") + ": the folder " + (dir / "no") +
           " does not exist; nothing printed\n",
       0},
      {{"print", good, "-o", dir.path.string()},
       "gridweaver: " + dir.path.string() +
           ": is a folder, not a file or a printer; nothing printed\n",
       0},
      {{"print", good, "-o", "|cat >/dev/null; exit 3"},
       "gridweaver: |cat >/dev/null; exit 3: I/O error (the command exited with status 3)\n",
       0},
      // Content, but the job was never read: nothing was printed.
      {{"print", good, "-o", "|true"},
       "gridweaver: |true: I/O error (the command exited before reading everything)\n",
       0},
  };
  if (::geteuid() != 0) {  // root reads and writes it anyway
    cases.push_back(
        {{"print", locked, "-o", out}, "gridweaver: " + locked + ": Permission denied\n", 0});
    cases.push_back(
        {{"print", good, "-o", locked},
         "gridweaver: " + locked + ": cannot be written (Permission denied); nothing printed\n",
         0});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(join(c.args));
    // Jobs append to an existing file, so pages left by an earlier case would be counted again in
    // this one.
    std::filesystem::remove(out);
    const gwtest::RunResult r = runGridweaver(c.args, dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
    // A finished page shows as a form feed followed directly by the reset bytes.
    EXPECT_EQ(countOf(gwtest::readFile(out), "\f\x1b@"), c.pagesPrinted);
  }
}

// A destination that cannot be opened is refused before a byte of the
// input is read: a FIFO that nobody writes to is never waited for.
TEST(PrintCommand, ADestinationThatCannotBeOpenedIsRefusedBeforeReading) {
  ScratchDir dir;
  const std::string fifo = dir / "silent.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& output : {dir / "no/out.prn", dir.path.string()}) {
    SCOPED_TRACE(output);
    // Opening a FIFO for reading blocks until someone opens it for writing, which nobody does
    // here. A program that read first would hang, so the run is limited to 20 seconds and a wrong
    // order becomes a failure instead of a stuck test.
    const auto r =
        gwtest::runBounded({GW_BINARY, "print", fifo, "-o", output}, std::chrono::seconds(20));
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("; nothing printed"), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "no")) << "nothing is made";
  }
  // A file not there yet is made, as always; --check opens no destination.
  const std::string good = dir / "good.txt";
  gwtest::writeFile(good, "short\r");
  EXPECT_EQ(runGridweaver({"print", good, "-o", dir / "new.prn"}, dir).status, 0);
  EXPECT_TRUE(std::filesystem::exists(dir / "new.prn"));
  // The folder "no" does not exist, which a real print would refuse; with --check the same command
  // line ends with 0.
  const auto check = runGridweaver({"print", "--check", good, "-o", dir / "no/out.prn"}, dir);
  EXPECT_EQ(check.status, 0) << check.err;
}

// A command that stops reading is given the time-out, then ended together
// with everything it started, not only its shell.
TEST(PrintCommand, ACommandThatStopsReadingIsEndedWithItsWholeGroup) {
  ScratchDir dir;
  std::string lines;
  // The job must be larger than a pipe can buffer. A short one would fit whole, the writes would
  // never wait, and the time-out would not be reached in writing.
  for (int n = 1; n <= 6000; ++n) lines += "line " + std::to_string(n) + "\r";
  const std::string file = dir / "big.txt";
  gwtest::writeFile(file, lines);
  const std::string pidFile = dir / "pid";
  // The shell writes its own process id through $$ and then never reads. The closing ":" makes
  // sleep not the last command, so the shell stays as its parent instead of being replaced by it,
  // and there are two processes to end.
  const gwtest::RunResult r = runGridweaver(
      {"print", file, "--printer-timeout", "1", "-o", "|echo $$ > '" + pidFile + "'; sleep 30; :"},
      dir);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("time-out"), std::string::npos) << r.err;
  // The shell's process id serves as the group id, which holds because the command is started as
  // the leader of its own group. A missing or empty file gives 0, which group calls take as the
  // caller's own group, so the check below stops the test there.
  const pid_t group = std::atoi(gwtest::readFile(pidFile).c_str());
  ASSERT_GT(group, 0);
  EXPECT_TRUE(gwtest::groupGoneSoon(group));
}

TEST(PrintCommand, WrongUseExitsTwo) {
  ScratchDir dir;
  const std::string file = dir / "in.txt";
  gwtest::writeFile(file, "x\r");
  struct Case {
    std::vector<std::string> args;
    std::string errHas;
  };
  // Covers values just outside the ranges (columns 1 and 5, start pages 0 and 100), options that
  // exclude each other, and bad title text. The title with an accented letter has 29 characters
  // but 30 bytes, and the message says 29: the limit counts characters. The lone byte \xe9 is 233
  // and is not valid UTF-8 by itself.
  const std::vector<Case> cases = {
      {{"print"}, "FILE is required"},
      {{"print", file, "--columns", "5"}, "--columns"},
      {{"print", file, "-c", "1"}, "--columns"},
      {{"print", file, "--start-page", "0"}, "--start-page"},
      {{"print", file, "-s", "100"}, "--start-page"},
      {{"print", file, "-s", "x"}, "--start-page"},
      {{"print", file, "-t", std::string(29, 'T')}, "at most 28 characters, not 29"},
      {{"print", file, "-t", std::string(14, 'T') + "\u00e9" + std::string(14, 'T')},
       "at most 28 characters, not 29"},
      {{"print", file, "--title2", "tab\there"}, "no control characters (found code 9)"},
      {{"print", file, "-t", "caf\xe9"}, "text in UTF-8 (found the byte 233)"},
      {{"print", file, "--condensed", "-c", "3"}, "--condensed: goes with 2 columns only"},
      {{"print", file, "-p", "hp"}, "--printer"},
      {{"print", file, "--printer-timeout", "0"}, "--printer-timeout"},
      {{"print", file, "--no-page-numbers", "-s", "3"}, "excludes"},
      {{"print", file, "--frobnicate"}, "frobnicate"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(join(c.args));
    const gwtest::RunResult r = runGridweaver(c.args, dir);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(c.errHas), std::string::npos) << r.err;
    // The usage check must come before any output, since here standard output is where the printer
    // bytes would go.
    EXPECT_EQ(r.out, "") << "no printer bytes on wrong use";
  }
  // Twenty-eight characters are allowed, and so are trailing blanks beyond.
  EXPECT_EQ(runGridweaver({"print", file, "-t", std::string(28, 'T') + "   ", "-o", dir / "o"}, dir)
                .status,
            0);
}

// What reached a terminal the test holds, without waiting.
std::string drain(int master) {
  ::fcntl(master, F_SETFL, O_NONBLOCK);
  std::string got;
  char buf[256];
  // The count is signed, so the -1 that read returns when nothing is waiting, or when the other
  // end is closed, ends the loop just as 0 does.
  for (ssize_t n; (n = ::read(master, buf, sizeof buf)) > 0;)
    got.append(buf, static_cast<std::size_t>(n));
  return got;
}

TEST(PrintCommand, RefusesToSendPrinterBytesToATerminal) {
  ScratchDir dir;
  const std::string file = dir / "in.txt";
  gwtest::writeFile(file, "x\r");
  int master = -1, slave = -1;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  // The slave end becomes the child's standard output, so the program sees a real terminal there
  // while the test keeps the master end to read what arrives.
  const gwtest::RunResult r = runGridweaver({"print", file}, dir, "/dev/null", slave);
  // With --preview the terminal still gets nothing, and the preview is made.
  const gwtest::RunResult preview =
      runGridweaver({"print", file, "--preview", dir / "job.pdf"}, dir, "/dev/null", slave);
  ::close(slave);
  // Read after both runs have ended, so a single non-blocking pass gets whatever either of them
  // wrote, and before the master is closed, which would discard it.
  const std::string onTerminal = drain(master);
  ::close(master);
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("standard output is a terminal"), std::string::npos) << r.err;
  // The message has to name the way out, the -o option, and not just the refusal.
  EXPECT_NE(r.err.find("-o"), std::string::npos) << r.err;
  EXPECT_EQ(preview.status, 0) << preview.err;
  EXPECT_EQ(gwtest::readFile(dir / "job.pdf").substr(0, 5), "%PDF-");
  EXPECT_EQ(showBytes(onTerminal), "");
}

TEST(PrintCommand, PreviewBesideTheRealOutput) {
  ScratchDir dir;
  const std::string file = dir / "in.txt";
  gwtest::writeFile(file, "x\r");
  // The reference run without a preview; the bytes on standard output must be the same when a
  // preview is made alongside.
  const gwtest::RunResult plain = runGridweaver({"print", file}, dir);
  const gwtest::RunResult both = runGridweaver({"print", file, "--preview", dir / "job.pdf"}, dir);
  ASSERT_EQ(both.status, 0) << both.err;
  EXPECT_EQ(showBytes(both.out), showBytes(plain.out))
      << "the preview takes nothing from the bytes";
  EXPECT_EQ(gwtest::readFile(dir / "job.pdf").substr(0, 5), "%PDF-");
}

// Whatever can be refused is refused before the first byte: the preview's
// name and folder, a preview that would overwrite an input or the printer's
// output, a destination that leads to a terminal whatever its name. The
// input stays as it was and the destination gets nothing.
TEST(PrintCommand, GuardsRefuseTheJobBeforeItsFirstByte) {
  ScratchDir dir;
  const std::string file = dir / "in.txt";
  const std::string text = "x\r";
  gwtest::writeFile(file, text);
  // The name passes the check on the preview's ending, so the refusal in that case can only come
  // from the preview being the same file as the input.
  gwtest::writeFile(dir / "notes.pdf", text);  // a text file, oddly named
  const std::string out = dir / "out.prn";
  int master = -1, slave = -1;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string errHas;
    // Empty where there is no such file to check, as with the terminal cases or the preview that
    // is the input, which exists from the start.
    std::string untouched;  // a file that must not come into being
    int stdoutFd = -1;
  };
  // A wrong ending is a wrong command line and gives 2; the others depend on files or terminals
  // and give 1. PNG previews are numbered by sheet, so job.png claims job-2.png too and the output
  // of that name is refused, although the file does not exist yet and the input is a single line.
  const std::vector<Case> cases = {
      {"a preview that is neither PDF nor PNG",
       {file, "-o", out, "--preview", dir / "out.svg"},
       2,
       "must end in .pdf or .png",
       dir / "out.svg"},
      {"a preview in a folder that does not exist",
       {file, "-o", out, "--preview", dir / "no/job.pdf"},
       1,
       "does not exist",
       ""},
      {"a preview that is the input",
       {dir / "notes.pdf", "-o", out, "--preview", dir / "notes.pdf"},
       1,
       "would overwrite the input",
       ""},
      {"a preview that is the output",
       {file, "-o", dir / "job.pdf", "--preview", dir / "job.pdf"},
       1,
       "would overwrite the printer's output",
       dir / "job.pdf"},
      {"a preview whose sheets include the output",
       {file, "-o", dir / "job-2.png", "--preview", dir / "job.png"},
       1,
       "would overwrite the printer's output",
       dir / "job-2.png"},
      {"a terminal named /dev/stdout", {file, "-o", "/dev/stdout"}, 1, "a terminal", "", slave},
      {"a terminal named /proc/self/fd/1",
       {file, "-o", "/proc/self/fd/1"},
       1,
       "a terminal",
       "",
       slave},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"print"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const gwtest::RunResult r = runGridweaver(args, dir, "/dev/null", c.stdoutFd);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.errHas), std::string::npos) << r.err;
    // The output is looked for after each case, including those that do not name it, and none may
    // have created it.
    EXPECT_FALSE(std::filesystem::exists(out)) << "printed before it was refused";
    if (!c.untouched.empty()) {
      EXPECT_FALSE(std::filesystem::exists(c.untouched));
    }
    // One case names this file as both input and preview, so its text shows whether the preview
    // was written over it.
    EXPECT_EQ(gwtest::readFile(dir / "notes.pdf"), text);
  }
  ::close(slave);
  const std::string onTerminal = drain(master);
  ::close(master);
  EXPECT_EQ(showBytes(onTerminal), "");
}

// The preview is drawn while the job is sent: its sheets are those of the
// bytes the printer took, page for page, and --pages leaves out of both the
// pages it leaves out.
TEST(PrintCommand, PreviewDrawsTheBytesSentPageForPage) {
  ScratchDir dir;
  const std::string file = dir / "in.txt";
  std::string text;
  // At 106 lines to a page, 1000 lines fill nine pages and part of a tenth, so pages 3 to 5 lie
  // well inside the job and leave pages out on both sides.
  for (int i = 0; i < 4; ++i) text += sampleText();  // 1000 lines: ten pages of two columns
  gwtest::writeFile(file, text);
  const gwtest::RunResult job = runGridweaver(
      {"print", file, "--pages", "3-5", "-o", dir / "job.prn", "--preview", dir / "job.png"}, dir);
  ASSERT_EQ(job.status, 0) << job.err;
  // Draws the reference from the bytes already sent, by the separate preview command. If the
  // preview made during the job had seen other bytes or other pages, its sheets would differ from
  // these.
  const gwtest::RunResult drawn =
      runGridweaver({"preview", dir / "job.prn", "-o", dir / "ref.png"}, dir);
  ASSERT_EQ(drawn.status, 0) << drawn.err;
  // Sheets are numbered from 1 within what was printed, so page 3 of the text is sheet 1, and
  // three pages give three sheets.
  for (const char* sheet : {"-1.png", "-2.png", "-3.png"}) {
    SCOPED_TRACE(sheet);
    const std::string mine = gwtest::readFile(dir / (std::string("job") + sheet));
    // Keeps the comparison below from passing on two empty strings.
    EXPECT_FALSE(mine.empty());
    // Compared inside EXPECT_TRUE so that a mismatch reports a plain failure and does not print
    // two whole PNG images.
    EXPECT_TRUE(mine == gwtest::readFile(dir / (std::string("ref") + sheet)));
  }
  // A fourth sheet would mean that the preview also drew a page that --pages left out.
  EXPECT_FALSE(std::filesystem::exists(dir / "job-4.png"));
}

}  // namespace
