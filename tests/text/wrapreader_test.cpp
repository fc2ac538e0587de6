#include "text/wrapreader.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/binaryrun.hpp"
#include "print/pipeline_rig.hpp"
#include "shell/options.hpp"
#include "support/rig.hpp"
#include "print/chunkreader.hpp"
#include "text/hyphenation.hpp"

namespace {

using gw::ChunkOutcome;

const gw::Hyphenator* english() {
  static const std::unique_ptr<gw::Hyphenator> h = [] {
    std::string error;
    return gw::Hyphenator::load("en-us", error);
  }();
  return h.get();
}

std::vector<std::string> wordsOf(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

// The words of filled lines, the hyphens the filler added taken out again.
std::vector<std::string> wordsOfLines(const std::vector<std::string>& lines) {
  std::string all;
  for (const auto& l : lines) {
    if (l.size() >= 2 && l.back() == '-' && l[l.size() - 2] != ' ') {
      all += l.substr(0, l.size() - 1);
    } else {
      all += l + "\n";
    }
  }
  return wordsOf(all);
}

class WrapReaderJob : public ::testing::Test {
 protected:
  gwtest::JobRig j;
  gw::Program& p = j.p;
  gw::WrapReader wrap{english()};

  void SetUp() override { p.wrap = &wrap; }

  // The held lines of the one page the input makes, up to the fill lines.
  std::vector<std::string> readPage(const std::string& bytes) {
    j.openInput(bytes);
    EXPECT_EQ(gw::fillChunk(p, true), ChunkOutcome::inputEnded);
    std::vector<std::string> held;
    for (int n = 1; n <= p.lines.lineCount; ++n) held.emplace_back(p.lines.line(n).view());
    while (!held.empty() && held.back() == " ") held.pop_back();
    return held;
  }

  // The held lines of every page, the file read as `options` say (through
  // the conditioning when they make it a modern file).
  std::vector<std::string> readAll(const std::string& bytes, const gw::TextOptions& options) {
    j.openInput(bytes);
    EXPECT_TRUE(p.conditioning->begin(p.input, options)) << p.conditioning->errorText();
    std::vector<std::string> held;
    for (bool first = true;; first = false) {
      p.lines.lineCount = 0;
      const ChunkOutcome outcome = gw::fillChunk(p, first);
      for (int n = 1; n <= p.lines.lineCount; ++n) held.emplace_back(p.lines.line(n).view());
      if (outcome != ChunkOutcome::chunkFull) {
        EXPECT_EQ(outcome, ChunkOutcome::inputEnded);
        break;
      }
    }
    while (!held.empty() && held.back() == " ") held.pop_back();
    return held;
  }
};

gw::TextOptions reading(gw::TextReading how, std::string encoding = "auto") {
  gw::TextOptions o;
  o.reading = how;
  o.encoding = std::move(encoding);
  return o;
}

// A paragraph of `words` words on one line, as a Unix editor keeps it:
// with `accented`, one word in four is written with an accent (in UTF-8) and
// `plain` gets its ASCII form, as the program prints it.
std::string longParagraph(int words, bool accented, std::string& plain) {
  static const char* const kWords[] = {"harbour", "bridge",  "caf\xc3\xa9",  "reopens",
                                       "on",      "Tuesday", "cr\xc3\xa8me", "committee"};
  static const char* const kPlain[] = {"harbour", "bridge",  "cafe",  "reopens",
                                       "on",      "Tuesday", "creme", "committee"};
  std::string line;
  plain.clear();
  for (int i = 0; i < words; ++i) {
    const auto k = static_cast<std::size_t>(i % 8);
    const bool accent = accented && (k == 2 || k == 6);
    const std::string word = std::string(accent ? kWords[k] : kPlain[k]) +
                             (i % 10 == 0 ? std::to_string(i) : std::string());
    line += (i ? " " : "") + word;
    plain +=
        (i ? " " : "") + std::string(kPlain[k]) + (i % 10 == 0 ? std::to_string(i) : std::string());
  }
  return line;
}

// The reader stores the filled lines: widened to the column (34) but for a
// paragraph's last, the file's blank lines kept, and echoes them.
TEST_F(WrapReaderJob, ReaderHoldsTheFilledLines) {
  const std::vector<std::string> held = readPage(
      "Harbour Bridge Reopens\r\rThe first vehicle across was the milk lorry\r"
      "from the farm, which had taken the long road around the estuary.\r\r"
      "   +5 degrees at noon.\r");
  const std::vector<std::string> expected = {
      "Harbour Bridge Reopens",
      "",
      "The  first  vehicle across was the",
      "milk  lorry  from  the farm, which",
      "had taken the long road around the",
      "estuary.",
      "",
      "   +5 degrees at noon.",
  };
  EXPECT_EQ(held, expected);
  EXPECT_EQ(gwtest::cells(p.screen(), 16, 3, 22), "   +5 degrees at noon.");
}

TEST_F(WrapReaderJob, WithJustificationOffNothingIsWidened) {
  gw::chooseRightJustify(p);
  const std::vector<std::string> held = readPage(
      "The first vehicle across was the milk lorry from the farm, which had taken the "
      "long road around the estuary.\r");
  const std::vector<std::string> expected = {
      "The first vehicle across was the",
      "milk lorry from the farm, which",
      "had taken the long road around the",
      "estuary.",
  };
  EXPECT_EQ(held, expected);
}

// Line ends as a file of today has them, and lines longer than the file's
// 255 characters: no word is split and none lost.
TEST_F(WrapReaderJob, LongLinesAndLineFeedsLoseNoWord) {
  std::string sentence;
  for (int i = 0; i < 40; ++i) sentence += "harbour" + std::to_string(i) + " bridge ";
  const std::string text = "First paragraph\nstill the first.\n\n" + sentence + "\r\rLast.\r";
  const std::vector<std::string> held = readPage(text);
  std::string all;
  for (const auto& l : held) {
    EXPECT_LE(l.size(), 34u) << l;
    all += l + "\n";
  }
  // Hyphens the filler added come out again before the words are compared.
  std::string unhyphenated;
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (all[i] == '-' && i + 1 < all.size() && all[i + 1] == '\n') {
      ++i;
      continue;
    }
    unhyphenated += all[i];
  }
  EXPECT_EQ(wordsOf(unhyphenated), wordsOf(text));
  EXPECT_EQ(held.front(), "First paragraph still the first.");
  EXPECT_EQ(held[1], "");
  EXPECT_EQ(held.back(), "Last.");
}

// A line far longer than the lines the file reader and the conditioning
// hand over (a Unix file holds a paragraph on one line) comes through
// whole, however it is read: in pieces, each saying that the line goes on.
TEST_F(WrapReaderJob, AParagraphOnOneLongLineLosesNoWord) {
  struct Case {
    const char* name;
    bool accented;
    std::string lineEnd;
    gw::TextOptions options;
    std::string tab;  // between the words of every third pair
  };
  const std::vector<Case> cases = {
      {"UTF-8, LF", true, "\n", reading(gw::TextReading::automatic), ""},
      {"UTF-8, LF, tabs", true, "\n", reading(gw::TextReading::automatic), "\t"},
      {"ASCII, LF", false, "\n", reading(gw::TextReading::automatic), ""},
      {"a DOS file", false, "\r\n", reading(gw::TextReading::dos, "raw"), ""},
      {"a DOS file in UTF-8", true, "\r\n", reading(gw::TextReading::dos, "utf-8"), ""},
      {"cp1252, LF", true, "\n", reading(gw::TextReading::unix, "cp1252"), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string plain;
    std::string line = longParagraph(700, c.accented, plain);
    ASSERT_GT(line.size(), 5000u);
    if (!c.tab.empty()) {
      for (std::size_t at = line.find(' '); at != std::string::npos; at = line.find(' ', at + 30))
        line[at] = c.tab[0];
    }
    if (c.options.encoding == "cp1252") {
      // The same letters in the single byte each has there.
      for (std::size_t at; (at = line.find("\xc3\xa9")) != std::string::npos;)
        line.replace(at, 2, "\xe9");
      for (std::size_t at; (at = line.find("\xc3\xa8")) != std::string::npos;)
        line.replace(at, 2, "\xe8");
    }
    const std::string text = "Before it.\n\n" + line + c.lineEnd + c.lineEnd + "After it.\n";
    const std::vector<std::string> held =
        readAll(c.lineEnd == "\n" ? text : [&] {
          std::string dos;
          for (const char ch : text) dos += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
          return dos;
        }(), c.options);
    for (const auto& l : held) ASSERT_LE(l.size(), 34u) << l;
    EXPECT_EQ(wordsOfLines(held), wordsOf("Before it. " + plain + " After it."));
    ASSERT_GE(held.size(), 4u);
    EXPECT_EQ(held[1], "");
    EXPECT_EQ(held[held.size() - 2], "") << "the blank line after the long one is kept";
  }
}

// A line of exactly the length of the reader's pieces is a line of its own:
// not glued to the next, and the blank line after it kept.
TEST_F(WrapReaderJob, ALineAsLongAsAPieceEndsThere) {
  std::string line;
  while (line.size() + 5 <= 247) line += line.empty() ? "word" : " word";
  line += " end";
  line.resize(255, 'd');
  ASSERT_EQ(line.size(), 255u);
  const std::string tail = line.substr(line.rfind(' ') + 1);
  struct Case {
    const char* name;
    std::string text;
    gw::TextOptions options;
  };
  const std::vector<Case> cases = {
      {"DOS", line + "\rstart here\r\r" + line + "\r\rNext.\r",
       reading(gw::TextReading::dos, "raw")},
      {"LF", line + "\nstart here\n\n" + line + "\n\nNext.\n", reading(gw::TextReading::unix)},
      {"DOS in UTF-8", "\xc3\xa9" + line.substr(1) + "\rstart here\r\r" + line + "\r\rNext.\r",
       reading(gw::TextReading::dos, "utf-8")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::string> held = readAll(c.text, c.options);
    const std::vector<std::string> words = wordsOfLines(held);
    const std::vector<std::string> expected = wordsOf(line + " start here " + line + " Next.");
    ASSERT_EQ(words.size(), expected.size());
    EXPECT_EQ(std::vector(words.begin() + 1, words.end()),
              std::vector(expected.begin() + 1, expected.end()));
    std::vector<std::size_t> blanks;
    for (std::size_t i = 0; i < held.size(); ++i)
      if (held[i].empty()) blanks.push_back(i);
    ASSERT_EQ(blanks.size(), 2u);
    EXPECT_EQ(held[blanks[0] - 1].substr(held[blanks[0] - 1].rfind(' ') + 1), "here");
    EXPECT_EQ(held[blanks[1] - 1].substr(held[blanks[1] - 1].rfind(' ') + 1), tail);
    EXPECT_EQ(held.back(), "Next.");
  }
}

// What --wrap prints is what the same lines print without it when each
// paragraph's last line is marked with "+" and the file breaks them: the
// widening is the program's own, and no last line is widened.
TEST(WrapCommand, PrintsWhatTheMarkedLinesPrint) {
  gwtest::ScratchDir dir;
  const std::string prose =
      "Harbour Bridge Reopens\r\rAfter eleven months of repairs the harbour bridge opened "
      "again to traffic on Tuesday morning. The first vehicle across was the milk lorry from "
      "the Fenwick farm.\r\r   The work replaced the old iron deck with a lighter one of "
      "steel and timber, painted the towers, and renewed the cables.\r";
  gwtest::writeFile(dir / "prose.txt", prose);

  for (const std::string columns : {"2", "3"}) {
    gw::FillOptions o;
    o.width = columns == "2" ? 34 : 28;
    o.hyphenator = english();
    gw::ParagraphFiller filler(o);
    std::string marked;
    std::size_t from = 0;
    gw::FilledLine line;
    auto drain = [&] {
      while (filler.takeLine(line)) {
        std::string bytes;
        gw::encodeColumns(line.text, bytes);
        // A last line as wide as the column is not widened anyway (and a
        // "+" would make it too long).
        const bool mark = !line.widen() && !bytes.empty() && bytes.size() < std::size_t(o.width);
        marked += (mark ? "+" : "") + bytes + "\r";
      }
    };
    for (std::size_t cr; (cr = prose.find('\r', from)) != std::string::npos; from = cr + 1) {
      std::u32string decoded;
      gw::decodeColumns(prose.substr(from, cr - from), decoded);
      filler.addLine(decoded);
      drain();
    }
    filler.endText();
    drain();
    gwtest::writeFile(dir / "marked.txt", marked);

    const auto wrapped =
        gwtest::runGridweaver({"print", "--wrap", "-c", columns, dir / "prose.txt"}, dir);
    const auto byHand = gwtest::runGridweaver({"print", "-c", columns, dir / "marked.txt"}, dir);
    ASSERT_EQ(wrapped.status, 0) << wrapped.err;
    ASSERT_EQ(byHand.status, 0) << byHand.err;
    EXPECT_EQ(wrapped.out, byHand.out) << columns << " columns";
  }
}

// A paragraph held on one line of thousands of characters prints as the
// same words a few to a line do: nothing of the long line is lost.
TEST(WrapCommand, AParagraphOnOneLinePrintsWhole) {
  gwtest::ScratchDir dir;
  std::string plain;
  const std::string line = longParagraph(700, true, plain);
  ASSERT_GT(line.size(), 5000u);
  std::string shortLines = line;
  for (std::size_t at = 0, n = 0; (at = shortLines.find(' ', at)) != std::string::npos; ++at)
    if (++n % 5 == 0) shortLines[at] = '\n';
  gwtest::writeFile(dir / "long.txt", "Heading\n\n" + line + "\n\nThe end.\n");
  gwtest::writeFile(dir / "short.txt", "Heading\n\n" + shortLines + "\n\nThe end.\n");
  const auto fromLong = gwtest::runGridweaver({"print", "--wrap", dir / "long.txt"}, dir);
  const auto fromShort = gwtest::runGridweaver({"print", "--wrap", dir / "short.txt"}, dir);
  ASSERT_EQ(fromLong.status, 0) << fromLong.err;
  ASSERT_EQ(fromShort.status, 0) << fromShort.err;
  EXPECT_EQ(fromLong.out, fromShort.out);
  EXPECT_NE(fromLong.out.find("The end."), std::string::npos);
}

TEST(WrapCommand, AnyLineLengthPrintsAndLanguagesAreChecked) {
  gwtest::ScratchDir dir;
  const std::string wide = "A line of fifty-three characters, for a column of 34.\r";
  ASSERT_EQ(wide.size(), 54u);
  gwtest::writeFile(dir / "wide.txt", wide);
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{"print", dir / "wide.txt"},
       1,
       "gridweaver: " + (dir / "wide.txt") +
           ":1: line is 53 characters; a column holds 34 (--wrap fills paragraphs, --long-lines "
           "fold or cut prints such lines)\n"},
      {{"print", "--wrap", dir / "wide.txt"}, 0, ""},
      {{"print", "--wrap", "--language", "en_US", dir / "wide.txt"}, 0, ""},
      {{"print", "--wrap", "--language", "xx", dir / "wide.txt"},
       2,
       "gridweaver: --language xx: no hyphenation patterns for \"xx\" in /usr/share/hyphen "
       "(install "
       "the hyphen-xx package)\n"},
      {{"print", "--language", "de", dir / "wide.txt"}, 2, ""},
  };
  for (const auto& c : cases) {
    const auto r = gwtest::runGridweaver(c.args, dir);
    EXPECT_EQ(r.status, c.status) << c.args.back() << " " << r.err;
    if (!c.err.empty() || c.status == 0) {
      EXPECT_EQ(r.err, c.err);
    }
  }
}

}  // namespace
