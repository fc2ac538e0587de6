// The program installed with `cmake --install` into a private prefix: the
// files where a Debian system looks for them, the installed program finding
// its modules, man pages that groff reads without a warning, PPDs that
// cupstestppd passes, and the shell completion.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "app/binaryrun.hpp"
#include "support/bounded.hpp"
#include "support/loopback.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using gwtest::runBounded;

// Each test gets its own scratch directory with a fresh install in it, so a test may change or add
// files without touching another. SetUp installs from the build directory, which must be built
// already because `cmake --install` doesn't build, and at() turns a path below the prefix into a
// full one for the checks.
struct Installed : ::testing::Test {
  gwtest::ScratchDir dir;
  fs::path root;    // what / would be
  fs::path prefix;  // root/usr
  // DESTDIR is emptied for the install because CMake puts its value in front of the prefix; one
  // inherited from a packaging run would send the files elsewhere. If the install fails, the
  // ASSERT keeps the test's body from running.
  void SetUp() override {
    root = dir.path / "root";
    prefix = root / "usr";
    // Stripped, as make install installs.
    const auto r =
        runBounded({"cmake", "--install", GW_BUILD_DIR, "--prefix", prefix.string(), "--strip"},
                   60s, {"DESTDIR="});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    gwtest::writeFile(dir / "story.txt", "Installed and printing\r\nin two columns.\r\n");
  }
  // The argument must not start with a slash: joining an absolute path would drop the prefix and
  // name a file of the real system.
  std::string at(const std::string& relative) const { return (prefix / relative).string(); }
};

TEST_F(Installed, EveryFileIsWhereTheSystemLooksForIt) {
  const std::vector<std::string> files = {
      "bin/gridweaver",
      "lib/gridweaver/gridweaver-icu.so",
      "lib/gridweaver/gridweaver-net.so",
      "lib/gridweaver/gridweaver-preview.so",
      "lib/cups/filter/gridweaver-cups-filter",
      "share/cups/model/gridweaver/epson.ppd",
      "share/cups/model/gridweaver/gemini.ppd",
      "share/cups/model/gridweaver/panasonic.ppd",
      "share/man/man1/gridweaver.1.gz",
      "share/man/man1/gridweaver-print.1.gz",
      "share/man/man1/gridweaver-preview.1.gz",
      "share/man/man1/gridweaver-printers.1.gz",
      "share/bash-completion/completions/gridweaver",
      "share/doc/gridweaver/README.md",
      "share/doc/gridweaver/copyright",
      "share/doc/gridweaver/changelog.gz",
      "share/doc/gridweaver/NEWS.gz",
      "share/doc/gridweaver/docs/reading-text.md",
      "share/doc/gridweaver/docs/printers.md",
      "share/doc/gridweaver/docs/printer-app.md",
      "share/doc/gridweaver/docs/preview-page1.png",
      "share/doc/gridweaver/samples/article.txt",
      "share/doc/gridweaver-printer-app/copyright",
      "share/doc/gridweaver-printer-app/changelog.gz",
      "bin/gridweaver-printer-app",
      "lib/systemd/system/gridweaver-printer-app.service",
      "share/man/man1/gridweaver-printer-app.1.gz",
  };
  // EXPECT lets the loop go on, so one run names every file that is missing.
  for (const std::string& file : files) EXPECT_TRUE(fs::is_regular_file(at(file))) << file;
  // Being a regular file says nothing of the execute permission, which is asked for here.
  for (const std::string program :
       {"bin/gridweaver", "lib/cups/filter/gridweaver-cups-filter", "bin/gridweaver-printer-app"})
    EXPECT_EQ(::access(at(program).c_str(), X_OK), 0) << program;
  // The programs and modules without their symbols and debug information.
  if (runBounded({"file", "--version"}, 10s).status == 0)
    for (const std::string binary :
         {"bin/gridweaver", "lib/cups/filter/gridweaver-cups-filter", "bin/gridweaver-printer-app",
          "lib/gridweaver/gridweaver-icu.so"}) {
      // The comma and space matter: file writes ", not stripped" for a binary with its symbols,
      // and a search for "stripped" alone would find that too.
      const auto r = runBounded({"file", "-b", at(binary)}, 10s);
      EXPECT_NE(r.out.find(", stripped"), std::string::npos) << binary << ": " << r.out;
    }
  // The README's links into the guide lead to its installed copy.
  const std::string readme = gwtest::readFile(at("share/doc/gridweaver/README.md"));
  // Each match starts at "](", so pos + 2 is the start of the target, which ends before ")" or
  // "#". A link "](docs/printers.md#usb)" gives "docs/printers.md", without the anchor. Searching
  // on from pos + 1 keeps the loop from finding the same link again.
  for (std::size_t pos = readme.find("](docs/"); pos != std::string::npos;
       pos = readme.find("](docs/", pos + 1)) {
    const std::string target = readme.substr(pos + 2, readme.find_first_of(")#", pos) - pos - 2);
    EXPECT_TRUE(fs::is_regular_file(prefix / "share/doc/gridweaver" / target)) << target;
  }
  // The modules are in their own directory only.
  for (const auto& entry : fs::directory_iterator(prefix / "bin")) {
    const std::string name = entry.path().filename().string();
    // A list of the names allowed, so a new program in bin has to be added here as well as to the
    // files above.
    EXPECT_TRUE(name == "gridweaver" || name == "gridweaver-printer-app") << name;
  }
}

