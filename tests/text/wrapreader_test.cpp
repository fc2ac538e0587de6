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
#include "text/chunkreader.hpp"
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
    for (int n = 1; n <= p.lines.lineCount; ++n) held.push_back(p.lines.line(n));
    while (!held.empty() && held.back() == " ") held.pop_back();
    return held;
  }
};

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
  EXPECT_EQ(gwtest::cells(p.screen, 16, 3, 22), "   +5 degrees at noon.");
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
       "gridweaver: " + (dir / "wide.txt") + ":1: line is 53 characters; a column holds 34\n"},
      {{"print", "--wrap", dir / "wide.txt"}, 0, ""},
      {{"print", "--wrap", "--language", "en_US", dir / "wide.txt"}, 0, ""},
      {{"print", "--wrap", "--language", "xx", dir / "wide.txt"},
       2,
       "gridweaver: --language: no hyphenation patterns for \"xx\" in /usr/share/hyphen (install "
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
