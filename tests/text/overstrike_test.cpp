// Backspace overstrike under the unix reading, and the national sets'
// letters, as the conditioning hands a line over: the letters, and the
// marks of the bold and underlined ones.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devices/textinput.hpp"
#include "print/pipeline_rig.hpp"
#include "support/rig.hpp"
#include "text/conditioning.hpp"

namespace {

using gwtest::showBytes;

struct Line {
  std::string text;
  // One letter a byte of the line: '.' plain, 'b' bold, 'u' underlined,
  // 'B' both.
  std::string marks;
};

struct Read {
  std::vector<Line> lines;
  long controlsDropped = 0;
};

Read readLines(const std::string& bytes, gw::TextOptions options,
               gw::PrinterModel printer = gw::PrinterModel::epsonRx80) {
  Read out;
  gwtest::TempDir dir;
  gw::TextInputFile input;
  EXPECT_TRUE(input.openInput(dir.write("in.txt", bytes)));
  gw::LineConditioner c;
  EXPECT_TRUE(c.begin(input, options, printer)) << c.errorText();
  EXPECT_TRUE(c.active());
  for (int guard = 0; guard < 1000; ++guard) {
    const std::optional<bool> atEnd = c.atEnd();
    if (!atEnd || *atEnd) break;
    std::string_view text;
    if (!c.readLine(text, 1, 100)) break;
    Line line{std::string(text), std::string(text.size(), '.')};
    for (const gw::OverstrikeMark& m : c.lineMarks())
      for (std::size_t k = m.at; k < std::size_t{m.at} + m.length; ++k) {
        char& at = line.marks.at(k);
        const char kind = m.kind == gw::OverstrikeMark::bold ? 'b' : 'u';
        at = at == '.' || at == kind ? kind : 'B';
      }
    out.lines.push_back(line);
  }
  out.controlsDropped = c.counts().controlsDropped;
  return out;
}

gw::TextOptions unix(gw::PrinterCharset charset = gw::PrinterCharset::ascii) {
  gw::TextOptions o;
  o.reading = gw::TextReading::unix;
  o.charset = charset;
  return o;
}

TEST(Overstrike, BoldAndUnderlineAsNroffWritesThem) {
  const struct {
    const char* name;
    std::string input;
    std::string text;
    std::string marks;
    long dropped;
  } cases[] = {
      {"bold", "N\bNA\bAM\bME\bE", "NAME", "bbbb", 0},
      {"underline", "_\bf_\bi_\bl_\be", "file", "uuuu", 0},
      {"mixed with plain", "see _\bf(1) and l\bls\bs.", "see f(1) and ls.", "....u........bb.", 0},
      {"bold underscore", "a_\b_b", "a_b", ".b.", 0},
      {"a blank struck over a letter", "a_\b b", "a_b", "...", 0},
      {"bold and underlined", "_\bX\bX", "X", "B", 0},
      {"struck three times", "X\bX\bX", "X", "b", 0},
      {"a lone backspace", "\bab", "ab", "..", 1},
      {"two different letters", "o\b+", "o+", "..", 1},
      {"before a tab", "a\b\tb", "a       b", ".........", 1},
      {"at the line's end", "ab\b", "ab", "..", 1},
      {"two backspaces", "a\b\ba", "aa", "..", 2},
      {"a letter beyond ASCII", "\xc3\xa9\b\xc3\xa9 _\b\xc3\xa9", "e e", "b.u", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Read r = readLines(c.input + "\n", unix());
    ASSERT_EQ(r.lines.size(), 1u);
    EXPECT_EQ(showBytes(r.lines[0].text), showBytes(c.text));
    EXPECT_EQ(r.lines[0].marks, c.marks);
    EXPECT_EQ(r.controlsDropped, c.dropped);
  }
}

// The national sets' letters are put as their line bytes, bold ones too;
// the Gemini has no yen, which prints as in ASCII.
TEST(Overstrike, NationalLettersKeepTheirMarks) {
  const Read epson =
      readLines("\xc3\xa4\b\xc3\xa4 \xc2\xa5 \xc3\xa1\n", unix(gw::PrinterCharset::national));
  ASSERT_EQ(epson.lines.size(), 1u);
  EXPECT_EQ(showBytes(epson.lines[0].text), showBytes("\x84 \x9d a"));
  EXPECT_EQ(epson.lines[0].marks, "b....");
  const Read gemini = readLines("\xc2\xa5 e\xcc\x81\n", unix(gw::PrinterCharset::national),
                                gw::PrinterModel::gemini10x);
  ASSERT_EQ(gemini.lines.size(), 1u);
  EXPECT_EQ(showBytes(gemini.lines[0].text), showBytes("JPY \x82"));
}

// A DOS file read through the conditioning (an encoding named) keeps its
// backspaces as bytes.
TEST(Overstrike, DosFilesKeepEveryByte) {
  gw::TextOptions o;
  o.reading = gw::TextReading::dos;
  o.encoding = "latin1";
  const Read r = readLines("X\bX _\bY\r", o);
  ASSERT_EQ(r.lines.size(), 1u);
  EXPECT_EQ(showBytes(r.lines[0].text), showBytes("X\bX _\bY"));
  EXPECT_EQ(r.lines[0].marks, ".......");
}

}  // namespace
