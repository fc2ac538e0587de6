#include "print/pageheading.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "print/pipeline_rig.hpp"
#include "shell/options.hpp"
#include "support/rig.hpp"

namespace {

using gw::HeadingKind;
using gwtest::cells;
using gwtest::showBytes;
using enum gw::PrinterModel;
using enum gw::ColumnFormat;

const std::string kCrLf = "\r\n";
const std::string kEsc = "\x1b";
// n must not be negative: the cast would turn it into a huge size.
std::string blanks(int n) { return std::string(static_cast<std::size_t>(n), ' '); }

TEST(PageHeading, TitleTabsRoundHalvesToEven) {
  struct Case {
    double tab;
    int rounded;
  };
  // A half goes to the even neighbour, so 16.5 falls to 16 while 17.5 rises to 18, and -1.5
  // becomes -2. Halves occur with titles of odd length: five characters give 20 - 2.5 = 17.5.
  const std::vector<Case> cases = {
      {17.0, 17}, {17.5, 18}, {16.5, 16}, {18.5, 18}, {19.5, 20}, {20.0, 20}, {6.0, 6},
      {0.5, 0},   {1.5, 2},   {17.4, 17}, {17.6, 18}, {-0.5, 0},  {-1.5, -2}, {1.0, 1},
  };
  for (const auto& c : cases) EXPECT_EQ(gw::roundTitleTab(c.tab), c.rounded) << c.tab;
}

TEST(PageHeading, ColumnPitchOfEveryFormat) {
  const int expected[] = {38, 66, 30, 32};
  for (const gw::ColumnFormatRow& row : gw::kColumnFormats)
    EXPECT_EQ(gw::columnPitch(row.geometry), expected[static_cast<int>(row.value)]) << row.menuText;
}

class Heading : public ::testing::Test {
 protected:
  gwtest::JobRig j;
  gw::Program& p = j.p;

