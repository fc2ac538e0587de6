// Every value of every choice comes into a job by four doors: the menu's
// keys, the print command's words, a CUPS queue's PPD options (turned into
// those words by the filter) and the names a printer application gets over
// IPP. Whichever door a job comes in by, the printer receives the same bytes.
#include <gtest/gtest.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "commands/cupsfilter.hpp"
#include "commands/printcommand.hpp"
#include "core/readingchoices.hpp"
#include "core/settingstables.hpp"
#include "dialogs/titleentry.hpp"
#include "print/jobrun.hpp"
#include "print/pipeline_rig.hpp"
#include "printerapp/printerapp_text.hpp"
#include "shell/options.hpp"
#include "support/bothroads.hpp"

namespace {

namespace cf = gw::cupsfilter;
using gwtest::showBytes;

struct Choices {
  gw::PrinterModel printer;
  gw::ColumnFormat format;
  gw::PrintQuality quality;
  bool justify;
  bool pages;
  bool title;
};

std::string describe(const Choices& c) {
  return std::string(gw::rowOf(c.printer).word) + " " +
         std::string(gw::rowOf(c.format).ippKeyword) + " " +
         std::string(gw::rowOf(c.quality).word) + (c.justify ? " justified" : "") +
         (c.pages ? " numbered" : "") + (c.title ? " titled" : "");
}

// Every printer, format and quality; the yes/no choices vary between them
// so that each of their values meets every printer and every format.
std::vector<Choices> everyChoice() {
  std::vector<Choices> out;
  int n = 0;
  for (const auto& printer : gw::kPrinterModels)
    for (const auto& format : gw::kColumnFormats)
      for (const auto& quality : gw::kPrintQualities) {
        out.push_back(
            {printer.value, format.value, quality.value, n % 2 == 0, n % 3 != 0, n % 4 < 2});
        ++n;
      }
  return out;
}

const char* const kTitle = "DAILY LOOM";
constexpr int kStartPage = 3;

// Two pages in every format, so that the continuation heading is sent too;
// short lines and long ones, so that justification shows.
std::string input() {
  std::string text;
  for (int i = 1; i <= 2 * 4 * gw::kRowsPerColumn + 7; ++i)
    text += (i % 5 ? "line " + std::to_string(i) + " of a text" : std::string("short")) + "\r\n";
  return text;
}

std::string printJob(gwtest::JobRig& j) {
  j.openInput(input());
  EXPECT_EQ(gw::printOpenFile(j.p), gw::JobEnd::completed);
  return j.printed();
}

// The title and the starting page as their entries leave them.
void enterTitleAndStartPage(gw::Program& p, const Choices& c) {
  if (c.title) {
    p.state.titleLine1 = kTitle;
    p.state.titleTab1 = gw::titleTab(kTitle);
    p.state.titleTab2 = gw::titleTab("");
  }
  if (c.pages) {
    p.settings.startPage = kStartPage;
    p.state.pageNumber = kStartPage - 1;
  }
}

// The menu: each option's key pressed until it shows the value wanted; the
// title and the starting page as their entries leave them.
std::string byMenu(const Choices& c) {
  gwtest::JobRig j;
  gw::Program& p = j.p;
  while (p.settings.printerModel != c.printer) gw::choosePrinter(p);
  while (p.settings.columnFormat != c.format) gw::chooseColumnFormat(p);
  if (p.settings.rightJustify != c.justify) gw::chooseRightJustify(p);
  if (p.settings.printTitle != c.title) gw::choosePrintTitle(p);
  while (p.settings.printQuality != c.quality) gw::choosePrintQuality(p);
  if (p.settings.paginate != c.pages) gw::choosePaginate(p);
  enterTitleAndStartPage(p, c);
  return printJob(j);
}

// The print command's options for these words.
gw::PrintOptions optionsFor(std::vector<std::string> words) {
  CLI::App app;
  gw::PrintOptions o;
  gw::addPrintCommand(app, o);
  words.insert(words.begin(), "print");
  words.push_back("FILE");
  std::reverse(words.begin(), words.end());  // CLI11 takes them last first
  app.parse(words);
  return o;
}

std::string byWords(std::vector<std::string> words) {
  const gw::PrintOptions o = optionsFor(std::move(words));
  gwtest::JobRig j;
  gw::applyPrintOptions(j.p, o);
  return printJob(j);
}

// The print command, with each row's own words.
std::string byCommandLine(const Choices& c) {
  std::vector<std::string> words;
  for (const gw::CommandWords& w :
       {gw::rowOf(c.printer).commandWords, gw::rowOf(c.format).commandWords,
        gw::rowOf(c.quality).commandWords})
    words.insert(words.end(), w.begin(), w.end());
  if (!c.justify) words.push_back("--no-justify");
  if (c.title) words.insert(words.end(), {"--title", kTitle});
  if (c.pages) words.insert(words.end(), {"--start-page", std::to_string(kStartPage)});
  if (!c.pages) words.push_back("--no-page-numbers");
  return byWords(words);
}

// A CUPS queue: the printer from the PPD, the rest as the job's options.
std::string byPpd(const Choices& c) {
  const std::map<std::string, std::string> defaults = {
      {"printer", std::string(gw::rowOf(c.printer).ppdChoice)}};
  const std::vector<std::pair<std::string, std::string>> options = {
      {"Columns", std::string(gw::rowOf(c.format).ppdChoice)},
      {"Quality", std::string(gw::rowOf(c.quality).ppdChoice)},
      {"Justify", c.justify ? "True" : "False"},
      {"PrintTitle", c.title ? "JobTitle" : "None"},
      {"PageNumbers", c.pages ? "True" : "False"},
      {"FirstPage", std::to_string(kStartPage)},
  };
  const cf::PrintWords words =
      cf::printWords(defaults, options, kTitle, [](std::string_view) { return true; });
  EXPECT_TRUE(words.warnings.empty()) << words.warnings.front();
  return byWords(words.words);
}

// A printer application: its driver name, column format keyword and IPP
// print-quality value, read back through the tables.
std::vector<std::string> byIpp(const Choices& c) {
  std::vector<std::string> out;
  const auto& quality = gw::rowOf(c.quality);
  for (int ippQuality = quality.ippQualityLow; ippQuality <= quality.ippQualityHigh; ++ippQuality) {
    const auto printer = gw::printerModelForDriver(gw::rowOf(c.printer).ippDriver);
    const auto format = gw::columnFormatForKeyword(gw::rowOf(c.format).ippKeyword);
    const auto chosenQuality = gw::printQualityForIpp(ippQuality);
    EXPECT_TRUE(printer && format && chosenQuality);
    if (!printer || !format || !chosenQuality) return out;
    gwtest::JobRig j;
    gw::Program& p = j.p;
    gw::setChoices(p.settings, *printer, *format, c.justify, c.title, *chosenQuality, c.pages);
    gw::clearTitle(p.state);
    enterTitleAndStartPage(p, c);
    out.push_back(printJob(j));
  }
  return out;
}

TEST(SettingDoors, EveryDoorPrintsTheSameBytes) {
  for (const Choices& c : everyChoice()) {
    SCOPED_TRACE(describe(c));
    const std::string menu = byMenu(c);
    ASSERT_FALSE(menu.empty());
    EXPECT_EQ(showBytes(byCommandLine(c)), showBytes(menu)) << "command line";
    EXPECT_EQ(showBytes(byPpd(c)), showBytes(menu)) << "PPD options";
    for (const std::string& ipp : byIpp(c)) EXPECT_EQ(showBytes(ipp), showBytes(menu)) << "IPP";
  }
}

// The jobs above differ from one another wherever their choices do: no
// value of a choice is lost on its way to the printer.
TEST(SettingDoors, EachValueChangesWhatIsPrinted) {
  // Three columns in elite: the one format whose pitch commands all three
  // printers spell differently.
  const Choices base{gw::PrinterModel::epsonRx80,
                     gw::ColumnFormat::threeElite,
                     gw::PrintQuality::draft,
                     true,
                     true,
                     true};
  std::vector<std::string> seen = {byMenu(base)};
  auto differs = [&](Choices c) {
    const std::string bytes = byCommandLine(c);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), bytes), 0) << describe(c);
    seen.push_back(bytes);
  };
  for (const auto& printer : gw::kPrinterModels)
    if (printer.value != base.printer)
      differs({printer.value, base.format, base.quality, true, true, true});
  for (const auto& format : gw::kColumnFormats)
    if (format.value != base.format)
      differs({base.printer, format.value, base.quality, true, true, true});
  differs({base.printer, base.format, gw::PrintQuality::bold, true, true, true});
  differs({base.printer, base.format, base.quality, false, true, true});
  differs({base.printer, base.format, base.quality, true, false, true});
  differs({base.printer, base.format, base.quality, true, true, false});
}

