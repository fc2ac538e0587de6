// The man pages are the reference for the options: each command's --help
// and its page name the same options, so neither can drift from the other.
// Beside them the guide: every link of README.md and docs/*.md leads to a
// file of the tree, and the README opens with the two set-up commands.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/binaryrun.hpp"
#include "support/bounded.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using Options = std::set<std::string>;

// One option word: -x or --long-name.
const std::regex& optionWord() {
  static const std::regex word(R"((?:^|[^\w-])(--?[A-Za-z0-9][\w-]*))");
  return word;
}

void addOptionWords(const std::string& text, Options& into) {
  for (std::sregex_iterator it(text.begin(), text.end(), optionWord()), end; it != end; ++it)
    into.insert((*it)[1].str());
}

// The options a --help lists: the lines of its option table begin with two
// blanks and the option's names (CLI11's "-o,--output TEXT", PAPPL's
// "-d PRINTER").
Options helpOptions(const std::string& help) {
  Options found;
  std::istringstream lines(help);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("  -", 0) != 0) continue;
    std::string names = line.substr(2, line.find(' ', 2) - 2);
    for (char& c : names)
      if (c == ',') c = ' ';
    addOptionWords(names, found);
  }
  return found;
}

// The options a man page describes: the tags of the paragraphs (.TP, and
// .TQ for a second tag) of its OPTIONS section, with roff's escapes taken
// out ("\-\-output", "\fR, \fP").
Options manOptions(const std::string& page) {
  Options found;
  std::istringstream lines(page);
  bool inOptions = false;
  bool tagNext = false;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(".SH", 0) == 0) {
      inOptions = line == ".SH OPTIONS" || line == ".SH \"OPTIONS\"";
      tagNext = false;
      continue;
    }
    if (!inOptions) continue;
    if (line.rfind(".TP", 0) == 0 || line.rfind(".TQ", 0) == 0) {
      tagNext = true;
      continue;
    }
    if (!tagNext) continue;
    tagNext = false;
    line = std::regex_replace(line, std::regex(R"(\\-)"), "-");
    line = std::regex_replace(line, std::regex(R"(\\f[BIRP]|\\f\(..|\\\*\(..|\\&)"), " ");
    addOptionWords(line, found);
  }
  return found;
}

std::string join(const Options& options) {
  std::string text;
  for (const auto& o : options) text += (text.empty() ? "" : " ") + o;
  return text;
}

struct CommandPage {
  const char* name;
  std::vector<std::string> argv;  // --help is added
  const char* page;               // in dist/man
};

void PrintTo(const CommandPage& c, std::ostream* os) { *os << c.page; }

class ManPageOptions : public ::testing::TestWithParam<CommandPage> {};

TEST_P(ManPageOptions, NameWhatHelpNames) {
  const CommandPage& c = GetParam();
  std::vector<std::string> argv = c.argv;
  argv.push_back("--help");
  const auto help = gwtest::runBounded(argv, 30s);
  ASSERT_EQ(help.status, 0) << help.err;
  const Options listed = helpOptions(help.out);
  ASSERT_GE(listed.size(), 2u) << "no option table in:\n" << help.out;
  const fs::path page = fs::path(GW_SOURCE_DIR) / "dist/man" / c.page;
  const Options described = manOptions(gwtest::readFile(page));

  Options notDescribed, notListed;
  for (const auto& o : listed)
    if (!described.count(o)) notDescribed.insert(o);
  for (const auto& o : described)
    if (!listed.count(o)) notListed.insert(o);
  EXPECT_TRUE(notDescribed.empty())
      << c.page
      << " lacks a paragraph (.TP in OPTIONS) for what --help lists: " << join(notDescribed);
  EXPECT_TRUE(notListed.empty()) << c.page << " describes what " << c.name
                                 << " --help does not list: " << join(notListed);
}

INSTANTIATE_TEST_SUITE_P(
    EveryCommand, ManPageOptions,
    ::testing::Values(CommandPage{"gridweaver", {GW_BINARY}, "gridweaver.1"},
                      CommandPage{"print", {GW_BINARY, "print"}, "gridweaver-print.1"},
                      CommandPage{"preview", {GW_BINARY, "preview"}, "gridweaver-preview.1"},
                      CommandPage{"printers", {GW_BINARY, "printers"}, "gridweaver-printers.1"},
                      CommandPage{"printer_app", {GW_PRINTER_APP}, "gridweaver-printer-app.1"}),
    [](const auto& info) { return std::string(info.param.name); });

// The reading of both sides, on text of each form.
TEST(ManPageOptions, ReadHelpTablesAndRoffTags) {
  EXPECT_EQ(helpOptions("Options:\n"
                        "  -h,--help                   Print this help\n"
                        "  -p,--printer TEXT:{epson,gemini}=epson\n"
                        "                              Printer model -x\n"
                        "  --no-page-numbers Excludes: --start-page\n"
                        "  -d PRINTER       Specify printer.\n"
                        "Usage: x --wrap\n"),
            (Options{"-h", "--help", "-p", "--printer", "--no-page-numbers", "-d"}));
  EXPECT_EQ(manOptions(".SH SYNOPSIS\n.TP\n.B \\-\\-not\\-an\\-option\n"
                       ".SH OPTIONS\n.TP\n.BI \\-o \" DEST\" \"\\fR, \\fP\\-\\-output \" DEST\n"
                       "Where \\-\\-text goes.\n"
                       ".TP\n.BI \\-t \" TEXT\"\n.TQ\n.BI \\-\\-title2 \" TEXT\"\n"
                       ".TP\n.BR \\-\\-text \" \" auto | dos\n"
                       ".SH SEE ALSO\n.TP\n.B \\-\\-later\n"),
            (Options{"-o", "--output", "-t", "--title2", "--text"}));
}

// Every relative link of the README and the guide leads to a file of the
// tree, so a page moved or renamed does not leave a dead link behind.
TEST(Guide, LinksLeadToFilesOfTheTree) {
  const fs::path source(GW_SOURCE_DIR);
  std::vector<fs::path> pages = {source / "README.md"};
  for (const auto& entry : fs::directory_iterator(source / "docs"))
    if (entry.path().extension() == ".md") pages.push_back(entry.path());
  ASSERT_GE(pages.size(), 4u);
  const std::regex link(R"(\]\(([^)#\s]+)(#[^)\s]*)?\))");
  for (const auto& page : pages) {
    const std::string text = gwtest::readFile(page);
    for (std::sregex_iterator it(text.begin(), text.end(), link), end; it != end; ++it) {
      const std::string target = (*it)[1].str();
      if (target.find("://") != std::string::npos || target.rfind("mailto:", 0) == 0) continue;
      EXPECT_TRUE(fs::exists(page.parent_path() / target))
          << page.filename() << " links to " << target << ", which is not there";
    }
  }
}

// CI and newcomers run the README's first two commands: make run, make test.
TEST(Guide, ReadmeBeginsWithTheSetUpCommands) {
  const std::string readme = gwtest::readFile(fs::path(GW_SOURCE_DIR) / "README.md");
  const std::regex command(R"(\n(make \w+))");
  std::vector<std::string> first;
  for (std::sregex_iterator it(readme.begin(), readme.end(), command), end;
       it != end && first.size() < 2; ++it)
    first.push_back((*it)[1].str());
  EXPECT_EQ(first, (std::vector<std::string>{"make run", "make test"}));
}

}  // namespace