  // The heading of the next page, as the printer received it.
  std::string heading() {
    j.port.bytes.clear();
    EXPECT_FALSE(gw::beginPage(p));
    EXPECT_FALSE(p.printer.closePrinter());
    return j.port.bytes;
  }
  void setTitle(const std::string& one, const std::string& two) {
    p.state.titleLine1 = one;
    p.state.titleLine2 = two;
    p.state.titleTab1 = 20 - static_cast<double>(one.size()) / 2;
    p.state.titleTab2 = 20 - static_cast<double>(two.size()) / 2;
  }
  void setPrinter(gw::PrinterModel model) {
    while (p.settings.printerModel != model) gw::choosePrinter(p);
  }
  void setFormat(gw::ColumnFormat format) {
    while (p.settings.columnFormat != format) gw::chooseColumnFormat(p);
  }
};

TEST_F(Heading, ChoosingTheHeading) {
  struct Case {
    bool printTitle;
    int startPage, pageNumber;
    bool paginate;
    HeadingKind kind;
  };
  const std::vector<Case> cases = {
      {true, 1, 2, true, HeadingKind::numberedContinuation},
      {true, 1, 2, false, HeadingKind::plainContinuation},
      {true, 5, 5, true, HeadingKind::titleHeading},
      {true, 5, 6, true, HeadingKind::numberedContinuation},
      {true, 1, 1, false, HeadingKind::titleHeading},
      {false, 1, 2, true, HeadingKind::titleHeading},
      {false, 1, 9, false, HeadingKind::titleHeading},
  };
  for (const auto& c : cases) {
    p.settings.printTitle = c.printTitle;
    p.settings.startPage = c.startPage;
    p.state.pageNumber = c.pageNumber;
    p.settings.paginate = c.paginate;
    EXPECT_EQ(gw::chooseHeading(p), c.kind)
        << "title " << c.printTitle << " start " << c.startPage << " page " << c.pageNumber
        << " paginate " << c.paginate;
  }
}

TEST_F(Heading, DefaultJobFirstPageWithATitle) {
  setTitle("ABCDEF", "GHIJK");  // tabs 17 and 17.5
  // A tab names a column counted from 1, so 17 gives 16 blanks, and 17.5 is rounded to 18 and
  // gives 17.
  const std::string expected = "\x1b@\n\n\n\n\x1bW1" + kCrLf + blanks(16) + "ABCDEF" + kCrLf +
                               blanks(17) + "GHIJK" + "\x1bW0\n" + kCrLf;
  EXPECT_EQ(showBytes(heading()), showBytes(expected));
  EXPECT_EQ(p.state.pageNumber, 1);
  EXPECT_EQ(p.columnPitch, 38);
  EXPECT_EQ(p.printer.printerColumn(), 0);
  EXPECT_EQ(p.printer.printerWidth(), 80);
}

TEST_F(Heading, SecondPageOfABoldThreeColumnJob) {
  setFormat(gw::ColumnFormat::threeElite);
  gw::choosePrintQuality(p);  // BOLD
  ASSERT_EQ(p.settings.printerKey(), "E4");
  setTitle("NEWS", "");
  p.state.pageNumber = 1;
  const std::string expected =
      "\x1b@\x1bG\x1b"
      "E\n\n\n\n\x1bW1" +
      kCrLf + blanks(4) + "NEWS" + "\x1bW0" +
      "\x1bG\x1b"
      "E" +
      "\x1bM\x1b"
      "2" +
      kCrLf + blanks(4) + "( continued from page  1  )\n" + kCrLf;
  EXPECT_EQ(showBytes(heading()), showBytes(expected));
  EXPECT_EQ(p.columnPitch, 30);
  EXPECT_EQ(p.printer.printerWidth(), 96);
}

TEST_F(Heading, BothFamiliesAndAllThreeHeadings) {
  struct Case {
    const char* name;
    gw::PrinterModel printer;
    gw::ColumnFormat format;
    int pageNumber;  // before the page is counted
    bool paginate;
    std::string expected;
  };
  const std::string title = "\x1b@\n\n\n\n";
  const std::vector<Case> cases = {
      {"Gemini title heading, condensed", gemini10x, twoCondensed, 0, true,
       title + kEsc + "W" + "\x01" + kCrLf + blanks(18) + "AB" + kCrLf + blanks(19) + "C" + kEsc +
           "W" + std::string(1, '\0') + "\n" + "\x0f\x02" + kCrLf},
      {"Panasonic title heading, elite with a zero byte", panasonicKxp10, threeElite, 0, true,
       title + kEsc + "W" + "\x01" + kCrLf + blanks(18) + "AB" + kCrLf + blanks(19) + "C" + kEsc +
           "W" + std::string(1, '\0') + "\n" +
           std::string("\x1bP\0\x1b"
                       "2",
                       5) +
           kCrLf},
      {"Gemini numbered continuation keeps W1 and W0", gemini10x, twoPica, 3, true,
       title + "\x1bW1" + kCrLf + blanks(4) + "AB" + "\x1bW0" + kCrLf + blanks(4) +
           "( continued from page  3  )\n" + kCrLf},
      {"Epson plain continuation", epsonRx80, fourCondensed, 1, false,
       title + "\x1bW1" + kCrLf + blanks(4) + "AB" + "\x1bW0" +
           "\x0f\x1b"
           "2" +
           kCrLf + blanks(4) + "( continued )\n" + kCrLf},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    setPrinter(c.printer);
    setFormat(c.format);
    if (p.settings.paginate != c.paginate) gw::choosePaginate(p);
    setTitle("AB", "C");  // tabs 19 and 19.5 (rounded 20)
    p.state.pageNumber = c.pageNumber;
    EXPECT_EQ(showBytes(heading()), showBytes(c.expected));
    EXPECT_EQ(p.printer.printerWidth(), p.settings.geometry.lineWidth);
  }
}

TEST_F(Heading, WithoutATitleTheTabsOfAnEarlierTitleStillCount) {
  gw::choosePrintTitle(p);  // NO
  ASSERT_FALSE(p.settings.printTitle);
  // Tabs of 1, as the start-up leaves them: seven line feeds before row 1.
  EXPECT_EQ(showBytes(heading()), showBytes("\x1b@\n\n\n\n\x1bW1" + kCrLf + "\x1bW0\n" + kCrLf));
  // After a job that confirmed a title of 6 and 5 characters.
  p.state.titleTab1 = 17;
  p.state.titleTab2 = 17.5;
  EXPECT_EQ(showBytes(heading()), showBytes("\x1b@\n\n\n\n\x1bW1" + kCrLf + blanks(16) + kCrLf +
                                            blanks(17) + "\x1bW0\n" + kCrLf));
}

TEST_F(Heading, AColumnCarriedOverFromTheLastPageMovesTheHeading) {
  struct Case {
    const char* name;
    bool bold;
    std::string expectedStart;
  };
  const std::vector<Case> cases = {
      {"draft: the reset fills the line", false, "\x1b@" + kCrLf + "\n\n\n\n"},
      {"bold: the reset starts a new line", true,
       kCrLf + "\x1b@\x1bG\x1b"
               "E\n\n\n\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if ((p.settings.printQuality == gw::PrintQuality::bold) != c.bold) gw::choosePrintQuality(p);
    // The last page ended its last row at column 75, then FF ESC "@".
    ASSERT_FALSE(p.printer.openPrinter());
    (void)p.printer.tabTo(76);
    (void)p.printer.sendText("\f");
    (void)p.printer.sendText("\x1b");
    (void)p.printer.sendText("@");
    ASSERT_FALSE(p.printer.closePrinter());
    ASSERT_EQ(p.printer.printerColumn(), 78);
    const std::string got = heading();
    EXPECT_EQ(showBytes(got.substr(0, c.expectedStart.size())), showBytes(c.expectedStart));
  }
}

TEST_F(Heading, TheFourLineFeedsOfTheOtherFamilysNumberedHeadingAreSingleItems) {
  // At column 75 the draft reset brings the column to 77: an item of four
  // line feeds would start a new line, four items of one fill the line.
  struct Case {
    gw::PrinterModel printer;
    std::string expectedStart;
  };
  const std::vector<Case> cases = {
      {epsonRx80, "\x1b@" + kCrLf + "\n\n\n\n\x1bW1"},
      {gemini10x, "\x1b@\n\n\n" + kCrLf + "\n\x1bW1"},
  };
  for (const auto& c : cases) {
    setPrinter(c.printer);
    setTitle("AB", "C");
    p.state.pageNumber = 1;
    ASSERT_FALSE(p.printer.openPrinter());
    (void)p.printer.sendLineEnd();
    (void)p.printer.tabTo(76);
    ASSERT_FALSE(p.printer.closePrinter());
    const std::string got = heading();
    EXPECT_EQ(showBytes(got.substr(0, c.expectedStart.size())), showBytes(c.expectedStart))
        << gw::rowOf(c.printer).menuText;
  }
}

TEST_F(Heading, StatusRowsOnTheScreen) {
  p.screen().moveCursor(17, 1);
  p.screen().writeText("echo of the last line");
  (void)heading();
  EXPECT_EQ(p.screen().rowText(16).substr(0, 39), "             * Printing *              ");
  EXPECT_EQ(p.screen().cell(16, 14).fg, 14);
  EXPECT_EQ(p.screen().rowText(17).substr(0, 39), blanks(39));
  EXPECT_EQ(p.screen().foreground(), 15);
}

TEST_F(Heading, APrinterFailureStopsTheHeading) {
  j.port.failAfter = 5;
  const gw::SendResult r = gw::beginPage(p);
  (void)p.printer.closePrinter();
  // The failure may be returned by beginPage or only come to light when the close hands over
  // collected bytes, so either report is accepted.
  ASSERT_TRUE(r || p.printer.lastFailure());
  EXPECT_EQ(j.port.bytes.size(), 5u);
}

}  // namespace