TEST_F(Installed, TheInstalledProgramPrintsAndDrawsWithItsModules) {
  const std::string program = at("bin/gridweaver");
  // The last argument names the program to run, here the installed one. The runs below read the
  // story and the job.prn that this one writes.
  const auto printed = gwtest::runGridweaver(
      {"print", dir / "story.txt", "-o", dir / "job.prn", "--preview", dir / "job.pdf"}, dir,
      "/dev/null", -1, program);
  ASSERT_EQ(printed.status, 0) << printed.err;
  // Without a program argument the helper runs its default one, whose output the installed program
  // must equal byte for byte, even though it drew a preview in the same run.
  const auto reference = gwtest::runGridweaver({"print", dir / "story.txt"}, dir);
  EXPECT_EQ(gwtest::readFile(dir / "job.prn"), reference.out);
  // A PDF file begins with these five characters, which is enough to show that the preview was
  // drawn as a PDF.
  EXPECT_EQ(gwtest::readFile(dir / "job.pdf").substr(0, 5), "%PDF-");

  const auto drawn = gwtest::runGridweaver({"preview", dir / "job.prn", "-o", dir / "again.png"},
                                           dir, "/dev/null", -1, program);
  EXPECT_EQ(drawn.status, 0) << drawn.err;
  // The page's number goes in before the extension, so "again.png" becomes "again-1.png" for the
  // first page.
  EXPECT_TRUE(fs::exists(dir / "again-1.png"));

  // The spooler module is found too: the job reaches the network and fails
  // there, not at loading.
  const int closed = gwtest::freeLoopbackPort();
  const auto refused = gwtest::runGridweaver(
      {"print", dir / "story.txt", "-o", "socket://127.0.0.1:" + std::to_string(closed)}, dir,
      "/dev/null", -1, program);
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("Connection refused"), std::string::npos) << refused.err;
}

TEST_F(Installed, ManPagesReadWithoutAWarningAndHaveTheirSections) {
  for (const std::string page : {"gridweaver", "gridweaver-print", "gridweaver-preview",
                                 "gridweaver-printers", "gridweaver-printer-app"}) {
    SCOPED_TRACE(page);
    // The pagers are set to cat so that man never waits for a key, and width and locale are fixed
    // so that the text doesn't depend on the caller's terminal.
    const auto r = runBounded({"man", "--warnings", "-l", at("share/man/man1/" + page + ".1.gz")},
                              30s, {"MANWIDTH=80", "MANPAGER=cat", "PAGER=cat", "LC_ALL=C.UTF-8"});
    EXPECT_EQ(r.status, 0);
    // Warnings go to the error output and need not change the exit status, so both are checked.
    EXPECT_EQ(r.err, "");
    // A heading has to fill a line of its own: with a newline on each side, "FILES" inside a
    // sentence or a longer heading doesn't count.
    for (const char* section : {"NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "EXIT STATUS",
                                "ENVIRONMENT", "FILES", "EXAMPLES", "SEE ALSO"})
      EXPECT_NE(r.out.find("\n" + std::string(section) + "\n"), std::string::npos) << section;
  }
}

