// The CUPS filter: CUPS's option text read as CUPS writes it, a queue's
// settings turned into the print command's words, the job's title fitted to
// the title lines, the PPDs and the filter's table offering the same
// settings, and the filter program printing what `gridweaver print` prints.
#include "commands/cupsfilter.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "app/binaryrun.hpp"
#include "commands/printcommand.hpp"
#include "support/bounded.hpp"

namespace {

namespace cf = gw::cupsfilter;
using Options = std::vector<std::pair<std::string, std::string>>;
using Words = std::vector<std::string>;

TEST(CupsOptions, ReadAsCupsWritesThem) {
  struct Case {
    const char* text;
    Options expected;
  };
  const std::vector<Case> cases = {
      {"", {}},
      {"Columns=3 Justify=False", {{"Columns", "3"}, {"Justify", "False"}}},
      {"  Columns=3\t\tQuality=Bold  ", {{"Columns", "3"}, {"Quality", "Bold"}}},
      {"job-name='My story' x=\"a b\"", {{"job-name", "My story"}, {"x", "a b"}}},
      {"a=one\\ two b='it\\'s'", {{"a", "one two"}, {"b", "it's"}}},
      {"landscape noJustify", {{"landscape", "true"}, {"Justify", "false"}}},
      {"media-col={media-size={x-dimension=1 y-dimension=2}} Columns=4",
       {{"media-col", "{media-size={x-dimension=1 y-dimension=2}}"}, {"Columns", "4"}}},
      {"empty= Columns=2", {{"empty", ""}, {"Columns", "2"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(cf::parseCupsOptions(c.text), c.expected);
  }
}

TEST(CupsOptions, APpdGivesItsDefaultsAndItsPrinter) {
  std::istringstream ppd(
      "*PPD-Adobe: \"4.3\"\r\n"
      "*GridweaverPrinter: \"gemini\"\r\n"
      "*DefaultColumns: 3\r\n"
      "*DefaultPageSize: Letter\r\n"
      "*OpenUI *Quality/Print quality: PickOne\r\n"
      "*DefaultQuality: Bold   \r\n"
      "*Quality Bold/Bold: \"\"\r\n");
  // Names come back in lower case and without Default, GridweaverPrinter becomes printer, and
  // values lose their quotes, trailing blanks and CR. The OpenUI and choice lines add no entry,
  // which the comparison of whole maps would show.
  const std::map<std::string, std::string> expected = {
      {"printer", "gemini"}, {"columns", "3"}, {"pagesize", "Letter"}, {"quality", "Bold"}};
  EXPECT_EQ(cf::ppdDefaults(ppd), expected);
}

// A stream of `line` over and over, without end, held in no memory.
class Endless : public std::streambuf {
 public:
  // The get area points straight into line_, so the text must be in the member before setg takes
  // its addresses. line must not be empty, or there would be no character to hand out.
  explicit Endless(std::string line) : line_(std::move(line)) {
    setg(line_.data(), line_.data(), line_.data() + line_.size());
  }

 protected:
  // The stream calls this once the get area is used up; pointing it back at the start makes the
  // line repeat without end. The first character is returned but not consumed, as underflow
  // requires.
  int_type underflow() override {
    setg(line_.data(), line_.data(), line_.data() + line_.size());
    return traits_type::to_int_type(line_[0]);
  }

 private:
  std::string line_;
};

// A file that is no PPD (no line ends, or no end at all, as /dev/zero) is
// read only as far as the bounds and gives no defaults; one within them is
// read whole.
TEST(CupsOptions, APpdIsReadWithinBoundsOnLineAndSize) {
  struct Case {
    const char* name;
    // An istream does not own its buffer, so a row that makes an Endless hands it out through the
    // reference for the loop to delete; the string stream rows leave it null.
    std::function<std::unique_ptr<std::istream>(std::streambuf*&)> open;
    bool refused;
  };
  // "*DefaultColumns: 3" is 18 characters, so the blanks bring the line to exactly kPpdLine. The
  // second row adds one more blank and passes the bound by one.
  std::string longest = "*DefaultColumns: 3" + std::string(cf::kPpdLine - 18, ' ');
  const std::vector<Case> cases = {
      {"a line as long as the bound",
       [&](std::streambuf*&) { return std::make_unique<std::istringstream>(longest + "\n"); },
       false},
      {"a line longer than the bound",
       [&](std::streambuf*&) { return std::make_unique<std::istringstream>(longest + " \n"); },
       true},
      {"zero bytes without end",
       [](std::streambuf*& buf) {
         // Built from a count because the literal "\0" would make an empty string.
         buf = new Endless(std::string(1, '\0'));
         return std::make_unique<std::istream>(buf);
       },
       true},
      {"short lines without end",
       [](std::streambuf*& buf) {
         buf = new Endless("*DefaultColumns: 3\n");
         return std::make_unique<std::istream>(buf);
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::streambuf* buf = nullptr;
    auto in = c.open(buf);
    std::string refused;
    const auto defaults = cf::ppdDefaults(*in, &refused);
    EXPECT_EQ(!refused.empty(), c.refused) << refused;
    if (c.refused) {
      EXPECT_TRUE(defaults.empty());
    } else {
      EXPECT_EQ(defaults.at("columns"), "3");
    }
    // The stream goes before the buffer it reads from. Deleting a null buf, as the string stream
    // rows leave it, does nothing.
    in.reset();
    delete buf;
  }
}

// Bytes that CUPS would read as a message of their own (a line end) or that
// a terminal would obey are written as escapes; the rest stays as it is.
TEST(CupsOptions, LogTextEscapesControlBytes) {
  // The escape row gives its length, 8, because its last byte is a NUL, at which a plain literal
  // would end. A backslash is doubled, so a real line end, shown as \n, stays distinct from a
  // backslash and an n in the text. UTF-8 bytes pass unchanged.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"City News", "City News"},
      {"Title\nPPD: *Foo", "Title\\nPPD: *Foo"},
      {"a\rb\tc", "a\\rb\\tc"},
      {std::string("\x1b]0;x\x07\x7f\0", 8), "\\x1b]0;x\\x07\\x7f\\x00"},
      {"C:\\jobs", "C:\\\\jobs"},
      {"caf\xc3\xa9", "caf\xc3\xa9"},
  };
  for (const auto& [text, shown] : cases) EXPECT_EQ(cf::logText(text), shown);
}

TEST(CupsOptions, ASettingTakesTheJobsValueThenTheQueuesThenItsOwn) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> defaults;
    Options job;
    Words words;
    std::size_t warnings = 0;
  };
  // A value that is refused yields a warning and no word, from the queue as from the job; options
  // that no setting claims yield neither. Some settings depend on another: FirstPage is dropped
  // when PageNumbers is off, and hyphenation gives --language only beside --wrap.
  const std::vector<Case> cases = {
      {"all defaults", {}, {}, {}},
      {"the queue's family and columns",
       {{"printer", "gemini"}, {"columns", "4"}},
       {},
       {"--printer", "gemini", "--columns", "4"}},
      {"the job over the queue", {{"columns", "4"}}, {{"Columns", "2Condensed"}}, {"--condensed"}},
      {"the last of a name counts", {}, {{"Columns", "3"}, {"Columns", "4"}}, {"--columns", "4"}},
      {"names and values in any case",
       {},
       {{"columns", "3"}, {"JUSTIFY", "false"}, {"quality", "bold"}},
       {"--columns", "3", "--no-justify", "--bold"}},
      {"yes and no for a Boolean", {}, {{"PageNumbers", "no"}}, {"--no-page-numbers"}},
      {"first page number", {}, {{"FirstPage", "9"}}, {"--start-page", "9"}},
      {"no first page without page numbers",
       {},
       {{"FirstPage", "9"}, {"PageNumbers", "False"}},
       {"--no-page-numbers"}},
      {"CUPS's own attributes pass by", {}, {{"job-uuid", "urn:x"}, {"number-up", "1"}}, {}},
      {"a value no setting has", {}, {{"Columns", "5"}}, {}, 1},
      {"a page number out of range", {}, {{"FirstPage", "150"}}, {}, 1},
      {"a bad default in the queue",
       {{"quality", "Fancy"}},
       {{"Columns", "3"}},
       {"--columns", "3"},
       1},
      {"the job's title", {}, {{"PrintTitle", "JobTitle"}}, {"--title", "CITY NEWS"}},
      {"lp -P's pages", {}, {{"page-ranges", "1,3,5-6"}}, {"--pages", "1,3,5-6"}},
      {"the last pages given",
       {},
       {{"page-ranges", "1"}, {"page-ranges", "2-3"}},
       {"--pages", "2-3"}},
      {"pages that are none", {}, {{"page-ranges", "3-1"}}, {}, 1},
      {"hyphenation goes with filled paragraphs",
       {{"hyphenation", "de"}},
       {{"Wrap", "True"}},
       {"--wrap", "--language", "de"}},
      {"no hyphenation without them", {{"hyphenation", "de"}}, {}, {}},
      {"long lines", {}, {{"LongLines", "Cut"}}, {"--long-lines", "cut"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const cf::PrintWords got =
        cf::printWords(c.defaults, c.job, "CITY NEWS", [](std::string_view) { return true; });
    EXPECT_EQ(got.words, c.words);
    EXPECT_EQ(got.warnings.size(), c.warnings);
  }
}

TEST(CupsOptions, AnOptionThePrintCommandLacksIsLeftOutWithAWarning) {
  auto withoutWrap = [](std::string_view flag) { return flag != "--wrap"; };
  const cf::PrintWords got =
      cf::printWords({}, {{"Wrap", "True"}, {"Columns", "3"}}, "", withoutWrap);
  EXPECT_EQ(got.words, (Words{"--columns", "3"}));
  ASSERT_EQ(got.warnings.size(), 1u);
  EXPECT_NE(got.warnings[0].find("--wrap"), std::string::npos) << got.warnings[0];
}

TEST(CupsOptions, TheJobsTitleFitsTheTitleLines) {
  struct Case {
    std::string title;
    std::string line1, line2;
  };
  // A line holds 28 characters. "The Daily Gridweaver: all" is 25, and " the" would make 29, so
  // the break falls before it. A word of 60 has no blank to break at: it is cut at 28 and 56 and
  // the last four are lost. Some literals are split because a hex escape would swallow a following
  // letter such as e or b.
  const std::vector<Case> cases = {
      {"story.txt", "story.txt", ""},
      {"  CITY   NEWS  ", "CITY NEWS", ""},
      {"Caf\xc3\xa9 cr\xc3\xa8me \xe2\x80\x9c"
       "br\xc3\xbbl\xc3\xa9"
       "e\xe2\x80\x9d",
       "Cafe creme \"brulee\"", ""},
      {"tab\tand\x1b"
       "escape",
       "tab and escape", ""},
      {"The Daily Gridweaver: all the news that fits", "The Daily Gridweaver: all",
       "the news that fits"},
      {std::string(60, 'x'), std::string(28, 'x'), std::string(28, 'x')},
      {"", "", ""},
      {"\u041d\u043e\u0432\u043e\u0441\u0442\u0438 \u4e2d\u6587", "Novosti zhong wen", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    const auto [line1, line2] = cf::fitTitle(c.title);
    EXPECT_EQ(line1, c.line1);
    EXPECT_EQ(line2, c.line2);
    EXPECT_LE(line1.size(), 28u);
    EXPECT_LE(line2.size(), 28u);
  }
  // A title cut to fit says so.
  auto all = [](std::string_view) { return true; };
  const std::string tooLong =
      "The Daily Gridweaver: all the news that fits, and some that does not";
  const auto cut = cf::printWords({}, {{"PrintTitle", "JobTitle"}}, tooLong, all);
  ASSERT_EQ(cut.warnings.size(), 1u);
  EXPECT_EQ(cut.warnings[0], "the job's title is longer than the two title lines; cut to fit");
  // No warning for a title that fits, nor, in the next check, for one that is too long but not
  // printed, since PrintTitle is not set.
  EXPECT_TRUE(cf::printWords({}, {{"PrintTitle", "JobTitle"}}, "Short", all).warnings.empty());
  EXPECT_TRUE(cf::printWords({}, {}, tooLong, all).warnings.empty()) << "no title asked for";
}

// The PPD's user options, each with its default and its values.
struct PpdOption {
  std::string defaultValue;
  std::set<std::string> values;
};

// Reads the PPD line by line. open holds the name of the option whose OpenUI block is being read
// and is empty outside one, so default and choice lines count only inside their own block. printer
// is set only if the family line is found.
std::map<std::string, PpdOption> ppdOptions(const std::string& text, std::string& printer) {
  std::map<std::string, PpdOption> options;
  std::istringstream in(text);
  std::string line, open;
  while (std::getline(in, line)) {
    if (line.rfind("*GridweaverPrinter: \"", 0) == 0) {
      // The prefix is 21 characters and the closing quote one more, hence size - 22: the value
      // epson makes a line of 27 and leaves 5.
      printer = line.substr(21, line.size() - 22);
    } else if (line.rfind("*OpenUI *", 0) == 0) {
      open = line.substr(9, line.find_first_of("/:") - 9);
      options[open];
    } else if (line.rfind("*CloseUI:", 0) == 0) {
      open.clear();
    } else if (!open.empty() && line.rfind("*Default" + open + ":", 0) == 0) {
      options[open].defaultValue = line.substr(open.size() + 10);
    } else if (!open.empty() && line.rfind("*" + open + " ", 0) == 0) {
      const std::size_t start = open.size() + 2;
      // Takes the choice up to its / or colon: "*Quality Bold/Bold" has start 9 and the / at 13,
      // so Bold. The blank in the test above keeps out keywords that only begin with the option's
      // name.
      options[open].values.insert(line.substr(start, line.find_first_of("/:") - start));
    }
  }
  return options;
}

// The PPD folder holds one PPD a printer row, named by the row's PPD
// choice, each naming its printer family as it always has.
TEST(CupsOptions, OnePpdAPrinterRowWithItsFamilysNames) {
  struct Case {
    const char* file;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {"epson.ppd",
       {"*PCFileName: \"GWEPSON.PPD\"", "*Manufacturer: \"Epson\"", "*Product: \"(RX-80)\"",
        "*ModelName: \"Epson RX-80 Gridweaver\"",
        "*NickName: \"Epson RX-80 family, newspaper columns (Gridweaver)\"",
        "*GridweaverPrinter: \"epson\""}},
      {"gemini.ppd",
       {"*PCFileName: \"GWGEMINI.PPD\"", "*Manufacturer: \"Star\"", "*Product: \"(Gemini 10X)\"",
        "*ShortNickName: \"Star Gemini 10X Gridweaver\"",
        "*NickName: \"Star Gemini 10X, newspaper columns (Gridweaver)\"",
        "*GridweaverPrinter: \"gemini\""}},
      {"panasonic.ppd",
       {"*PCFileName: \"GWPANASO.PPD\"", "*Manufacturer: \"Panasonic\"", "*Product: \"(KX-P10)\"",
        "*NickName: \"Panasonic KX-P10 family, newspaper columns (Gridweaver)\"",
        "*GridweaverPrinter: \"panasonic\""}},
  };
  std::set<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(GW_PPD_DIR))
    files.insert(entry.path().filename().string());
  std::set<std::string> rows;
  for (const gw::PrinterModelRow& row : gw::kPrinterModels)
    rows.insert(std::string(row.ppdChoice) + ".ppd");
  // Comparing sets catches both a file without a printer row and a row without its file.
  EXPECT_EQ(files, rows);
  ASSERT_EQ(cases.size(), gw::kPrinterModels.size()) << "a printer row without its case here";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string text = gwtest::readFile(std::string(GW_PPD_DIR) + "/" + c.file);
    for (const std::string& line : c.lines)
      EXPECT_NE(text.find("\n" + line + "\n"), std::string::npos) << line;
    EXPECT_EQ(text.find('@'), std::string::npos) << "a placeholder left";
  }
}

TEST(CupsOptions, EachPpdOffersTheFiltersSettings) {
  for (const gw::PrinterModelRow& row : gw::kPrinterModels) {
    const std::string family(row.ppdChoice);
    SCOPED_TRACE(family);
    const std::string text = gwtest::readFile(std::string(GW_PPD_DIR) + "/" + family + ".ppd");
    ASSERT_FALSE(text.empty());
    EXPECT_NE(text.find("*cupsFilter2: \"text/plain application/vnd.cups-raw 0 "
                        "gridweaver-cups-filter\""),
              std::string::npos);
    EXPECT_NE(text.find("*cupsManualCopies: True"), std::string::npos);
    std::string printer;
    std::map<std::string, PpdOption> ppd = ppdOptions(text, printer);
    EXPECT_EQ(printer, family);
    // These two are in the PPD but not among the filter's settings; left in, they would fail the
    // last loop, which wants each PPD option to be one the table offers.
    ppd.erase("PageSize");
    ppd.erase("PageRegion");

    std::set<std::string> offered;
    for (const cf::FilterOption& option : cf::filterOptions()) {
      if (option.name == "Printer") continue;  // the PPD's family, not a choice
      const std::string name(option.name);
      offered.insert(name);
      SCOPED_TRACE(name);
      // Checked before ppd[name] is used, because indexing a missing name would add an empty
      // entry.
      ASSERT_TRUE(ppd.count(name)) << "the PPD lacks the setting";
      EXPECT_EQ(ppd[name].defaultValue, option.defaultValue);
      std::set<std::string> values;
      for (const cf::FilterChoice& choice : option.choices) values.emplace(choice.value);
      // A setting without choices is a number from low to high, both included, and the PPD must
      // list each one. With choices the condition is false at once and the loop adds nothing.
      for (int n = option.low; option.choices.empty() && n <= option.high; ++n)
        values.insert(std::to_string(n));
      EXPECT_EQ(ppd[name].values, values);
    }
    for (const auto& [name, option] : ppd) EXPECT_TRUE(offered.count(name)) << name;
  }
}

TEST(CupsOptions, EveryWordOfTheTableIsThePrintCommands) {
  CLI::App app;
  gw::PrintOptions unused;
  CLI::App* print = gw::addPrintCommand(app, unused);
  for (const cf::FilterOption& option : cf::filterOptions()) {
    std::set<std::string> flags;
    if (!option.flag.empty()) flags.emplace(option.flag);
    // Choices may carry values beside flags, so only words that begin with -- are gathered; the
    // set checks a flag shared by several choices once.
    for (const cf::FilterChoice& choice : option.choices)
      for (std::string_view word : choice.words)
        if (word.substr(0, 2) == "--") flags.emplace(word);
    for (const std::string& flag : flags) {
      SCOPED_TRACE(std::string(option.name) + " " + flag);
      const bool known = print->get_option_no_throw(flag) != nullptr;
      EXPECT_TRUE(known);
    }
  }
}

// The filter program itself, as CUPS runs it, beside `gridweaver print`.
struct FilterRun : ::testing::Test {
  gwtest::ScratchDir dir;
  void SetUp() override {
    gwtest::writeFile(dir / "story.txt",
                      "Gridweaver sets a story\r\nin newspaper columns\r\nfor the printer.\r\n");
  }
  // Runs the print command once with the given words and repeats its output, so the filter's
  // copies must be that many byte-for-byte repeats. words is taken by value as it is added to.
  // EXPECT is used because gtest's ASSERT needs a function that returns void.
  std::string printBytes(Words words, int copies = 1) {
    words.insert(words.begin(), "print");
    words.push_back(dir / "story.txt");
    const auto r = gwtest::runGridweaver(words, dir);
    EXPECT_EQ(r.status, 0) << r.err;
    std::string all;
    for (int i = 0; i < copies; ++i) all += r.out;
    return all;
  }
  // args follow the order in which CUPS calls a filter: job, user, title, copies, options and, if
  // there is one, the file. The ppd is a name in GW_PPD_DIR, passed in the PPD variable as CUPS
  // does; when empty, none is passed.
  gwtest::BoundedResult filter(const Words& args, const std::string& ppd = "",
                               const std::string& stdinPath = "/dev/null") {
    Words argv = {GW_FILTER};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> env;
    if (!ppd.empty()) env.push_back("PPD=" + std::string(GW_PPD_DIR) + "/" + ppd);
    return gwtest::runBounded(argv, std::chrono::seconds(60), env, stdinPath);
  }
};

TEST_F(FilterRun, PrintsTheBytesOfThePrintCommandForTheSameSettings) {
  struct Case {
    const char* ppd;
    const char* options;
    const char* copies;
    Words words;
    int copiesPrinted;
  };
  const std::vector<Case> cases = {
      {"epson.ppd", "", "1", {}, 1},
      {"gemini.ppd",
       "Columns=3 PrintTitle=JobTitle",
       "1",
       {"-p", "gemini", "-c", "3", "-t", "CITY NEWS"},
       1},
      {"panasonic.ppd",
       "Columns=2Condensed Quality=Bold Justify=False FirstPage=9",
       "2",
       {"-p", "panasonic", "--condensed", "--bold", "--no-justify", "-s", "9"},
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.ppd) + " " + c.options);
    const auto fromFile =
        filter({"7", "reader", "CITY NEWS", c.copies, c.options, dir / "story.txt"}, c.ppd);
    EXPECT_EQ(fromFile.status, 0) << fromFile.err;
    const std::string expected = printBytes(c.words, c.copiesPrinted);
    EXPECT_EQ(fromFile.out, expected);
    // Without a file the job comes on standard input, each copy all the same.
    const auto fromStdin =
        filter({"7", "reader", "CITY NEWS", c.copies, c.options}, c.ppd, dir / "story.txt");
    EXPECT_EQ(fromStdin.status, 0) << fromStdin.err;
    EXPECT_EQ(fromStdin.out, expected);
  }
}

TEST_F(FilterRun, MessagesCarryCupsPrefixesAndNameTheJob) {
  // The second line is 40 characters, over the 34 that a column holds with the default settings,
  // which apply because Columns=5 is refused.
  gwtest::writeFile(dir / "long.txt", "short\r\n" + std::string(40, 'x') + "\r\n");
  const auto r =
      filter({"8", "reader", "Long lines", "1", "Columns=5", dir / "long.txt"}, "epson.ppd");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("WARNING: Columns=5 (the job) is not one of 2, 2Condensed, 3, 4"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("ERROR: \"Long lines\":2: line is 40 characters; a column holds 34"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find(dir / "long.txt"), std::string::npos) << r.err;
  // The page before the long line was not printed, as with the print command.
  EXPECT_EQ(r.out, gwtest::runGridweaver({"print", dir / "long.txt"}, dir).out);
}

// Each message keeps its level through CUPS, a warning is said once a job
// however many copies it has, and the hints name the queue's options.
TEST_F(FilterRun, MessagesKeepTheirLevelAndHintsNameTheQueuesOptions) {
  // Counts the lines that hold the text, not its occurrences: each comparison adds 0 or 1. A
  // warning said once per copy would give 2.
  auto linesOf = [](const std::string& err, const std::string& has) {
    int n = 0;
    std::istringstream lines(err);
    for (std::string line; std::getline(lines, line);) n += line.find(has) != std::string::npos;
    return n;
  };
  // A file as made today with a long line, and a CP1252 letter: folded and
  // read, with two warnings, once each for the two copies.
  gwtest::writeFile(dir / "modern.txt", "caf\xe9\n" + std::string(40, 'x') + "\n");
  // The byte E9 before a line end is not valid UTF-8, which brings the CP1252 warning, and the
  // line of x is the one folded.
  const auto folded = filter({"8", "reader", "Modern", "2", "", dir / "modern.txt"}, "epson.ppd");
  EXPECT_EQ(folded.status, 0) << folded.err;
  EXPECT_EQ(linesOf(folded.err,
                    "WARNING: \"Modern\": 1 line longer than a column of 34 "
                    "characters folded, the first on line 2"),
            1)
      << folded.err;
  EXPECT_EQ(linesOf(folded.err,
                    "WARNING: \"Modern\": not UTF-8; read as CP1252 (-o "
                    "Encoding=Latin1, CP437 or UTF-8 names the file's encoding, -o "
                    "Encoding=Raw sends its bytes as they are)"),
            1)
      << folded.err;
  EXPECT_EQ(linesOf(folded.err, "ERROR:"), 0) << folded.err;
  const std::string once = gwtest::runGridweaver({"print", dir / "modern.txt"}, dir).out;
  EXPECT_EQ(folded.out, once + once);

  // A DOS file's long line fails the job, and says what the queue offers.
  gwtest::writeFile(dir / "long.txt", "short\r\n" + std::string(40, 'x') + "\r\n");
  // CR LF line ends make this a DOS file, where an overlong line is an error and not folded. The
  // message must come once though two copies are asked for.
  const auto stopped = filter({"9", "reader", "Long", "2", "", dir / "long.txt"}, "epson.ppd");
  EXPECT_EQ(stopped.status, 1);
  EXPECT_EQ(linesOf(stopped.err,
                    "ERROR: \"Long\":2: line is 40 characters; a column holds 34 (-o Wrap=True "
                    "fills paragraphs, -o LongLines=Fold or -o LongLines=Cut prints such lines)"),
            1)
      << stopped.err;
  // The hint may speak only of -o options; any -- left would be a flag of the print command, which
  // is no use to someone printing through the queue.
  EXPECT_EQ(stopped.err.find("--"), std::string::npos) << stopped.err;

  // Pages that the job does not have, as lp -P asks for them.
  const auto pages =
      filter({"10", "reader", "Story", "1", "page-ranges=5-6", dir / "story.txt"}, "epson.ppd");
  EXPECT_EQ(pages.status, 1);
  EXPECT_EQ(linesOf(pages.err, "ERROR: -P 5-6: the job has pages 1 to 1 only"), 1) << pages.err;
}

TEST(CupsMessages, TheRelayKeepsLevelsAndSaysAWarningOnce) {
  EXPECT_EQ(cf::levelledLines(gw::MessageLevel::warning, "a: b"), "WARNING: a: b\n");
  EXPECT_EQ(cf::levelledLines(gw::MessageLevel::error, "one\ntwo\x1b"),
            "ERROR: one\nERROR: two\\033\n");
  // The relay puts the second argument in place of the first, so a spool path is shown as the
  // job's title. It also remembers warnings: the second identical one comes back empty, while a
  // repeated error is passed on.
  cf::MessageRelay relay("/var/spool/cups/d00001-001", "\"News\"");
  EXPECT_EQ(relay.line("WARNING: /var/spool/cups/d00001-001: folded"), "WARNING: \"News\": folded");
  EXPECT_EQ(relay.line("WARNING: /var/spool/cups/d00001-001: folded"), "");
  EXPECT_EQ(relay.line("INFO: 2 pages"), "INFO: 2 pages");
  EXPECT_EQ(relay.line("ERROR: x"), "ERROR: x");
  EXPECT_EQ(relay.line("ERROR: x"), "ERROR: x");
  // A line of no level (a library's, the parser's) is an error.
  EXPECT_EQ(relay.line("gridweaver: the parser says\tno"), "ERROR: the parser says\\tno");
}

// A title or a value with a line end in it cannot make a line CUPS would
// read as a control message ("PPD: ..."): every line of the filter's
// messages is one of its own.
TEST_F(FilterRun, TitlesAndValuesStayInsideTheirMessageLine) {
  gwtest::writeFile(dir / "long.txt", "short\r\n" + std::string(40, 'x') + "\r\n");
  // Both the title and the quoted Columns value hold a real line end followed by a PPD: line.
  // Written raw, either would start a line of its own without a level.
  const auto r = filter({"8", "reader", "Long\nPPD: *cupsFilter2: evil", "1",
                         "Columns='5\nPPD: *Hack: 1' PrintTitle=JobTitle", dir / "long.txt"},
                        "epson.ppd");
  EXPECT_EQ(r.status, 1);
  std::istringstream lines(r.err);
  // The count guards the loop: with no output at all it would check nothing and pass. At least two
  // lines are due, the warning about Columns and the long line's error.
  int count = 0;
  for (std::string line; std::getline(lines, line); ++count) {
    EXPECT_TRUE(line.rfind("ERROR: ", 0) == 0 || line.rfind("WARNING: ", 0) == 0 ||
                line.rfind("INFO: ", 0) == 0)
        << line;
  }
  EXPECT_GE(count, 2);
  EXPECT_NE(r.err.find("ERROR: \"Long\\nPPD: *cupsFilter2: evil\":2: line is 40"),
            std::string::npos)
      << r.err;
}

// PPD=/dev/zero: read no further than a PPD's bounds, with one warning; the
// job prints with the settings' defaults.
TEST_F(FilterRun, AFileThatIsNoPpdIsReadWithinBounds) {
  // Calls runBounded itself because filter would put GW_PPD_DIR before the name. /dev/zero has
  // neither a line end nor an end, and the 60 seconds are there for a filter that reads on.
  const auto r = gwtest::runBounded({GW_FILTER, "9", "reader", "Story", "1", "", dir / "story.txt"},
                                    std::chrono::seconds(60), {"PPD=/dev/zero"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("WARNING: the queue's PPD /dev/zero is no PPD"), std::string::npos) << r.err;
  EXPECT_EQ(r.out, printBytes({}));
}

TEST_F(FilterRun, ACancelledJobEndsTheFilterAndItsPrintJob) {
  // A job on standard input that never ends, as from a stalled client.
  const std::string fifo = dir / "job.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Opened for reading and writing, a FIFO does not block on Linux for want of the other end, and
  // as this descriptor also counts as a writer, the filter's read waits instead of seeing the end
  // of input.
  const int feed = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
  int errPipe[2];
  // Close-on-exec keeps the spare descriptors out of the filter; the copies that dup2 makes as 0
  // and 2 do not carry the flag.
  ASSERT_EQ(::pipe2(errPipe, O_CLOEXEC), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(feed, 0);
    ::dup2(errPipe[1], 2);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::execl(GW_FILTER, GW_FILTER, "9", "reader", "Endless", "1", "", nullptr);
    ::_exit(127);
  }
  ::close(errPipe[1]);
  // Everything the filter says until it ends, or until `limit` passes.
  std::string err;
  // Two uses: with a text, reads until err holds it; with an empty one, reads until the pipe ends.
  // The limit applies to each wait, so output that arrives starts it afresh. false means a
  // timeout, a failed poll or an end before the text came.
  auto readUntil = [&](const std::string& wanted, int limitMs) {
    char buf[512];
    pollfd p{errPipe[0], POLLIN, 0};
    while (wanted.empty() || err.find(wanted) == std::string::npos) {
      if (::poll(&p, 1, limitMs) <= 0) return false;
      const ssize_t n = ::read(errPipe[0], buf, sizeof buf);
      if (n <= 0) return wanted.empty();
      err.append(buf, static_cast<std::size_t>(n));
    }
    return true;
  };
  // The filter says what it prints once it is ready for CUPS's signal.
  EXPECT_TRUE(readUntil("INFO:", 30000)) << err;
  ::kill(pid, SIGTERM);
  // The pipe ends only when each process that holds its write end is gone, so a print job that
  // inherited the filter's standard error and ran on would be caught as well.
  const bool ended = readUntil("", 30000);
  // Without this the waitpid below would block for as long as the filter runs.
  if (!ended) ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::close(errPipe[0]);
  ::close(feed);
  // Asserted only after the child is reaped and the descriptors are closed, since a failed ASSERT
  // returns at once.
  ASSERT_TRUE(ended) << "the filter went on after SIGTERM\n" << err;
  // The filter must handle SIGTERM and exit with 1, not die of the signal; only an exit makes
  // WEXITSTATUS meaningful.
  ASSERT_TRUE(WIFEXITED(status)) << err;
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_NE(err.find("INFO: the job was cancelled"), std::string::npos) << err;
}

TEST_F(FilterRun, AWrongCallSaysHowCupsCallsIt) {
  const auto r = filter({"1", "reader"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Usage: gridweaver-cups-filter JOB USER TITLE COPIES OPTIONS [FILE]"),
            std::string::npos)
      << r.err;
  EXPECT_TRUE(r.out.empty());
}

}  // namespace
