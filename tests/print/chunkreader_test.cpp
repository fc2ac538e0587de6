/*
 * Checks how input text becomes pages of held lines, each line measured, trimmed and justified,
 * and which outcome fillChunk gives when it stops: page full, input ended, line too long, read
 * failed or abandoned by a key. The tests work on a job rig whose Program holds the settings, the
 * lines and the counters that reading changes. A test that reads a second page first sets
 * lineCount to 0 itself, as printing would, and then calls fillChunk with false. Unless a test
 * changes the format, a page is 106 lines of 34 characters. The last tests compare what reading
 * shows on the console.
 */
#include "print/chunkreader.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "print/pipeline_rig.hpp"
#include "shell/options.hpp"
#include "support/rig.hpp"

namespace {

using gw::ChunkOutcome;
using gwtest::cells;
using gwtest::crLines;
using gwtest::showBytes;

// Both ends are included, and each line ends in a CR alone.
std::string lines(int from, int to) {
  std::string out;
  for (int i = from; i <= to; ++i) out += "line" + std::to_string(i) + "\r";
  return out;
}

class ChunkReader : public ::testing::Test {
 protected:
  // The rig must stay declared before the reference below, which is bound to the program inside
  // it.
  gwtest::JobRig j;
  gw::Program& p = j.p;