TEST_F(Installed, ThePpdsPassCupstestppdWithTheFilterInstalled) {
  const std::string models = at("share/cups/model/gridweaver/");
  // -R makes cupstestppd look for the filter below root instead of in the running system. It takes
  // root and not prefix, since the directories searched start with usr themselves.
  const auto r = runBounded({"cupstestppd", "-W", "all", "-R", root.string(), models + "epson.ppd",
                             models + "gemini.ppd", models + "panasonic.ppd"},
                            30s);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  // "-W all" reports errors as warnings, which leave the exit status at 0, so the status alone
  // would not show them and the text is searched as well.
  EXPECT_EQ(r.out.find("WARN"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("FAIL"), std::string::npos) << r.out;
}

TEST_F(Installed, BashCompletesCommandsOptionsValuesAndQueues) {
  // lpstat -e as a CUPS client would answer it.
  fs::create_directories(dir.path / "bin");
  // Stands in for the real lpstat, so the queue names don't depend on the machine. It answers only
  // to -e; for other arguments it prints nothing and fails.
  gwtest::writeFile(dir / "bin/lpstat", "#!/bin/sh\n[ \"$1\" = -e ] && printf 'dot\\nepson\\n'\n");
  // A file just written has no execute permission, and the shell would pass over it in PATH.
  fs::permissions(dir / "bin/lpstat", fs::perms::owner_all);
  // These two give the file name cases something to find. Their names also matter to the cases
  // that expect nothing: "no" would complete to notes.txt if file names were offered there.
  gwtest::writeFile(dir / "notes.txt", "");
  gwtest::writeFile(dir / "job.pdf", "");

  struct Case {
    const char* line;  // after the program's name
    // The completions in their order, joined by single spaces; an empty string means that none are
    // offered.
    const char* replies;
  };
  const std::vector<Case> cases = {
      {" ", "print preview printers"},
      {" pr", "print preview printers"},
      {" pri", "print printers"},
      {" print --co", "--columns --condensed --copies"},
      {" print -p ", "epson gemini panasonic"},
      {" print --columns ", "2 3 4"},
      {" print -o cups:", "dot epson"},
      {" print -o cups:e", "epson"},
      {" print no", "notes.txt"},
      // A flag whose help names the options it excludes takes no value.
      {" print --no-page-numbers no", "notes.txt"},
      {" print -t ", ""},
      // Values the help lists as words, with the reading's options of every command.
      {" print --text ", "auto dos unix"},
      {" --charset ", "ascii cp437 national"},
      {" print --charset c", "cp437"},
      {" print --long-lines ", "auto fold cut stop"},
      {" --long-lines c", "cut"},
      // Encodings iconv knows, beside auto and raw.
      {" print --encoding ra", "raw"},
      {" print --encoding cp1252", "cp1252"},
      {" print --encoding CP1252", "CP1252"},
      // Installed hyphenation patterns (hyphen-en-us), never file names.
      {" print --wrap --language en-u", "en-us"},
      {" --wrap --language en-u", "en-us"},
      {" print --wrap --language no", ""},
      // Page lists are no file names either.
      {" print --pages no", ""},
      {" print --pages ", ""},
      {" preview --paper ", "letter a4"},
      {" preview -o j", "job.pdf"},
      {" printers --", "--help --server --version"},
  };
  // The completion is loaded once for all cases, and the cd makes relative file names complete
  // from the scratch directory.
  std::string script = "source " + at("share/bash-completion/completions/gridweaver") + "\ncd " +
                       dir.path.string() + "\n";
  for (const Case& c : cases) {
    // Does by hand what bash does on Tab: the line typed, the cursor at its end, then the
    // function. For " pri" the line is the program's path and " pri", and the reply "print
    // printers". The single quotes keep trailing blanks, which tell a new word from an unfinished
    // one, so a case must not contain a single quote. COMPREPLY isn't cleared between cases, so
    // replies left from the one before would show up.
    script += "COMP_LINE='" + at("bin/gridweaver") + c.line +
              "'; COMP_POINT=${#COMP_LINE}; _gridweaver; echo \"${COMPREPLY[*]}\"\n";
  }
  gwtest::writeFile(dir / "complete.sh", script);
  const char* path = std::getenv("PATH");
  // The scratch bin comes first in PATH so that its lpstat is found before the system's; the rest
  // is kept for the tools that the completion calls.
  const auto r = runBounded({"bash", "--norc", dir / "complete.sh"}, 60s,
                            {"PATH=" + dir / "bin" + ":" + (path ? path : "/usr/bin:/bin")});
  ASSERT_EQ(r.status, 0) << r.err;
  // A completion that writes errors would spoil the user's prompt, even with the right replies.
  EXPECT_EQ(r.err, "");
  std::istringstream lines(r.out);
  // The script prints one line for each case, an empty one when there are no replies, so reading
  // lines in the order of the cases pairs each with its own answer.
  for (const Case& c : cases) {
    std::string got;
    std::getline(lines, got);
    EXPECT_EQ(got, c.replies) << "completing \"gridweaver" << c.line << "\"";
  }
}

}  // namespace
