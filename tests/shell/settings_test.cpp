/*
 * Checks the option handlers, and what follows from their settings, without going through the menu
 * loop. The fixture draws the banner and menu, runs the first handler pass and then calls handlers
 * by option number, so one press can be followed from the settings to its menu row. Printer and
 * column format together decide the printer key and the pitch codes, while the page geometry
 * follows the format. The first pass must come before any check of derived values: until then the
 * chunk length is still 0.
 */
#include <gtest/gtest.h>

#include "core/jobsettings.hpp"
#include "dialogs/screens.hpp"
#include "shell/mainloop.hpp"
#include "shell/options.hpp"
#include "support/rig.hpp"

namespace {

using gwtest::showBytes;

// GoogleTest builds a new fixture for each test, so presses in one test don't reach another. p
// refers into rig, and members are initialised in the order they are declared, so rig has to stay
// first.
struct AfterFirstPass : ::testing::Test {
  gwtest::Rig rig;
  gw::Program& p = rig.program;
  void SetUp() override {
    rig.screen.setColours(15, 1, 1);  // as start-up leaves them
    gw::drawBanner(p);
    gw::drawOptionMenu(p);
    // This pass fills in the derived values but doesn't step the settings: the printer is still
    // EPSON RX80 afterwards, not the next one.
    gw::runFirstHandlerPass(p);
  }
  // Each round moves the option one step on, so press(1, 2) would go from EPSON RX80 past GEMINI
  // 10X to PANASONIC KX-P10.
  void press(int option, int times = 1) {
    for (int i = 0; i < times; ++i) gw::runOptionHandler(p, option);
  }
};

TEST_F(AfterFirstPass, IsTheDefaultJob) {
  const gw::JobSettings& s = p.settings;
  EXPECT_EQ(s.printerModel, gw::PrinterModel::epsonRx80);
  EXPECT_EQ(s.printerModelText(), "EPSON RX80      ");
  EXPECT_EQ(s.columnFormat, gw::ColumnFormat::twoPica);
  EXPECT_EQ(s.columnFormatText(), "TWO  (PICA)  ");
  EXPECT_TRUE(s.rightJustify);
  EXPECT_EQ(s.rightJustifyText(), "YES");
  EXPECT_TRUE(s.printTitle);
  EXPECT_EQ(s.printTitleText(), "YES");
  EXPECT_EQ(s.printQuality, gw::PrintQuality::draft);
  EXPECT_EQ(s.printQualityText(), "DRAFT");
  EXPECT_TRUE(s.paginate);
  EXPECT_EQ(s.paginateText(), "YES");
  // The letter follows the printer and the digit the column format, as the table of twelve keys
  // further down shows.
  EXPECT_EQ(s.printerKey(), "E2");
  EXPECT_EQ(s.pitchCodes(), "");
  EXPECT_EQ(s.resetCodes(), "\x1b@");
  EXPECT_EQ(s.qualityCodes(), "");
  EXPECT_EQ(s.geometry.columnWidth, 34);
  EXPECT_EQ(s.geometry.lineWidth, 80);
  EXPECT_EQ(s.geometry.leftMargin, 4);
  EXPECT_EQ(s.geometry.columnCount, 2);
  // This is 53 lines for each of the 2 columns; three columns give 159 and four give 212.
  EXPECT_EQ(s.geometry.chunkLines, 106);
  EXPECT_EQ(s.startPage, 1);
  EXPECT_EQ(s.startPageText, "1");
  EXPECT_EQ(p.state.pageNumber, 0);
  EXPECT_EQ(p.state.titleLine1, "");
  EXPECT_EQ(p.state.endOfInput, 0);
  EXPECT_EQ(p.state.titleTab1, 1);
  EXPECT_EQ(p.state.titleTab2, 1);
}

TEST_F(AfterFirstPass, MenuShowsTheDefaultValues) {
  const gw::ConsoleScreen& s = rig.screen;
  // Option n sits on row 4 + 2n, so option 1 is on row 6 and option 8 on row 20.
  EXPECT_EQ(s.rowText(6), "      1] Printer?     EPSON RX80        ");
  EXPECT_EQ(s.rowText(8), "      2] No. Of Columns?   TWO  (PICA)  ");
  EXPECT_EQ(s.rowText(10), "      3] Right Justify?    YES          ");
  EXPECT_EQ(s.rowText(12), "      4] Print Title?      YES          ");
  EXPECT_EQ(s.rowText(14), "      5] Print Quality?    DRAFT        ");
  EXPECT_EQ(s.rowText(16), "      6] Paginate?         YES          ");
  EXPECT_EQ(s.rowText(18), "      7] Execute Program                ");
  EXPECT_EQ(s.rowText(20), "      8] Exit Program                   ");
  EXPECT_EQ(s.rowText(22), "      * SELECT OPTIONS 1 - 6            ");
  EXPECT_EQ(s.rowText(23), "        BEFORE EXECUTING PROGRAM        ");
  // The option's digit is drawn in colour 14 and its value, from column 23, in 15, both on
  // background 1.
  EXPECT_EQ(s.cell(6, 7), (gw::Cell{'1', 14, 1, false}));
  EXPECT_EQ(s.cell(6, 23), (gw::Cell{'E', 15, 1, false}));
  EXPECT_EQ(s.cell(22, 7).fg, 15);
  // Drawing in other colours must leave the current ones as SetUp chose them, or later output
  // would take on the wrong colour.
  EXPECT_EQ(s.foreground(), 15);
  EXPECT_EQ(s.background(), 1);
  EXPECT_EQ(s.border(), 1);
}

TEST_F(AfterFirstPass, BannerRows) {
  const gw::ConsoleScreen& s = rig.screen;
  // 205 doesn't fit a signed char, hence the cast; the cells further down are compared with the
  // plain number.
  const std::string doubleLine(40, static_cast<char>(205));
  EXPECT_EQ(s.rowText(1), doubleLine);
  EXPECT_EQ(s.rowText(2), "             Gridweaver IV       V 4.0  ");
  EXPECT_EQ(s.rowText(3), doubleLine);
  EXPECT_EQ(s.rowText(21), doubleLine);
  // The banner rows stand on background 4, while the same line on row 21 keeps the menu's
  // background 1.
  EXPECT_EQ(s.cell(1, 1), (gw::Cell{205, 3, 4, false}));
  EXPECT_EQ(s.cell(2, 1), (gw::Cell{' ', 15, 4, false}));
  EXPECT_EQ(s.cell(21, 40), (gw::Cell{205, 3, 1, false}));
  EXPECT_EQ(s.cell(25, 1).bg, 1);
  EXPECT_EQ(s.rowText(24), std::string(40, ' '));
}

TEST_F(AfterFirstPass, EachOptionCyclesBackToItsStart) {
  struct Cycle {
    int option, presses;
  };
  // The second number is the length of the cycle: three printers, four column formats and two
  // states for each of the others.
  for (Cycle c : {Cycle{1, 3}, Cycle{2, 4}, Cycle{3, 2}, Cycle{4, 2}, Cycle{5, 2}, Cycle{6, 2}}) {
    // This has to be a copy, because the presses below change p.settings itself.
    const gw::JobSettings before = p.settings;
    const std::string screenBefore = rig.screen.rowText(6 + 2 * (c.option - 1));
    // Stopping one press short proves that the value really moves; a handler that did nothing
    // would pass the checks after the last press. For option 1, two presses show PANASONIC KX-P10
    // and the third returns to EPSON RX80.
    press(c.option, c.presses - 1);
    EXPECT_NE(rig.screen.rowText(6 + 2 * (c.option - 1)), screenBefore) << "option " << c.option;
    press(c.option);
    EXPECT_EQ(p.settings.printerKey(), before.printerKey()) << "option " << c.option;
    EXPECT_EQ(p.settings.pitchCodes(), before.pitchCodes()) << "option " << c.option;
    EXPECT_EQ(p.settings.resetCodes(), before.resetCodes()) << "option " << c.option;
    EXPECT_EQ(p.settings.qualityCodes(), before.qualityCodes()) << "option " << c.option;
    EXPECT_EQ(p.settings.geometry.chunkLines, before.geometry.chunkLines) << "option " << c.option;
    EXPECT_EQ(rig.screen.rowText(6 + 2 * (c.option - 1)), screenBefore) << "option " << c.option;
  }
}

TEST_F(AfterFirstPass, AHandlerRewritesOnlyItsOwnValue) {
  std::vector<std::string> before;
  for (int r = 1; r <= 25; ++r) before.push_back(rig.screen.rowText(r));
  press(1);
  for (int r = 1; r <= 25; ++r) {
    if (r == 6) {
      EXPECT_EQ(rig.screen.rowText(r), "      1] Printer?     GEMINI 10X        ");
    } else {
      // Rows count from 1 and the vector from 0, hence r - 1.
      EXPECT_EQ(rig.screen.rowText(r), before[r - 1]) << "row " << r;
    }
  }
  press(1);
  EXPECT_EQ(rig.screen.rowText(6), "      1] Printer?     PANASONIC KX-P10  ");
}

struct KeyCase {
  int printer, format;  // presses of "1" and "2" after the first pass
  const char* key;
  // A std::string and not a char pointer, because the codes for P4 have a zero byte in third
  // place, where a C string would end.
  std::string pitch;
  int columnWidth, lineWidth, leftMargin, columnCount, chunkLines;
};

TEST_F(AfterFirstPass, DerivedValuesForAllTwelvePrinterKeys) {
  using namespace std::string_literals;
  // The codes alone don't identify a format: E3 and E5 send the same bytes but differ in geometry,
  // with 2 columns of 60 against 4 of 28.
  const std::vector<KeyCase> cases = {
      {0, 0, "E2", ""s, 34, 80, 4, 2, 106},
      {1, 0, "G2", ""s, 34, 80, 4, 2, 106},
      {2, 0, "P2", ""s, 34, 80, 4, 2, 106},
      {0, 1, "E3", "\x0f\x1b\x32"s, 60, 136, 5, 2, 106},
      {1, 1, "G3", "\x0f\x02"s, 60, 136, 5, 2, 106},
      {2, 1, "P3", "\x0f\x02"s, 60, 136, 5, 2, 106},
      {0, 2, "E4", "\x1b\x4d\x1b\x32"s, 28, 96, 4, 3, 159},
      {1, 2, "G4", "\x1b\x42\x02"s, 28, 96, 4, 3, 159},
      {2, 2, "P4", "\x1b\x50\x00\x1b\x32"s, 28, 96, 4, 3, 159},
      {0, 3, "E5", "\x0f\x1b\x32"s, 28, 136, 5, 4, 212},
      {1, 3, "G5", "\x0f\x02"s, 28, 136, 5, 4, 212},
      {2, 3, "P5", "\x0f\x02"s, 28, 136, 5, 4, 212},
  };
  for (const KeyCase& c : cases) {
    // Either order of choosing printer and format gives the same result:
    // a printer change re-selects the pitch commands at once.
    for (bool printerFirst : {true, false}) {
      // The press counts start from the default job, so each order needs its own rig; the
      // fixture's program isn't used here.
      gwtest::Rig fresh;
      gw::Program& q = fresh.program;
      gw::runFirstHandlerPass(q);
      auto printer = [&] {
        for (int i = 0; i < c.printer; ++i) gw::choosePrinter(q);
      };
      auto format = [&] {
        for (int i = 0; i < c.format; ++i) gw::chooseColumnFormat(q);
      };
      if (printerFirst) {
        printer();
        format();
      } else {
        // For P4 this goes E2, E3, E4, then G4 and P4, so the pitch codes already chosen for E4
        // have to be replaced twice. Printer first goes E2, G2, P2, P3, P4 and must end with the
        // same values.
        format();
        printer();
      }
      const gw::JobSettings& s = q.settings;
      // Twelve cases in two orders run through the same checks, so a failure needs the key and the
      // order to be told apart.
      SCOPED_TRACE(std::string(c.key) + (printerFirst ? " printer first" : " format first"));
      EXPECT_EQ(s.printerKey(), c.key);
      EXPECT_EQ(showBytes(s.pitchCodes()), showBytes(c.pitch));
      EXPECT_EQ(s.geometry.columnWidth, c.columnWidth);
      EXPECT_EQ(s.geometry.lineWidth, c.lineWidth);
      EXPECT_EQ(s.geometry.leftMargin, c.leftMargin);
      EXPECT_EQ(s.geometry.columnCount, c.columnCount);
      EXPECT_EQ(s.geometry.chunkLines, c.chunkLines);
    }
  }
}

TEST_F(AfterFirstPass, BoldThenDraftAndTheTitleTabReset) {
  press(5);
  EXPECT_EQ(p.settings.printQualityText(), "BOLD ");
  // The quality codes follow <27>@ in the reset string, since that command clears the modes set
  // before it; bold is therefore switched on again after a reset.
  EXPECT_EQ(showBytes(p.settings.resetCodes()), "<27>@<27>G<27>E");
  EXPECT_EQ(showBytes(p.settings.qualityCodes()), "<27>G<27>E");
  press(5);
  EXPECT_EQ(showBytes(p.settings.resetCodes()), "<27>@");
  EXPECT_EQ(p.settings.qualityCodes(), "");
  p.state.titleTab1 = 17;
  p.state.titleTab2 = 17.5;
  p.state.titleLine1 = "T";
  // The option pressed here is right justify, which shows that the title tabs and title line are
  // reset by a handler that has nothing to do with titles.
  press(3);
  EXPECT_EQ(p.state.titleTab1, 1);
  EXPECT_EQ(p.state.titleTab2, 1);
  EXPECT_EQ(p.state.titleLine1, "");
}

// A plain TEST, because the fixture's SetUp would already have run the first handler pass.
TEST(StartUp, TheMenuShowsTheStartUpTextsUntilTheFirstHandlerPass) {
  gwtest::Rig rig;
  gw::Program& p = rig.program;
  gw::drawOptionMenu(p);
  EXPECT_EQ(rig.screen.rowText(6), "      1] Printer?     EPSON RX80        ");
  // Before the pass the format reads just "TWO"; the "(PICA)" appears once the handlers have
  // written their own texts.
  EXPECT_EQ(rig.screen.rowText(8), "      2] No. Of Columns?   TWO          ");
  EXPECT_EQ(p.settings.geometry.chunkLines, 0);
  gw::runFirstHandlerPass(p);
  EXPECT_EQ(rig.screen.rowText(8), "      2] No. Of Columns?   TWO  (PICA)  ");
  EXPECT_EQ(p.settings.geometry.chunkLines, 106);
}

}  // namespace