// Names from outside that no row has are refused, not taken for a default.
TEST(SettingDoors, UnknownNamesFindNoValue) {
  EXPECT_EQ(gw::printerModelForDriver("hp-laserjet"), std::nullopt);
  EXPECT_EQ(gw::printerModelForDriver("Epson-RX80-ESCP"), gw::PrinterModel::epsonRx80);
  EXPECT_EQ(gw::printerModelForDriver("star-gemini-10x"), gw::PrinterModel::gemini10x);
  EXPECT_EQ(gw::columnFormatForKeyword("five-pica"), std::nullopt);
  EXPECT_EQ(gw::printQualityForIpp(2), std::nullopt);
  EXPECT_EQ(gw::printQualityForIpp(6), std::nullopt);
  EXPECT_EQ(gw::printerModelNamed("EPSON"), std::nullopt);  // the command line lowers it first
  EXPECT_EQ(gw::columnFormatFor(3, true), std::nullopt);
}

// How the text is read comes in by three doors too: the print command's
// words, a CUPS job's option (the PPD's choice, which the filter turns into
// those words) and the printer application's keyword. Each row of each
// reading choice gives the same options and the same bytes by all of them.
struct ReadingDoors {
  std::string bytes;  // a modern text that each reading choice changes
  std::string path;
  gwtest::TempDir dir;
  ReadingDoors() {
    bytes =
        "Caf\xc3\xa9 \xe2\x80\x9cquoted\xe2\x80\x9d \xd0\x9c\xd0\xb8\xd1\x80 ok\n"
        "\tone tab\tand\ttwo\n"
        "a line that is longer than any column of two in pica holds at all\n"
        "\xc3\xa4\xc3\xb6\xc3\xbc \xc3\xa9\xc3\xa8 \xc3\xb1 \xc3\xa5\xc3\xb8\n";
    path = dir.write("reading.txt", bytes);
  }
  // The request set up and run as every door runs it; what the printer got.
  std::string print(gw::JobRequest request) const {
    gwtest::JobRig j;
    gw::TextOptions textOptions = request.text;
    gw::LineConditioner conditioning;
    j.p.textOptions = &textOptions;
    j.p.conditioning = &conditioning;
    gw::setUpJobRequest(j.p, request);
    request.files.files = {path};
    gwtest::RecordingReport report;
    gw::runJobRequest(j.p, request, report);
    j.p.input.closeInput();
    return j.printed();
  }
};

