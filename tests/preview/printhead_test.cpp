// The print head: where every character lands, in which pitch and style, and
// on which sheet.
#include "preview/printhead.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "support/rig.hpp"

namespace {

using gw::PrinterModel;
using gwtest::showBytes;

// What reached the paper, sheet by sheet.
struct RecordingSheets final : gw::SheetSink {
  // Starts with one empty sheet, so back() is valid before the first mark, and sheets.size() stays
  // at ended + 1.
  std::vector<std::vector<gw::PlacedGlyph>> sheets{1};
  int dotColumns = 0;
  int ended = 0;
  void glyph(const gw::PlacedGlyph& g) override { sheets.back().push_back(g); }
  void dots(const gw::DotColumn&) override { ++dotColumns; }
  void sheetEnd() override {
    ++ended;
    // The next sheet opens at once, even if nothing follows, so a stream that stops right after a
    // sheet end leaves an empty sheet at the back.
    sheets.emplace_back();
  }
  // The glyphs of the ended sheets and of the one in the printer.
  std::vector<gw::PlacedGlyph> all() const {
    // Sheets are joined in order and each keeps its own order, so the glyphs come out as they were
    // drawn.
    std::vector<gw::PlacedGlyph> out;
    for (const auto& s : sheets) out.insert(out.end(), s.begin(), s.end());
    return out;
  }
};

// Runs a whole stream through a new head during construction, so a test sees only final results.
// The sheets must stay declared before the head: members are built in the order of declaration,
// and the head is given the sheets as its sink.
struct Printed {
  RecordingSheets sheets;
  gw::PrintHead head;
  Printed(const std::string& bytes, PrinterModel family = PrinterModel::epsonRx80,
          gw::PaperSize paper = {})
      : head(family, paper, sheets) {
    head.run(bytes);
  }
};

// Each line ends in CR LF, the last one too, so n lines leave the head n line spacings further
// down.
std::string lines(int n, const std::string& line = "X") {
  std::string out;
  for (int i = 0; i < n; ++i) out += line + "\r\n";
  return out;
}

// The default sheet is 11 inches, or 2376 units of 1/216 inch. A line at 1/6 inch takes 36 units,
// so 66 lines end exactly on the foot; at 1/8 inch it takes 27, so 88 lines do. Reaching the foot
// must not count a further sheet that gets no ink.
TEST(PrintHeadSheets, SheetsComeFromFormFeedsAndTheFootOfTheSheet) {
  struct Case {
    const char* name;
    std::string bytes;
    int sheets;
  };
  // Commands and a line feed alone leave the count at 0, and ESC @ after the last FF adds no
  // sheet, but a blank sheet sent out before more text counts. Some literals are split after an
  // escape because a hex escape takes all the hex digits that follow: \x1b and 0 written together
  // would be a single escape.
  const std::vector<Case> cases = {
      {"empty stream", "", 0},
      {"commands only", "\x1b@\x1bW1\r\n", 0},
      {"text without FF", "A", 1},
      {"text and FF", "A\x0c\x1b@", 1},
      {"two pages",
       "A\x0c"
       "B\x0c",
       2},
      {"last page without FF",
       "A\x0c"
       "B",
       2},
      {"blank sheet between",
       "A\x0c\x0c"
       "B",
       3},
      {"66 lines fill one sheet", lines(66), 1},
      {"the 67th line is on the next sheet", lines(67), 2},
      {"88 lines at 1/8 inch fill one sheet",
       "\x1b"
       "0" +
           lines(88),
       1},
      {"89 lines at 1/8 inch",
       "\x1b"
       "0" +
           lines(89),
       2},
  };
  for (const auto& c : cases) {
    Printed r(c.bytes);
    EXPECT_EQ(r.head.sheets(), c.sheets) << c.name << ": " << showBytes(c.bytes.substr(0, 40));
    // The head's own count must agree with the sheet ends the sink saw, including a last sheet
    // that no form feed sends out.
    EXPECT_EQ(r.sheets.ended, c.sheets) << c.name;
  }
}

TEST(PrintHeadSheets, ALineBelowTheFootContinuesAtTheTopOfTheNextSheet) {
  Printed r(lines(66, "A") + "B");
  ASSERT_EQ(r.sheets.sheets.size(), 3u);  // two ended, one empty in the printer
  EXPECT_EQ(r.sheets.sheets[0].back().y, 65 * 36);
  ASSERT_EQ(r.sheets.sheets[1].size(), 1u);
  EXPECT_EQ(r.sheets.sheets[1][0].code, 'B');
  EXPECT_EQ(r.sheets.sheets[1][0].y, 0);
  // A4 is longer: 70 lines at 1/6 inch.
  Printed a4(lines(70), PrinterModel::epsonRx80, {210 / 25.4, 297 / 25.4});
  // 297 mm is about 2525 units and 70 lines take 2520. On the default sheet the last four would
  // need a second one.
  EXPECT_EQ(a4.head.sheets(), 1);
}

// The printer column (1-based, in the pitch in force) of the first glyph of
// each word on the first inked line.
std::vector<int> wordColumns(const std::vector<gw::PlacedGlyph>& glyphs, double pitch) {
  std::vector<int> cols;
  // -1 lies left of the paper, so a glyph at position 0 still begins a word.
  double lastRight = -1;
  const int y = glyphs.empty() ? 0 : glyphs.front().y;
  for (const auto& g : glyphs) {
    if (g.y != y) break;
    // Blanks leave no glyph, so a gap after the right edge of the previous glyph marks a new word;
    // the 1e-9 absorbs rounding between adjoining cells. At pitch 10 a glyph 0.3 inch in gives 3,
    // and adding 1 makes it column 4.
    if (g.x > lastRight + 1e-9) cols.push_back(static_cast<int>(std::lround(g.x * pitch)) + 1);
    lastRight = g.x + g.style.cellWidth;
  }
  return cols;
}

// The padding counts the blanks between words: 3 blanks put "one" in columns 4 to 6, and 35 more
// put "two" in column 42. The condensed case runs to column 101, where small errors in the step
// would have added up.
TEST(PrintHeadPositions, ColumnsStartAtTheirPrinterColumns) {
  struct Case {
    const char* name;
    std::string bytes;
    double pitch;  // characters an inch
    std::vector<int> columns;
  };
  auto pad = [](int n) { return std::string(static_cast<std::size_t>(n), ' '); };
  const std::vector<Case> cases = {
      {"two pica columns", pad(3) + "one" + pad(35) + "two", 10, {4, 42}},
      {"three elite columns",
       "\x1bM\x1b"
       "2" +
           pad(3) + "aa" + pad(28) + "bb" + pad(28) + "cc",
       12,
       {4, 34, 64}},
      {"four condensed columns",
       "\x0f\x1b"
       "2" +
           pad(4) + "a" + pad(31) + "b" + pad(31) + "c" + pad(31) + "d",
       17.16,
       {5, 37, 69, 101}},
      {"two condensed columns, after a CR LF",
       "\x0f\r\n" + pad(4) + "w" + pad(65) + "v",
       17.16,
       {5, 71}},
  };
  for (const auto& c : cases) {
    Printed r(c.bytes);
    EXPECT_EQ(wordColumns(r.sheets.all(), c.pitch), c.columns) << c.name;
  }
}

// The same command differs by family: ESC P returns the Epson to pica without a parameter, while
// the Panasonic reads a number after it, 0 for elite and 1 for pica. Two characters follow each
// command, so that both the width of a cell and the step to the next one can be measured.
TEST(PrintHeadPositions, PitchAndWidthFollowEachFamilysCommands) {
  struct Case {
    const char* name;
    PrinterModel family;
    std::string before;
    double cellWidth;  // inches
  };
  const PrinterModel E = PrinterModel::epsonRx80, G = PrinterModel::gemini10x,
                     P = PrinterModel::panasonicKxp10;
  const double pica = 0.1, elite = 1 / 12.0, cond = 1 / 17.16;
  // A string that holds a zero byte is built with its length, because a plain literal would end at
  // that byte. The 0x24 after ESC ! is 0x20 and 0x04 together and must give double width and
  // condensed at once. The 2 after SI must neither print nor end condensed.
  const std::vector<Case> cases = {
      {"default pica", E, "", pica},
      {"ESC M elite", E, "\x1bM", elite},
      {"ESC P back to pica", E, "\x1bM\x1bP", pica},
      {"SI condensed", E, "\x0f", cond},
      {"DC2 ends condensed", E, "\x0f\x12", pica},
      {"elite wins over condensed", E, "\x0f\x1bM", elite},
      {"ESC W 1", E, "\x1bW\x01", 2 * pica},
      {"ESC W \"1\"", E, "\x1bW1", 2 * pica},
      {"ESC W \"0\" ends it", E, "\x1bW1\x1bW0", pica},
      {"double width condensed", E, std::string("\x0f\x1bW\x01", 4), 2 * cond},
      {"SO for the line", E, "\x0e", 2 * pica},
      {"SO ends at CR", E, "\x0e\r", pica},
      {"ESC @ resets", E, "\x1bM\x0f\x1bW1\x1b@", pica},
      {"ESC ! elite", E, "\x1b!\x01", elite},
      {"ESC ! double width condensed", E, "\x1b!\x24", 2 * cond},
      {"Epson ESC P takes no parameter", E, std::string("\x1bM\x1bP\x00", 5), pica},
      {"Gemini ESC B 2 elite", G,
       "\x1b"
       "B\x02",
       elite},
      {"Gemini ESC B 1 pica", G,
       "\x1b"
       "B\x02\x1b"
       "B\x01",
       pica},
      {"Gemini SI then 2", G, "\x0f\x02", cond},
      {"Panasonic ESC P 0 elite", P,
       std::string("\x1bP\x00\x1b"
                   "2",
                   5),
       elite},
      {"Panasonic ESC P 1 pica", P, std::string("\x1bP\x00\x1bP\x01", 6), pica},
      {"Panasonic SI then 2", P, "\x0f\x02", cond},
  };
  for (const auto& c : cases) {
    Printed r(c.before + "AB", c.family);
    const auto g = r.sheets.all();
    // Exactly two glyphs show that no parameter byte was printed as text. The checks below index
    // both, so the test has to stop here if one is missing.
    ASSERT_EQ(g.size(), 2u) << c.name << ": " << showBytes(c.before);
    EXPECT_EQ(g[0].code, 'A') << c.name;
    EXPECT_NEAR(g[0].style.cellWidth, c.cellWidth, 1e-9) << c.name;
    EXPECT_NEAR(g[1].x - g[0].x, c.cellWidth, 1e-9) << c.name;
    // A command skipped as unknown would leave the pitch as it was and could still pass a pica
    // case, so the count is checked too.
    EXPECT_EQ(r.head.unknownCommands(), 0) << c.name;
  }
}

// Each stream ends in an A, whose place shows where the commands left the carriage. ESC A 12 gives
// 12/72 inch, or 36 units, and two feeds at 1/8 inch give 54. Pica cells are 0.1 inch wide: 80 of
// them fill the line, so the next goes to the start of the following line, and a tab after one
// letter reaches 0.8 inch.
TEST(PrintHeadPositions, LineSpacingAndTheCarriage) {
  struct Case {
    const char* name;
    std::string bytes;
    double x;  // inches, of the last glyph
    int y;     // 1/216 inch
  };
  // ESC J moves the paper but not the carriage: after two letters the A stands at 0.2 inch, where
  // an LF would have put it at 0.
  const std::vector<Case> cases = {
      {"LF at 1/6 inch", "\nA", 0, 36},
      {"LF goes back to the left edge", "abc\nA", 0, 36},
      {"CR alone", "abc\rA", 0, 0},
      {"ESC 0 1/8 inch",
       "\x1b"
       "0\n\nA",
       0, 54},
      {"ESC 2 back to 1/6",
       "\x1b"
       "0\x1b"
       "2\nA",
       0, 36},
      {"ESC A n/72",
       "\x1b"
       "A\x0c\nA",
       0, 36},
      {"ESC 3 n/216",
       "\x1b"
       "3\x0a\nA",
       0, 10},
      {"ESC J feeds and keeps the column",
       "ab\x1bJ\x06"
       "A",
       0.2, 6},
      {"BS backs one character",
       "ab\x08"
       "A",
       0.1, 0},
      {"HT to the next stop of 8", "a\tA", 0.8, 0},
      {"ESC D sets tab stops",
       std::string("\x1b"
                   "D\x03\x00",
                   4) +
           "\tA",
       0.3, 0},
      {"ESC l left margin", "\x1bl\x05\rA", 0.5, 0},
      {"the 81st pica character wraps", std::string(80, 'x') + "A", 0, 36},
      {"ESC Q right margin wraps earlier", "\x1bQ\x0a" + std::string(10, 'x') + "A", 0, 36},
  };
  for (const auto& c : cases) {
    Printed r(c.bytes);
    const auto g = r.sheets.all();
    ASSERT_FALSE(g.empty()) << c.name;
    EXPECT_EQ(g.back().code, 'A') << c.name;
    EXPECT_NEAR(g.back().x, c.x, 1e-9) << c.name << ": " << showBytes(c.bytes);
    EXPECT_EQ(g.back().y, c.y) << c.name << ": " << showBytes(c.bytes);
  }
}

// The letters a to f each show the state after one more step: ESC G turns double strike on, ESC E
// adds emphasis, ESC H ends only the strike and ESC F only the emphasis. Before f both are turned
// on again, and ESC @ clears them together.
TEST(PrintHeadStyles, QualityCommandsAndCodePage437) {
  Printed r(
      "a\x1bG"
      "b\x1b"
      "E"
      "c\x1bH"
      "d\x1b"
      "F"
      "e\x1bG\x1b"
      "E\x1b@"
      "f\x82\x7f\xdb ");
  const auto g = r.sheets.all();
  ASSERT_EQ(g.size(), 8u);  // DEL prints nothing, a blank leaves no ink
  auto style = [](bool emphasis, bool strike) {
    gw::GlyphStyle s;
    s.emphasis = emphasis;
    s.doubleStrike = strike;
    return s;
  };
  const std::vector<gw::GlyphStyle> want = {
      style(false, false), style(false, true),  style(true, true),   style(true, false),
      style(false, false), style(false, false), style(false, false), style(false, false)};
  // The loop indexes the wanted styles by glyph number, which is why the count of 8 is asserted
  // first.
  for (std::size_t i = 0; i < g.size(); ++i)
    EXPECT_EQ(g[i].style, want[i]) << "glyph " << i << " '" << g[i].code << "'";
  EXPECT_EQ(g[6].code, 0x82);  // é
  EXPECT_EQ(g[7].code, 0xdb);  // full block
}

TEST(PrintHeadRobustness, UnknownAndTruncatedCommandsAreSkipped) {
  Printed unknown(
      "\x1bz"
      "A\x1bz\x1by"
      "B");
  EXPECT_EQ(unknown.head.unknownCommands(), 3);
  // Each occurrence counts, but a name is listed once, in order of first appearance: ESC z twice
  // and ESC y once give a count of 3 and two names.
  EXPECT_EQ(unknown.head.unknownNames(), (std::vector<std::string>{"ESC z", "ESC y"}));
  EXPECT_EQ(unknown.sheets.all().size(), 2u);

  // The streams stop after a bare ESC, before the parameter of ESC W, and inside a bit image that
  // announces 16 columns and brings 1. Each must be reported as truncated and still leave A and B
  // on one sheet.
  for (const std::string& end :
       {std::string("AB\x1b"), std::string("AB\x1bW"), std::string("AB\x1bK\x10\x00\x01", 7)}) {
    Printed r(end);
    EXPECT_TRUE(r.head.truncated()) << showBytes(end);
    EXPECT_EQ(r.sheets.all().size(), 2u) << showBytes(end);
    EXPECT_EQ(r.head.sheets(), 1) << showBytes(end);
  }
}

TEST(PrintHeadRobustness, BitImagesMoveTheHeadAndTheirDataNeverPrints) {
  // 60 columns at 60 dots an inch: one inch. Data bytes that look like
  // letters or commands are dots, not text.
  Printed r(std::string("\x1bK\x3c\x00", 4) + std::string(60, 'A') + "B");
  const auto g = r.sheets.all();
  // The column count comes low byte first: 0x3c and 0x00 make 60. A single glyph shows that text
  // resumes right after the 60th data byte; one byte too early would print an A as well, and one
  // too late would lose the B.
  ASSERT_EQ(g.size(), 1u);
  EXPECT_EQ(g[0].code, 'B');
  EXPECT_NEAR(g[0].x, 1.0, 1e-9);
  EXPECT_EQ(r.sheets.dotColumns, 60);
}

TEST(PrintHeadRobustness, RandomBytesStayOnTheSheet) {
  // With a fixed seed mt19937 gives the same bytes on each run, so a failing round can be
  // repeated.
  std::mt19937 rng(20240611);
  for (int round = 0; round < 20; ++round) {
    std::string bytes(20000, '\0');
    for (auto& b : bytes) {
      // Mostly commands and controls, where the faults would be.
      const unsigned v = rng() % 4 == 0 ? 27 : rng() % 256;
      // About one byte in four is an ESC, so new commands often start where the parameters of
      // another are expected.
      b = static_cast<char>(v);
    }
    for (PrinterModel f :
         {PrinterModel::epsonRx80, PrinterModel::gemini10x, PrinterModel::panasonicKxp10}) {
      // The same bytes go through each family, since what one printer takes as a parameter another
      // may print as text.
      Printed r(bytes, f);
      for (const auto& g : r.sheets.all()) {
        ASSERT_GE(g.x, 0) << "round " << round;
        // The right edge is tested as well as the start, so a double width cell has to wrap before
        // it would pass the end of the line.
        ASSERT_LE(g.x + g.style.cellWidth, gw::kLineLength + 1e-6) << "round " << round;
        ASSERT_GE(g.y, 0) << "round " << round;
        // The foot itself, at 2376 units, already belongs to the next sheet, so y must stay below
        // it.
        ASSERT_LT(g.y, 11 * gw::kVerticalUnitsPerInch) << "round " << round;
      }
    }
  }
}

}  // namespace