  // Every held line from `from` on is a fill line.
  void expectFilledFrom(int from) {
    // A page that ends the input is still a full page: lineCount must reach chunkLines, with a
    // single blank as each fill line.
    ASSERT_EQ(p.lines.lineCount, p.settings.geometry.chunkLines);
    for (int n = from; n <= p.lines.lineCount; ++n) ASSERT_EQ(p.lines.line(n), " ") << "line " << n;
  }
  void expectMenuShown() {
    EXPECT_EQ(p.screen().rowText(1), std::string(40, '\xCD'));
    EXPECT_NE(p.screen().rowText(2).find("Gridweaver IV"), std::string::npos);
    EXPECT_EQ(p.screen().rowText(3), std::string(40, '\xCD'));
    EXPECT_NE(p.screen().rowText(6).find("1] Printer?"), std::string::npos);
  }
};

// At most one character below 0x20 goes from the end, then at most one from 0x80 up, in that
// order. So "abc\xe9\t" loses both, while "abc\t\xe9" loses only the last, because the tab is not
// at the end when controls are looked for. DEL and a blank are neither and stay.
TEST(TrimLine, DropsOneControlThenOneHighCharacter) {
  struct Case {
    std::string in, out;
  };
  const std::vector<Case> cases = {
      {"", ""},
      {"abc", "abc"},
      {"abc\t", "abc"},
      {"abc\t\t", "abc\t"},
      {"abc\xe9", "abc"},
      {"abc\xe9\t", "abc"},
      {"abc\t\xe9", "abc\t"},
      {"abc\xe9\xe9", "abc\xe9"},
      {"abc\x7f", "abc\x7f"},
      {"\f", ""},
      {"\xff", ""},
      {std::string("a\0", 2), "a"},
      {"abc ", "abc "},
      {"\tabc", "\tabc"},
  };
  for (const auto& c : cases) {
    // trimLine changes its argument in place, so it gets a copy and the input remains for the
    // message.
    std::string line = c.in;
    gw::trimLine(line);
    EXPECT_EQ(showBytes(line), showBytes(c.out)) << "input " << showBytes(c.in);
  }
}

TEST_F(ChunkReader, FinishInputDropsTrailingBlankLinesAndFills) {
  struct Case {
    const char* name;
    std::vector<std::string> held;
    int kept;
  };
  // A blank line here is an empty one or a single blank; two blanks are text and stop the
  // trimming. Blank lines before the last text are kept.
  const std::vector<Case> cases = {
      {"nothing held", {}, 0},
      {"empty and single-blank lines at the end go", {"a", " ", "", " "}, 1},
      {"two blanks are text", {"a", "  ", " "}, 2},
      {"blank lines before text stay", {" ", "", "b"}, 3},
      {"only blank lines", {"", " ", ""}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one program, so the end mark and the count left by the case before are
    // cleared first.
    p.state.endOfInput = 0;
    p.lines.lineCount = 0;
    for (const auto& l : c.held) p.lines.line(++p.lines.lineCount) = l;
    gw::finishInput(p);
    EXPECT_EQ(p.state.endOfInput, 1);
    for (int n = 1; n <= c.kept; ++n)
      EXPECT_EQ(p.lines.line(n), c.held[static_cast<std::size_t>(n - 1)]);
    expectFilledFrom(c.kept + 1);
  }
}

TEST_F(ChunkReader, AnEmptyFileIsOnePageOfFillLines) {
  j.openInput("");
  EXPECT_EQ(gw::fillChunk(p, true), ChunkOutcome::inputEnded);
  EXPECT_EQ(p.state.endOfInput, 1);
  expectFilledFrom(1);
}

TEST_F(ChunkReader, AFileOfExactlyOnePageEndsTheInputAtOnce) {
  j.openInput(lines(1, 106));
  EXPECT_EQ(gw::fillChunk(p, true), ChunkOutcome::inputEnded);
  EXPECT_EQ(p.lines.line(106), "line106");
  EXPECT_EQ(p.linesRead, 106);
}

TEST_F(ChunkReader, PagesFollowEachOtherAndTheLastIsFilled) {
  j.openInput(lines(1, 107) + " \r\r");
  EXPECT_EQ(gw::fillChunk(p, true), ChunkOutcome::chunkFull);
  EXPECT_EQ(p.state.endOfInput, 0);
  EXPECT_EQ(p.lines.lineCount, 106);
  EXPECT_EQ(p.lines.line(1), "line1");
  EXPECT_EQ(p.lines.line(106), "line106");
  p.lines.lineCount = 0;  // the page was printed
  EXPECT_EQ(gw::fillChunk(p, false), ChunkOutcome::inputEnded);
  EXPECT_EQ(p.lines.line(1), "line107");
  expectFilledFrom(2);
  // The count runs over both pages and includes the two dropped blank lines: 106 + 3 = 109.
  EXPECT_EQ(p.linesRead, 109);
}

TEST_F(ChunkReader, BlankLinesAfterAFullPageMakeAPageOfFillLines) {
  j.openInput(lines(1, 106) + " \r\r \r");
  // The first page is full while input remains, so it reports chunkFull even though only blank
  // lines follow. The second call then drops them all and is left with fill lines.
  EXPECT_EQ(gw::fillChunk(p, true), ChunkOutcome::chunkFull);
  p.lines.lineCount = 0;
  EXPECT_EQ(gw::fillChunk(p, false), ChunkOutcome::inputEnded);
  expectFilledFrom(1);
}

TEST_F(ChunkReader, ALineTooLongIsReportedByItsPlaceInTheChunk) {
  // Line 150 of the file is line 44 of the second page.
  j.openInput(lines(1, 149) + std::string(35, 'w') + "\rlast\r");
  EXPECT_EQ(gw::fillChunk(p, true), ChunkOutcome::chunkFull);
  p.lines.lineCount = 0;
  EXPECT_EQ(gw::fillChunk(p, false), ChunkOutcome::lineTooLong);
  // lineCount is the place in the page, 150 - 106 = 44, while linesRead counts through the whole
  // file. The line that is too long is included in both.
  EXPECT_EQ(p.lines.lineCount, 44);
  EXPECT_EQ(p.linesRead, 150);
}

TEST_F(ChunkReader, LengthIsMeasuredBeforeTrimming) {
  struct Case {
    const char* name;
    std::string line;
    bool tooLong;
  };
  // 34 letters and a tab make 35 characters, too long even though trimming would bring the line
  // back to 34.
  const std::vector<Case> cases = {
      {"the width exactly", std::string(34, 'a'), false},
      {"one more", std::string(35, 'a'), true},
      {"one more, the last a control character", std::string(34, 'a') + "\t", true},
      {"the width with a control character", std::string(33, 'a') + "\t", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    j.openInput(crLines({"first", c.line}));
    const ChunkOutcome out = gw::fillChunk(p, true);
    if (c.tooLong) {
      EXPECT_EQ(out, ChunkOutcome::lineTooLong);
      // The case before left a filled page of 106 lines, so a count of 2 also shows that opening
      // an input and making the first fill start the count again.
      EXPECT_EQ(p.lines.lineCount, 2);
    } else {
      EXPECT_EQ(out, ChunkOutcome::inputEnded);
    }
  }
}

TEST_F(ChunkReader, LinesAreTrimmedThenJustified) {
  j.openInput(crLines({"two words\t", "+keep  as is", "^^a b"}));
  ASSERT_EQ(gw::fillChunk(p, true), ChunkOutcome::inputEnded);
  // Without the tab the line has 9 characters, so the 25 missing ones join the one blank between
  // the words: 26. The leading + of the next line is removed and keeps it unstretched, and each ^
  // becomes a blank that is not stretched.
  EXPECT_EQ(p.lines.line(1), "two" + std::string(26, ' ') + "words");
  EXPECT_EQ(p.lines.line(2), "keep  as is");
  EXPECT_EQ(p.lines.line(3), "  a" + std::string(30, ' ') + "b");

  gw::chooseRightJustify(p);  // to NO
  // The choice is a toggle, so this makes sure it ended at NO. Without justification the + is
  // plain text and stays.
  ASSERT_FALSE(p.settings.rightJustify);
  j.openInput(crLines({"two words\t", "+keep  as is"}));
  ASSERT_EQ(gw::fillChunk(p, true), ChunkOutcome::inputEnded);
  EXPECT_EQ(p.lines.line(1), "two words");
  EXPECT_EQ(p.lines.line(2), "+keep  as is");
}

int gReads = 0;
// Fails the second call with EIO and passes the others to the real read. The count is a global
// because the reader is given a plain function.
ssize_t failSecondRead(int fd, void* buffer, std::size_t count) {
  if (++gReads == 2) {
    errno = EIO;
    return -1;
  }
  return ::read(fd, buffer, count);
}

TEST_F(ChunkReader, AReadErrorIsReported) {
  gReads = 0;
  p.input.setReadFunction(&failSecondRead);
  // More bytes than one buffer holds, so a second read is needed while lines are still to come.
  std::string bytes;
  while (bytes.size() < gw::TextInputFile::kBufferSize + 100) bytes += "0123456789\r";
  j.openInput(bytes);
  ChunkOutcome out = gw::fillChunk(p, true);
  // Lines from the first buffer may fill whole pages before the failing read is reached, so pages
  // are emptied until another outcome comes.
  while (out == ChunkOutcome::chunkFull) {
    p.lines.lineCount = 0;
    out = gw::fillChunk(p, false);
  }
  EXPECT_EQ(out, ChunkOutcome::readFailed);
}

TEST_F(ChunkReader, AKeyWhileReadingAbandonsTheJob) {
  // The titles and the end mark are set beforehand so that the checks below can see them cleared.
  p.state.titleLine1 = "TITLE";
  p.state.titleLine2 = "SUB";
  p.state.endOfInput = 1;
  // The keyboard is polled before each line here, so a key at the third poll leaves two lines
  // read.
  j.keys.pressAt(3, gw::keys::function(1));  // an extended key counts too
  j.openInput(lines(1, 10));
  EXPECT_EQ(gw::fillChunk(p, true), ChunkOutcome::aborted);
  EXPECT_EQ(p.lines.lineCount, 2) << "two lines were read before the key was seen";
  EXPECT_EQ(p.lastKey, gw::keys::function(1));
  EXPECT_EQ(p.state.endOfInput, 0);
  EXPECT_TRUE(p.state.titleLine1.empty());
  EXPECT_TRUE(p.state.titleLine2.empty());
  EXPECT_FALSE(p.input.isOpen());
  expectMenuShown();
}

// A source looked at only every few polls (as the terminal's and the
// command line's are): the lines between two looks are read in one run,
// and a key is still seen at the poll that looks, whatever stands in
// between (a line too long, a page's end, the end of the buffer).
TEST(ChunkReaderRuns, AKeyIsSeenAtThePollThatLooksAtTheSource) {
  struct Case {
    const char* name;
    int look;        // the key arrives at this look
    int lines;       // of the input
    int expectRead;  // lines read before the key was seen
  };
  // Looks at polls 1, 9, 17, ...: the poll before line n is poll n.
  const std::vector<Case> cases = {
      {"at the first look", 1, 40, 0},
      {"at the third look", 3, 40, 16},
      {"at the fifth look", 5, 40, 32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs its own rig, as looks are counted from its start. With one look in 8 polls,
    // the third look is poll 17, after 16 lines.
    gwtest::JobRig j(8);
    gw::Program& p = j.p;
    std::string input;
    for (int n = 1; n <= c.lines; ++n) input += "line" + std::to_string(n) + "\r\n";
    j.openInput(input);
    j.keys.pressAt(c.look);
    EXPECT_EQ(gw::fillChunk(p, true), ChunkOutcome::aborted);
    EXPECT_EQ(p.lines.lineCount, c.expectRead);
    EXPECT_EQ(p.lastKey, "x");
  }
}

TEST_F(ChunkReader, AfterAPageTheEndTestComesBeforeTheKeyCheck) {
  j.keys.pressAt(1);
  j.openInput(lines(1, 10));
  // With false the first line is read before the first poll, so a key already waiting leaves one
  // line. With true the same key would stop the job before any line.
  EXPECT_EQ(gw::fillChunk(p, false), ChunkOutcome::aborted);
  EXPECT_EQ(p.lines.lineCount, 1);
  EXPECT_EQ(p.lines.line(1), "line1");
}

TEST_F(ChunkReader, EchoShowsTheLineOnTwoRows) {
  gw::chooseColumnFormat(p);  // TWO (COND.): 60 characters
  ASSERT_EQ(p.settings.geometry.columnWidth, 60);
  std::string wide;
  // Running letters instead of one repeated letter show a part that lands in the wrong place.
  for (int i = 0; i < 60; ++i) wide.push_back(static_cast<char>('A' + i % 26));
  j.openInput(crLines({wide}));
  ASSERT_EQ(gw::fillChunk(p, false), ChunkOutcome::inputEnded);
  // Row 16 takes the first 34 characters from column 3, and row 17 the other 26.
  EXPECT_EQ(cells(p.screen(), 16, 3, 34), wide.substr(0, 34));
  EXPECT_EQ(cells(p.screen(), 17, 3, 26), wide.substr(34));

  gw::echoLine(p, "short");
  EXPECT_EQ(cells(p.screen(), 16, 3, 38), "short" + std::string(33, ' '));
  EXPECT_EQ(cells(p.screen(), 17, 1, 22), std::string(22, ' '))
      << "the tail of the last echo is gone";
}

// The echo puts a line in place at once; the grid, the colours and the
// cursor end as the three console writes of the echo leave them.
TEST_F(ChunkReader, EchoLeavesTheScreenAsItsThreeWritesDo) {
  const std::string wide(60, 'w');
  // The lengths lie around the split at 34: empty, 1, 34, 35, 55 and the full 60, with a high
  // character and a tab among them.
  for (const std::string& line :
       {std::string(), std::string("x"), wide.substr(0, 34), wide.substr(0, 35),
        wide.substr(0, 54) + "\xE9", wide, std::string("with a tab\there")}) {
    SCOPED_TRACE("a line of " + std::to_string(line.size()));
    // Rows 15 to 18 get a different letter each, in colours the echo does not use, so a cell
    // wrongly changed or left alone shows.
    p.screen().setColours(4, 2, 5);
    for (int r = 15; r <= 18; ++r)
      p.screen().writeAt(r, 1, std::string(39, static_cast<char>('a' + r)));
    p.screen().setColours(15, 1, 1);
    // Copied before the echo, so that both screens start from the same state.
    gw::ConsoleScreen written = p.screen();
    gw::echoLine(p, line);
    written.writeAt(16, 3, std::string(60, ' '));
    written.writeAt(16, 3, line.substr(0, 34));
    // substr(34) throws on a string shorter than 34, so a line without a second part passes an
    // empty string.
    written.writeAt(17, 3, line.size() > 34 ? line.substr(34) : std::string());
    for (int r = 1; r <= gw::ConsoleScreen::kRows; ++r)
      for (int c = 1; c <= gw::ConsoleScreen::kColumns; ++c)
        ASSERT_EQ(p.screen().cell(r, c), written.cell(r, c)) << "row " << r << ", column " << c;
    EXPECT_EQ(p.screen().cursorRow(), written.cursorRow());
    EXPECT_EQ(p.screen().cursorColumn(), written.cursorColumn());
  }
}

TEST_F(ChunkReader, NoEchoWithoutAScreen) {
  // The silent view must leave row 16 untouched, while the line is still read and justified as
  // usual.
  p.view = &gw::silentJobView();
  const std::string row16 = p.screen().rowText(16);
  j.openInput(crLines({"seen by nobody"}));
  ASSERT_EQ(gw::fillChunk(p, true), ChunkOutcome::inputEnded);
  EXPECT_EQ(p.screen().rowText(16), row16);
  EXPECT_EQ(p.lines.line(1),
            "seen" + std::string(11, ' ') + "by" + std::string(11, ' ') + "nobody");
}

TEST_F(ChunkReader, ReadingScreen) {
  gw::drawReadingScreen(p);
  EXPECT_EQ(p.screen().rowText(14), std::string(40, '\xCD'));
  EXPECT_EQ(p.screen().cell(14, 1).fg, 3);
  EXPECT_EQ(cells(p.screen(), 23, 8, 25), "*PRESS ANY KEY TO ESCAPE*");
  EXPECT_EQ(p.screen().cell(23, 8).fg, 14);
  // The rule and the prompt have colours of their own, but the screen must be left at 15 on 1 for
  // what is written next.
  EXPECT_EQ(p.screen().foreground(), 15);
  EXPECT_EQ(p.screen().background(), 1);
}

}  // namespace