// What a door's request says of the reading, side by side.
std::string readingOf(const gw::JobRequest& r) {
  return std::string(gw::rowOf(r.text.reading).word) + " " +
         std::string(gw::rowOf(r.text.longLines).word) + " " + r.text.encoding + " " +
         std::string(gw::rowOf(r.text.charset).word) + " tabs " + std::to_string(r.text.tabSize) +
         (r.wrap ? " wrap " + r.language : "");
}

// `ipp`, for a choice the printer application offers, sets a text job's
// attributes as its keyword does. Languages go with --wrap, which needs
// installed patterns, so their options are compared and not printed.
template <typename Value, std::size_t N, typename Ipp>
void checkReadingChoice(const ReadingDoors& doors, const gw::ReadingChoice<Value, N>& choice,
                        Ipp ipp, bool print = true) {
  const bool wrap = choice.flag == gw::kLanguages.flag;
  std::set<std::string> printed;
  for (const auto& row : choice.rows) {
    SCOPED_TRACE(std::string(choice.flag) + " " + std::string(row.word));
    std::vector<std::string> words;
    if (wrap) words.push_back("--wrap");
    if (&row != &choice.defaultRow())
      words.insert(words.end(), {std::string(choice.flag), std::string(row.word)});
    const gw::JobRequest command = gw::jobRequestFor(optionsFor(words));

    std::vector<std::pair<std::string, std::string>> job = {
        {std::string(choice.ppdOption), std::string(row.ppdChoice)}};
    if (wrap) job.emplace_back("Wrap", "True");
    const cf::PrintWords filter =
        cf::printWords({}, job, "", [](std::string_view) { return true; });
    EXPECT_TRUE(filter.warnings.empty()) << filter.warnings.front();
    const gw::JobRequest queue = gw::jobRequestFor(optionsFor(filter.words));
    EXPECT_EQ(readingOf(queue), readingOf(command)) << "PPD options";

    std::optional<gw::JobRequest> application;
    if (const auto* found = gw::rowForIppKeyword(choice, row.ippKeyword)) {
      EXPECT_EQ(found, &row);
      gw::TextJobAttributes attributes;
      attributes.wrap = wrap;
      if (ipp(attributes, row.ippKeyword)) {
        application = gw::jobRequestFor(attributes);
        EXPECT_EQ(readingOf(*application), readingOf(command)) << "IPP";
      }
    }
    if (!print) continue;
    const std::string bytes = doors.print(command);
    printed.insert(bytes);
    EXPECT_EQ(showBytes(doors.print(queue)), showBytes(bytes)) << "PPD options";
    if (application) {
      EXPECT_EQ(showBytes(doors.print(*application)), showBytes(bytes)) << "IPP";
    }
  }
  // Some value of the choice reaches the printer as something else.
  if (print) {
    EXPECT_GT(printed.size(), 1u) << choice.flag;
  }
}

