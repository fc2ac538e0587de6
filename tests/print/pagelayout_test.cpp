#include "print/pagelayout.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "print/pageheading.hpp"
#include "print/pipeline_rig.hpp"
#include "print/printjob.hpp"
#include "shell/options.hpp"
#include "support/rig.hpp"
#include "print/chunkreader.hpp"

namespace {

using gw::PageOutcome;
using gwtest::crLines;
using gwtest::showBytes;
using enum gw::PrinterModel;
using enum gw::ColumnFormat;

const std::string kCrLf = "\r\n";
std::string blanks(int n) { return std::string(static_cast<std::size_t>(n), ' '); }

// Short lines (at most 28 characters, the narrowest column) that meet every
// conditioning rule: widening, indentation, a "+" line, a trailing control
// character, a character above 127, a tab inside a line, blank tails.
const std::string kFixture = crLines({
    "Gridweaver prints a file",
    "in newspaper columns.",
    "  Indented, then widened.",
    "+Kept  as  typed",
    "trailing tab\t",
    "caf\xe9 au lait",
    "a\ttab inside",
    "oneword",
    "  ",
    " ",
    "",
});

struct JobSetup {
  gw::PrinterModel printer = gw::PrinterModel::epsonRx80;
  gw::ColumnFormat format = gw::ColumnFormat::twoPica;
  bool title = true;    // with the title "DAILY LOOM" / "Page one"
  bool bold = false;    //
  bool pages = true;    // page numbers
  int startPage = 1;    //
  bool justify = true;  //
};

void apply(gwtest::JobRig& j, const JobSetup& s) {
  gw::Program& p = j.p;
  while (p.settings.printerModel != s.printer) gw::choosePrinter(p);
  while (p.settings.columnFormat != s.format) gw::chooseColumnFormat(p);
  if (p.settings.rightJustify != s.justify) gw::chooseRightJustify(p);
  if (p.settings.printTitle != s.title) gw::choosePrintTitle(p);
  if ((p.settings.printQuality == gw::PrintQuality::bold) != s.bold) gw::choosePrintQuality(p);
  if (p.settings.paginate != s.pages) gw::choosePaginate(p);
  if (s.title) {
    // As the title entry leaves them.
    p.state.titleLine1 = "DAILY LOOM";
    p.state.titleLine2 = "Page one";
    p.state.titleTab1 = 20 - 10 / 2.0;
    p.state.titleTab2 = 20 - 8 / 2.0;
  }
  if (s.pages) {
    p.settings.startPage = s.startPage;
    p.state.pageNumber = s.startPage - 1;
  }
}

// Where a byte stream first differs, shown readably.
std::string firstDifference(const std::string& got, const std::string& want) {
  std::size_t i = 0;
  while (i < got.size() && i < want.size() && got[i] == want[i]) ++i;
  // Only equal strings give an empty result. If one is the beginning of the other, the difference
  // is reported at the end of the shorter one.
  if (i == got.size() && i == want.size()) return "";
  // Shows up to 40 bytes of context before the difference. The test against 40 keeps the unsigned
  // subtraction from wrapping, and since the start is never beyond i, both substr calls stay in
  // range.
  const std::size_t from = i > 40 ? i - 40 : 0;
  std::ostringstream out;
  out << "first difference at byte " << i << " (sizes " << got.size() << " and " << want.size()
      << ")\n  got:  " << showBytes(got.substr(from, 80))
      << "\n  want: " << showBytes(want.substr(from, 80));
  return out.str();
}

std::string goldenPath(const std::string& name) {
  return std::string(GW_SOURCE_DIR) + "/tests/print/golden/" + name + ".prn";
}

struct GoldenCase {
  const char* name;
  JobSetup setup;
  std::string input;
};

std::string numberedLines(int count) {
  std::string out;
  for (int i = 1; i <= count; ++i) out += "row " + std::to_string(i) + "\r";
  return out;
}

// Whole jobs from the open file to the last byte, against streams checked by
// hand. GW_UPDATE_GOLDEN=1 writes them anew instead.
TEST(PageLayoutGolden, WholeJobsInEveryFormatAndFamily) {
  const std::vector<GoldenCase> cases = {
      {"epson-two-pica-title-pages", {epsonRx80, twoPica, true, false, true}, kFixture},
      {"epson-two-cond-bold-notitle", {epsonRx80, twoCondensed, false, true, true}, kFixture},
      {"epson-three-elite-title-nopages", {epsonRx80, threeElite, true, false, false}, kFixture},
      {"epson-four-cond-bold-title", {epsonRx80, fourCondensed, true, true, true}, kFixture},
      {"gemini-two-pica-plain", {gemini10x, twoPica, false, false, false}, kFixture},
      {"gemini-four-cond-bold-title", {gemini10x, fourCondensed, true, true, true}, kFixture},
      {"panasonic-three-elite-title", {panasonicKxp10, threeElite, true, false, true}, kFixture},
      {"panasonic-two-cond-bold-nojustify",
       {panasonicKxp10, twoCondensed, false, true, false, 1, false},
       kFixture},
      {"epson-two-pages-from-page-9",
       {epsonRx80, twoPica, true, false, true, 9},
       numberedLines(110)},
      {"gemini-two-pages-continued", {gemini10x, twoPica, true, false, false}, numberedLines(107)},
  };
  const bool update = std::getenv("GW_UPDATE_GOLDEN") != nullptr;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    gwtest::JobRig j;
    apply(j, c.setup);
    j.openInput(c.input);
    EXPECT_EQ(gw::printOpenFile(j.p), gw::JobEnd::completed);
    EXPECT_EQ(j.port.jobsEnded, 1);
    const std::string path = goldenPath(c.name);
    if (update) {
      std::ofstream(path, std::ios::binary) << j.printed();
      continue;
    }
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << "missing " << path;
    const std::string want((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(j.printed() == want) << firstDifference(j.printed(), want);
  }
}

// The body rows of a page without justification: each row holds line r of
// every column at the column's fixed printer column.
TEST(PageLayout, RowsRunInNewspaperOrderAtFixedColumns) {
  struct Format {
    gw::ColumnFormat format;
    std::vector<int> starts;  // 1-based printer columns
    int pageColumn;           // where "PAGE " begins
  };
  const std::vector<Format> formats = {{twoPica, {4, 42}, 36},
                                       {twoCondensed, {5, 71}, 64},
                                       {threeElite, {4, 34, 64}, 44},
                                       {fourCondensed, {5, 37, 69, 101}, 64}};
  for (const auto& f : formats) {
    SCOPED_TRACE("format " + std::string(gw::rowOf(f.format).menuText));
    gwtest::JobRig j;
    apply(j, {epsonRx80, f.format, false, false, true, 1, false});
    const int count = static_cast<int>(f.starts.size()) * 53;
    std::string input;
    std::vector<std::string> line(static_cast<std::size_t>(count + 1));
    for (int n = 1; n <= count; ++n) {
      // Lines of differing lengths; one holds a tab, which counts one column.
      line[static_cast<std::size_t>(n)] =
          n == 60 ? "t\tb"
                  : "L" + std::to_string(n) + std::string(static_cast<std::size_t>(n % 7), '.');
      input += line[static_cast<std::size_t>(n)] + "\r";
    }
    j.openInput(input);
    ASSERT_EQ(gw::fillChunk(j.p, true), gw::ChunkOutcome::inputEnded);
    j.port.bytes.clear();
    ASSERT_EQ(gw::printPage(j.p), PageOutcome::jobEnded);
    EXPECT_EQ(j.p.rowsPerColumn, 53);

    std::string body;
    for (int r = 1; r <= 53; ++r) {
      std::string row;
      for (std::size_t c = 0; c < f.starts.size(); ++c) {
        row += blanks(f.starts[c] - 1 - static_cast<int>(row.size()));
        row += line[static_cast<std::size_t>(53 * static_cast<int>(c) + r)];
      }
      body += (r > 1 ? kCrLf : "") + row;
    }
    const std::string tail = kCrLf + blanks(f.pageColumn - 1) + "PAGE  1 " + kCrLf + "\f\x1b@";
    // Draft, no title, title tabs at 1.
    const gw::JobSettings& js = j.p.settings;
    const std::string heading = std::string(js.resetCodes()) + "\n\n\n\n\x1bW1" + kCrLf +
                                "\x1bW0\n" + std::string(js.pitchCodes()) + kCrLf;
    const std::string want = heading + body + tail;
    EXPECT_TRUE(j.printed() == want) << firstDifference(j.printed(), want);
  }
}

class Page : public ::testing::Test {
 protected:
  gwtest::JobRig j;
  gw::Program& p = j.p;

  void readAll(const std::string& input) {
    j.openInput(input);
    ASSERT_EQ(gw::fillChunk(p, true), gw::ChunkOutcome::inputEnded);
    j.port.bytes.clear();
  }
  void expectMenuShown() {
    EXPECT_EQ(p.screen().rowText(1), std::string(40, '\xCD'));
    EXPECT_NE(p.screen().rowText(2).find("Gridweaver IV"), std::string::npos);
    EXPECT_EQ(p.screen().rowText(3), std::string(40, '\xCD'));
    EXPECT_NE(p.screen().rowText(6).find("1] Printer?"), std::string::npos);
  }
};

TEST_F(Page, PageNumberLineOrTheFormFeedRightAfterTheLastRow) {
  struct Case {
    const char* name;
    bool pages;
    int pageNumber;  // before the page
    std::string tail;
  };
  const std::vector<Case> cases = {
      {"page 1", true, 0,
       " " + blanks(37) + " " + kCrLf + blanks(35) + "PAGE  1 " + kCrLf + "\f\x1b@"},
      {"page 10", true, 9,
       " " + blanks(37) + " " + kCrLf + blanks(35) + "PAGE  10 " + kCrLf + "\f\x1b@"},
      {"no page numbers", false, 0, " " + blanks(37) + " " + "\f\x1b@"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    gwtest::JobRig fresh;
    apply(fresh, {epsonRx80, twoPica, false, false, c.pages});
    fresh.p.state.pageNumber = c.pageNumber;
    fresh.openInput("");
    ASSERT_EQ(gw::fillChunk(fresh.p, true), gw::ChunkOutcome::inputEnded);
    ASSERT_EQ(gw::printPage(fresh.p), PageOutcome::jobEnded);
    const std::string& got = fresh.printed();
    ASSERT_GE(got.size(), c.tail.size());
    EXPECT_EQ(showBytes(got.substr(got.size() - c.tail.size())), showBytes(c.tail));
  }
}

TEST_F(Page, PollsOnceAfterEveryLineAndNotDuringThePageEnd) {
  readAll(crLines({"text"}));
  // Counts from here, so that looks made while reading do not enter the difference below.
  const int before = j.keys.looks;
  // A key that arrives at the first look after the page's last line.
  j.keys.pressAt(106 + 1);
  // 106 lines give 106 looks, so the key set for look 107 must not be noticed here. It is found by
  // the poll further down, which is the next look.
  EXPECT_EQ(gw::printPage(p), PageOutcome::jobEnded);
  EXPECT_EQ(j.keys.looks - before, 106);
  EXPECT_TRUE(p.lastKey.empty()) << "the last page ends normally";
  EXPECT_EQ(p.keyboard.pollKey(), "x") << "the key waits for the menu";
  // An empty chunk is the sign of a finished page; after a printer failure the lines are still
  // there.
  EXPECT_EQ(p.lines.lineCount, 0);
  EXPECT_FALSE(p.input.isOpen());
  EXPECT_FALSE(p.printer.isOpen());
  expectMenuShown();
}

TEST_F(Page, MorePagesFollowWhileTheInputLasts) {
  struct Count final : gw::ScreenView {
    int pages = 0;
    void pagePrinted(gw::Program& p) override {
      ScreenView::pagePrinted(p);
      ++pages;
    }
  } observer;
  p.view = &observer;
  j.openInput(numberedLines(107));
  ASSERT_EQ(gw::fillChunk(p, true), gw::ChunkOutcome::chunkFull);
  EXPECT_EQ(gw::printPage(p), PageOutcome::nextChunk);
  EXPECT_EQ(p.lines.lineCount, 0);
  EXPECT_TRUE(p.input.isOpen());
  EXPECT_EQ(p.screen().rowText(16), blanks(40)) << "the printing status is gone";
  ASSERT_EQ(gw::fillChunk(p, false), gw::ChunkOutcome::inputEnded);
  EXPECT_EQ(gw::printPage(p), PageOutcome::jobEnded);
  EXPECT_EQ(observer.pages, 2);
  EXPECT_EQ(p.state.pageNumber, 2);
}

TEST_F(Page, AKeyWhilePrintingEndsThePageAfterTheLastLineSent) {
  struct Case {
    const char* name;
    int look;  // the line after which the key is seen
    std::string body;
  };
  // Draft, no justification, the default title tabs: title line 1 is in the
  // heading as it stands.
  const std::string heading =
      "\x1b@\n\n\n\n\x1bW1" + kCrLf + "kept until the abort" + kCrLf + "\x1bW0\n" + kCrLf;
  const std::vector<Case> cases = {
      {"a key during the heading is seen after the first line", 1, blanks(3) + "one"},
      {"after the third line", 3,
       blanks(3) + "one" + blanks(38 - 3) + "fifty-four" + kCrLf + blanks(3) + "two"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    gwtest::JobRig fresh;
    gw::Program& q = fresh.p;
    apply(fresh, {epsonRx80, twoPica, false, false, true, 1, false});
    std::string input = crLines({"one", "two"});
    for (int n = 3; n <= 53; ++n) input += "x\r";
    input += "fifty-four\r";
    q.state.titleLine1 = "kept until the abort";
    fresh.openInput(input);
    ASSERT_EQ(gw::fillChunk(q, true), gw::ChunkOutcome::inputEnded);
    fresh.port.bytes.clear();
    fresh.keys.pressAt(c.look, gw::keys::enter);
    EXPECT_EQ(gw::printPage(q), PageOutcome::jobEnded);
    EXPECT_EQ(showBytes(fresh.printed()), showBytes(heading + c.body + "\f\x1b@"));
    EXPECT_EQ(q.lastKey, gw::keys::enter);
    EXPECT_EQ(q.state.endOfInput, 0);
    EXPECT_TRUE(q.state.titleLine1.empty());
    EXPECT_FALSE(q.input.isOpen());
    EXPECT_FALSE(q.printer.isOpen());
    EXPECT_EQ(q.state.pageNumber, 1);
    EXPECT_EQ(q.printer.printerColumn(), 9) << "three blanks, a line of three, FF ESC @";
    EXPECT_NE(q.screen().rowText(6).find("1] Printer?"), std::string::npos);
  }
}

// A signal (a hang-up, Ctrl-C) ends the page as a key does: right after the
// line in flight, FF ESC "@", the printer closed; then the request goes on
// up to end the program. The same bytes whether the stream collects blocks
// or hands over every item.
TEST_F(Page, ARequestToEndEndsThePageAfterTheLineInFlight) {
  const std::string heading = "\x1b@\n\n\n\n\x1bW1" + kCrLf + "kept" + kCrLf + "\x1bW0\n" + kCrLf;
  for (const bool blocks : {true, false}) {
    SCOPED_TRACE(blocks ? "blocks" : "item by item");
    gwtest::JobRig fresh;
    gw::Program& q = fresh.p;
    apply(fresh, {epsonRx80, twoPica, false, false, true, 1, false});
    q.printer.collectBlocks(blocks);
    std::string input = crLines({"one", "two"});
    for (int n = 3; n <= 53; ++n) input += "x\r";
    input += "fifty-four\r";
    q.state.titleLine1 = "kept";
    fresh.openInput(input);
    ASSERT_EQ(gw::fillChunk(q, true), gw::ChunkOutcome::inputEnded);
    fresh.port.bytes.clear();
    fresh.keys.endAt(3, SIGHUP);
    try {
      (void)gw::printPage(q);
      ADD_FAILURE() << "the request to end went no further";
    } catch (const gw::TerminationRequest& t) {
      EXPECT_EQ(t.signal, SIGHUP);
    }
    EXPECT_EQ(showBytes(fresh.printed()),
              showBytes(heading + blanks(3) + "one" + blanks(38 - 3) + "fifty-four" + kCrLf +
                        blanks(3) + "two\f\x1b@"));
    EXPECT_FALSE(q.printer.isOpen());
  }
}

TEST_F(Page, AbortedJobAsTheJobSeesIt) {
  j.openInput(kFixture);
  // Reading and printing look at the same keyboard, so their looks form one count.
  j.keys.pressAt(12 + 5);  // eleven lines and the end test, then five lines printed
  EXPECT_EQ(gw::printOpenFile(p), gw::JobEnd::aborted);
  EXPECT_EQ(j.port.jobsEnded, 1);
  const std::string& got = j.printed();
  ASSERT_GE(got.size(), 3u);
  EXPECT_EQ(showBytes(got.substr(got.size() - 3)), "<12><27>@");
  // An aborted page gets the form feed and the reset but no page number line, although page
  // numbers are on.
  EXPECT_EQ(got.find("PAGE"), std::string::npos);
}

TEST_F(Page, APrinterFailureEndsThePageWithoutAFormFeed) {
  // The stream the job prints when nothing fails, then the same job on a
  // printer that gives up at several points.
  gwtest::JobRig whole;
  whole.openInput(kFixture);
  ASSERT_EQ(gw::printOpenFile(whole.p), gw::JobEnd::completed);
  const std::string full = whole.printed();
  // The points run from a printer that takes nothing to one that refuses only the last byte. The
  // stream must be longer than 40 bytes, or the subtraction would wrap.
  const std::vector<std::size_t> points = {
      0, 10, 60, full.size() / 2, full.size() - 40, full.size() - 1};
  for (const std::size_t at : points) {
    SCOPED_TRACE("fails after " + std::to_string(at) + " bytes");
    gwtest::JobRig fresh;
    fresh.port.failAfter = at;
    fresh.openInput(kFixture);
    EXPECT_EQ(gw::printOpenFile(fresh.p), gw::JobEnd::printerFailed);
    // What was printed must be an exact beginning of the full stream: nothing is sent again or
    // added after the failure, not even a form feed.
    EXPECT_TRUE(fresh.printed() == full.substr(0, at))
        << firstDifference(fresh.printed(), full.substr(0, at));
    EXPECT_FALSE(fresh.p.printer.isOpen());
    // The eleven input lines were filled up to a whole page of 106, and the count is not cleared,
    // unlike after a page that was finished.
    EXPECT_EQ(fresh.p.lines.lineCount, 106) << "the page was not finished";
    // The next job opens the printer again.
    fresh.port.failAfter.reset();
    fresh.openInput("");
    ASSERT_EQ(gw::fillChunk(fresh.p, true), gw::ChunkOutcome::inputEnded);
    EXPECT_EQ(gw::printPage(fresh.p), PageOutcome::jobEnded);
  }
}

TEST_F(Page, APortThatCannotHandThePageOnFailsThePage) {
  // Every byte taken, but the page cannot be passed on (a spooler gone).
  class LosingPort final : public gw::PrinterPort {
   public:
    std::string_view name() const override { return "losing"; }
    gw::PortStatus open() override { return {}; }
    // Reports every byte as accepted, so no write can fail and the error appears only at pageEnd.
    gw::PortStatus write(std::string_view bytes) override {
      gw::PortStatus s;
      s.accepted = bytes.size();
      return s;
    }
    gw::PortStatus pageEnd() override {
      gw::PortStatus s;
      s.failure = gw::PrinterFailure::printerIoError;
      s.reason = "connection lost";
      return s;
    }
  } port;
  p.printer.setPort(&port);
  readAll(crLines({"text"}));
  // The failure must survive to the result although the last byte has already been taken by then.
  EXPECT_EQ(gw::printPage(p), PageOutcome::printerFailed);
  EXPECT_EQ(p.printer.failureReason(), "connection lost");
  EXPECT_FALSE(p.printer.isOpen());
}

TEST_F(Page, AFailureOfTheClosingBytesOfAnAbortedPageIsReported) {
  readAll(crLines({"one"}));
  // 17 bytes of heading, 6 of the first line, then the form feed goes and
  // the ESC does not.
  j.port.failAfter = 17 + 6 + 1;
  j.keys.pressAt(1);
  // The key alone would give jobEnded; the failed closing bytes take precedence.
  EXPECT_EQ(gw::printPage(p), PageOutcome::printerFailed);
  EXPECT_EQ(showBytes(j.port.bytes.substr(17)), "   one<12>");
  EXPECT_FALSE(p.printer.isOpen());
}

}  // namespace