namespace {

// National character sets: what each printer prints at the twelve code
// points once its set command has chosen a set, in its own numbering.
TEST(PrintHeadNational, TheSetInForcePrintsItsLetters) {
  struct Case {
    const char* name;
    PrinterModel family;
    std::string bytes;
    std::u32string printed;
  };
  // A set changes only some code points: Epson Germany turns [ into Ä but leaves $ as it is.
  // Numbers belong to the printer's own command: England is 3 after the Epson's ESC R and 1 after
  // the Gemini's ESC 7. Where a number has no set, [ is printed before and after it and must give
  // the same letter twice.
  const std::vector<Case> cases = {
      {"USA until a set is chosen", PrinterModel::epsonRx80, "#$@[\\]^`{|}~", U"#$@[\\]^`{|}~"},
      {"Epson Germany", PrinterModel::epsonRx80, std::string("\x1bR\x02", 3) + "#$@[\\]^`{|}~",
       U"#$§ÄÖÜ^`äöüß"},
      {"Epson France", PrinterModel::epsonRx80, std::string("\x1bR\x01", 3) + "@[\\]{|}~",
       U"à°ç§éùè¨"},
      {"Epson UK", PrinterModel::epsonRx80, std::string("\x1bR\x03", 3) + "#$", U"£$"},
      {"Epson Denmark", PrinterModel::epsonRx80, std::string("\x1bR\x04", 3) + "[\\]{|}",
       U"ÆØÅæøå"},
      {"Epson Sweden", PrinterModel::epsonRx80, std::string("\x1bR\x05", 3) + "$@[\\]^`{|}~",
       U"¤ÉÄÖÅÜéäöåü"},
      {"Epson Italy", PrinterModel::epsonRx80, std::string("\x1bR\x06", 3) + "[]`{|}~", U"°éùàòèì"},
      {"Epson Spain", PrinterModel::epsonRx80, std::string("\x1bR\x07", 3) + "#[\\]{|", U"₧¡Ñ¿¨ñ"},
      {"Panasonic Japan", PrinterModel::panasonicKxp10, std::string("\x1bR\x08", 3) + "\\", U"¥"},
      // The Gemini numbers its sets its own way: 2 Germany, 4 France, 1 England.
      {"Gemini ESC 7 2 Germany", PrinterModel::gemini10x, std::string("\x1b\x37\x02", 3) + "[~",
       U"Äß"},
      {"Gemini ESC 7 4 France", PrinterModel::gemini10x, std::string("\x1b\x37\x04", 3) + "@",
       U"à"},
      {"Gemini ESC 7 1 England", PrinterModel::gemini10x, std::string("\x1b\x37\x01", 3) + "#",
       U"£"},
      // On the Epson ESC 7 takes no parameter: the byte after it prints.
      {"Epson ESC 7 has no parameter", PrinterModel::epsonRx80,
       "\x1b\x37"
       "2[",
       U"2["},
      // A number the printer has no set for changes nothing.
      {"Epson ESC R 9", PrinterModel::epsonRx80,
       std::string("\x1bR\x02", 3) + "[" + std::string("\x1bR\x09", 3) + "[", U"ÄÄ"},
      {"Gemini has no Japan", PrinterModel::gemini10x,
       std::string("\x1b\x37\x03", 3) + "[" + std::string("\x1b\x37\x08", 3) + "[", U"ÆÆ"},
      // ESC @ gives the printer back its USA set.
      {"ESC @ resets", PrinterModel::epsonRx80, std::string("\x1bR\x02", 3) + "[\x1b@[", U"Ä["},
      // The upper half is code page 437 in every set.
      {"upper half", PrinterModel::epsonRx80, std::string("\x1bR\x02", 3) + "\x8e\x9c", U"Ä£"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Printed r(c.bytes, c.family);
    // UTF-32 keeps one element for each glyph, so the strings compare character by character.
    std::u32string printed;
    for (const gw::PlacedGlyph& g : r.sheets.all()) printed += g.character;
    EXPECT_EQ(printed, c.printed) << showBytes(c.bytes);
  }
}

}  // namespace

namespace {

// The preview tells a printer by its own pitch commands, read from the
// command table: every pitch command a printer row sends names that printer
// or none, each printer but the default is told by one of its formats, and
// the default printer's pitch commands name none (a stream without one is
// drawn for the default).
TEST(PrintHeadPitchGuess, EachRowsPitchCommandsNameThatPrinter) {
  // Runs through both tables, so a printer or a format added to them is tested without a change
  // here.
  for (const gw::PrinterModelRow& printer : gw::kPrinterModels) {
    bool told = false;
    for (const gw::ColumnFormatRow& format : gw::kColumnFormats) {
      const std::string bytes(gw::pitchCodes(printer.value, format.value));
      SCOPED_TRACE(std::string(printer.word) + " " + std::string(format.ippKeyword) + ": " +
                   showBytes(bytes));
      const std::string stream = bytes + "\r\nA";
      // Asks at each byte and not only at the first, so a pitch command is found wherever it
      // stands among the codes, and a false match in the middle of a command would show.
      for (std::size_t pos = 0; pos < stream.size(); ++pos) {
        if (const auto guess = gw::pitchCommandPrinter(stream, pos)) {
          EXPECT_EQ(*guess, printer.value);
          EXPECT_FALSE(gw::pitchCommandName(*guess).empty());
          told = true;
        }
      }
      std::size_t scanned = 0;
      const auto found = gw::findPitchPrinter(stream, scanned);
      // Finding nothing is allowed here, as for the default printer, but naming another printer is
      // not.
      if (found) {
        EXPECT_EQ(*found, printer.value);
      }
    }
    // This works both ways: a printer other than the default must have been told by at least one
    // format, and the default by none.
    EXPECT_EQ(told, printer.value != gw::kDefaultPrinterModel);
  }
  // The commands the guess knows, cut short or with a pitch no printer has.
  const std::string cut = "\x1b\x42";
  // 0x42 is B and 0x50 is P. ESC B without its number, ESC B 4 and ESC P 2 must all give no
  // printer, while the same commands with the number 1 name one.
  EXPECT_FALSE(gw::pitchCommandPrinter(cut, 0));
  EXPECT_FALSE(gw::pitchCommandPrinter(std::string("\x1b\x42\x04", 3), 0));
  EXPECT_FALSE(gw::pitchCommandPrinter(std::string("\x1b\x50\x02", 3), 0));
  EXPECT_EQ(gw::pitchCommandPrinter(std::string("\x1b\x42\x01", 3), 0), PrinterModel::gemini10x);
  EXPECT_EQ(gw::pitchCommandPrinter(std::string("\x1b\x50\x01", 3), 0),
            PrinterModel::panasonicKxp10);
  EXPECT_EQ(gw::pitchCommandName(PrinterModel::gemini10x), "ESC B n");
  EXPECT_EQ(gw::pitchCommandName(PrinterModel::epsonRx80), "");
}

}  // namespace