TEST(SettingDoors, EveryReadingChoiceReadsTheSameByEveryDoor) {
  const ReadingDoors doors;
  // Each keyword as the printer application reads it back (drivers.cpp).
  checkReadingChoice(doors, gw::kTextReadings, [](gw::TextJobAttributes& a, std::string_view k) {
    a.reading = gw::rowForIppKeyword(gw::kTextReadings, k)->value;
    return true;
  });
  checkReadingChoice(doors, gw::kLongLines, [](gw::TextJobAttributes& a, std::string_view k) {
    a.longLines = gw::rowForIppKeyword(gw::kLongLines, k)->value;
    return true;
  });
  checkReadingChoice(doors, gw::kPrinterCharsets, [](gw::TextJobAttributes& a, std::string_view k) {
    a.charset = gw::rowForIppKeyword(gw::kPrinterCharsets, k)->value;
    return true;
  });
  checkReadingChoice(doors, gw::kEncodings, [](gw::TextJobAttributes& a, std::string_view k) {
    a.encoding = gw::rowForIppKeyword(gw::kEncodings, k)->word;
    return true;
  });
  // The tab size comes over IPP as the number itself.
  checkReadingChoice(doors, gw::kTabSizes, [](gw::TextJobAttributes& a, std::string_view k) {
    a.tabSize = gw::rowForIppKeyword(gw::kTabSizes, k)->value;
    return true;
  });
  checkReadingChoice(
      doors, gw::kLanguages,
      [](gw::TextJobAttributes& a, std::string_view k) {
        a.language = gw::rowForIppKeyword(gw::kLanguages, k)->word;
        return true;
      },
      false);
}

// The lookups take a door's name in any case and no name no row has.
TEST(SettingDoors, ReadingNamesFindTheirRows) {
  EXPECT_EQ(gw::rowForWord(gw::kTextReadings, "UNIX")->value, gw::TextReading::unix);
  EXPECT_EQ(gw::rowForPpdChoice(gw::kEncodings, "latin1")->word, "latin1");
  EXPECT_EQ(gw::rowForIppKeyword(gw::kEncodings, "Windows-1252")->word, "cp1252");
  EXPECT_EQ(gw::rowForPpdChoice(gw::kLongLines, "Fold")->value, gw::LongLines::fold);
  EXPECT_EQ(gw::rowForWord(gw::kLongLines, "folded"), nullptr);
  EXPECT_EQ(gw::rowForIppKeyword(gw::kPrinterCharsets, ""), nullptr);
  EXPECT_EQ(gw::rowForValue(gw::kTabSizes, 3), nullptr);
  EXPECT_EQ(gw::kDefaultLanguage, gw::kLanguages.defaultRow().word);
}

}  // namespace
