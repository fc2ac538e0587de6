/*
 * Checks how a line is widened to the column width by adding blanks to its gaps, holding the
 * widening under test to a slow one that works pass by pass. The example table checks both against
 * written results; the random lines then compare them with each other and with both roads of
 * justifyIntoBy. The slow one finishes only on lines that can grow to exactly the width, so the
 * inputs keep to that. The other tests cover the settings, the indent markers, empty views and the
 * reuse of a string's storage.
 */
#include "print/justify.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "support/justifyline.hpp"
#include "support/rig.hpp"

namespace {

using gwtest::showBytes;

// The widening exactly as the passes go, kept as the reference that the
// one-scan widening is held to. Positions are 1-based as in the procedure.
void literalJustify(std::string& line, bool rightJustify, int columnWidth) {
  // With justification off even a leading plus stays. An empty line leaves here, so line[0] below
  // is a real character.
  if (!rightJustify || line.empty()) return;
  if (line[0] == '+') {
    line = line.substr(1);
    return;
  }
  // Carets hide the indentation from the passes, which look for blanks only; otherwise the
  // indentation would be widened like a gap.
  if (line[0] == ' ') {
    for (std::size_t i = 0; i < line.size() && line[i] == ' '; ++i) line[i] = '^';
  }
  const auto width = static_cast<std::size_t>(columnWidth);
  // Past the end this gives a zero byte, which is no blank, so a scan can run up to the width on a
  // shorter line.
  auto at = [&](std::size_t p) { return p <= line.size() ? line[p - 1] : '\0'; };
  // The passes need a blank to work on and a line shorter than the width: each step only adds, so
  // a longer line with a gap would never meet the width.
  if (line.size() != width && line.find(' ') != std::string::npos) {
    bool done = false;
    // Each pass gives every gap one blank, from the left, until the width is met. "a b c d e" at
    // width 16 needs 7: the first pass adds 4, the second 3, so the gaps become 3, 3, 3 and 2.
    while (!done) {
      std::size_t p = 1;
      while (p <= width && !done) {
        if (at(p) == ' ') {
          // As p counts from 1, index p is the place just after the blank found. The whole gap is
          // then skipped, or the same pass would find it again and the first gap would take
          // everything.
          line.insert(p, 1, ' ');
          while (at(p) == ' ') ++p;
          // Tested after every single blank, so that a pass can stop midway at exactly the width.
          if (line.size() == width) done = true;
        }
        ++p;
      }
    }
  }
  // Runs for unwidened lines too, and also turns carets that the input itself had at the front
  // into blanks.
  if (line[0] == '^') {
    for (std::size_t i = 0; i < line.size() && line[i] == '^'; ++i) line[i] = ' ';
  }
}

struct JustifyCase {
  const char* name;
  std::string in;
  int width;
  bool rightJustify;
  std::string out;
};

std::string blanks(int n) { return std::string(static_cast<std::size_t>(n), ' '); }

TEST(Justify, Examples) {
  const std::string w12(12, 'a');
  // In the first case 12 + 1 + 6 + 1 + 5 = 25 characters need 3 more for 28: one for each gap,
  // then another for the first, which makes gaps of 3 and 2.
  const std::vector<JustifyCase> cases = {
      {"25 characters, two single gaps: the first gets the extra blank",
       w12 + " " + std::string(6, 'b') + " " + std::string(5, 'c'), 28, true,
       w12 + blanks(3) + std::string(6, 'b') + blanks(2) + std::string(5, 'c')},
      {"a gap of three and a gap of one both get one",
       std::string(10, 'a') + blanks(3) + std::string(6, 'b') + " " + std::string(6, 'c'), 28, true,
       std::string(10, 'a') + blanks(4) + std::string(6, 'b') + blanks(2) + std::string(6, 'c')},
      {"indentation stays as it was", blanks(3) + std::string(8, 'a') + " " + std::string(8, 'b'),
       28, true, blanks(3) + std::string(8, 'a') + blanks(9) + std::string(8, 'b')},
      {"the only gap at the end fills the line", std::string(19, 'a') + " ", 28, true,
       std::string(19, 'a') + blanks(9)},
      {"a single word is left alone", "word", 28, true, "word"},
      {"an indented single word is left alone", blanks(3) + "word", 28, true, blanks(3) + "word"},
      {"a plus line loses its plus and is not widened", "+not widened here", 28, true,
       "not widened here"},
      {"a plus alone becomes empty", "+", 28, true, ""},
      {"no justification keeps the plus", "+kept as is", 28, false, "+kept as is"},
      {"a plus after a blank is an ordinary line", " +a b", 10, true, " +a" + blanks(6) + "b"},
      {"exactly the width: unchanged", std::string(13, 'a') + " " + std::string(14, 'b'), 28, true,
       std::string(13, 'a') + " " + std::string(14, 'b')},
      {"leading carets of the input print as blanks", "^^a b", 28, true,
       blanks(2) + "a" + blanks(24) + "b"},
      {"leading carets on a full line still become blanks", "^^" + std::string(26, 'z'), 28, true,
       blanks(2) + std::string(26, 'z')},
      {"blanks then carets make one indentation", "  ^^a b", 10, true,
       blanks(4) + "a" + blanks(4) + "b"},
      {"carets elsewhere stay", "a^b c^", 10, true, "a^b" + blanks(5) + "c^"},
      {"a line of blanks is unchanged", blanks(7), 28, true, blanks(7)},
      {"the empty line is unchanged", "", 28, true, ""},
      {"no justification leaves the line as it is", "a b", 28, false, "a b"},
      {"many gaps: the left ones get the extra blanks", "a b c d e", 16, true,
       "a" + blanks(3) + "b" + blanks(3) + "c" + blanks(3) + "d" + blanks(2) + "e"},
      {"width 60, one gap", "left right", 60, true, "left" + blanks(51) + "right"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string line = c.in;
    gwtest::justifyLine(line, c.rightJustify, c.width);
    EXPECT_EQ(showBytes(line), showBytes(c.out));
    // The reference starts from the input again and must meet the same written result, so a
    // failure tells which of the two is off.
    std::string reference = c.in;
    literalJustify(reference, c.rightJustify, c.width);
    EXPECT_EQ(showBytes(reference), showBytes(c.out)) << "the reference disagrees";
  }
}

TEST(Justify, FollowsTheSettings) {
  gw::JobSettings settings;
  settings.geometry.columnWidth = 10;
  settings.rightJustify = true;
  std::string line = "a b";
  gwtest::justifyLine(line, settings);
  EXPECT_EQ(line, "a" + blanks(8) + "b");
  settings.rightJustify = false;
  line = "+a b";
  gwtest::justifyLine(line, settings);
  EXPECT_EQ(line, "+a b");
}

TEST(Justify, IndentMarkers) {
  struct Case {
    std::string in, protectedForm, restored;
  };
  // Restoring is no exact reverse: " ^x^" comes back as "  x^", since a caret next to the
  // indentation joins it. Blanks at the end are never marked.
  const std::vector<Case> cases = {
      {"  ab c", "^^ab c", "  ab c"}, {"   ", "^^^", "   "}, {"ab  ", "ab  ", "ab  "}, {"", "", ""},
      {" ^x^", "^^x^", "  x^"},
  };
  for (const auto& c : cases) {
    std::string line = c.in;
    gw::protectIndent(line);
    EXPECT_EQ(line, c.protectedForm) << "[" << c.in << "]";
    gw::restoreIndent(line);
    EXPECT_EQ(line, c.restored) << "[" << c.in << "]";
  }
}

// Random lines of words, gaps, indentation, carets, plus signs and control
// bytes: the one-scan widening gives what the passes give.
TEST(Justify, OneScanEqualsThePassesOnRandomLines) {
  // The fixed seed repeats the same lines on each run with the same standard library; the
  // distribution's results may differ between libraries.
  std::mt19937 rng(5022026);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  // Holds no blank: gaps and indentation are added on their own below, which controls how often
  // they come.
  const std::string alphabet = "abcXYZ09.,^+\t\x7f\xe9";
  int widened = 0;
  for (int i = 0; i < 5000; ++i) {
    const int width = std::vector<int>{
        28, 34, 60, 64, 5, 1, 100, 32, 33, 16}[static_cast<std::size_t>(pick(0, 9))];
    std::string line;
    // Never more than the width, which the reference needs in order to finish; 0 gives the empty
    // line.
    const int length = pick(0, width);
    if (pick(0, 3) == 0) line.append(static_cast<std::size_t>(pick(1, 4)), ' ');
    while (static_cast<int>(line.size()) < length) {
      if (pick(0, 2) == 0) {
        line.append(static_cast<std::size_t>(pick(1, 3)), ' ');
      } else {
        line.push_back(
            alphabet[static_cast<std::size_t>(pick(0, static_cast<int>(alphabet.size()) - 1))]);
      }
    }
    // The indentation or the last gap may have run past the chosen length, so the line is cut back
    // to it.
    line.resize(static_cast<std::size_t>(length));
    const bool on = pick(0, 5) != 0;
    std::string fast = line;
    std::string reference = line;
    gwtest::justifyLine(fast, on, width);
    literalJustify(reference, on, width);
    ASSERT_EQ(showBytes(fast), showBytes(reference))
        << "line [" << showBytes(line) << "] width " << width << " justify " << on;
    // Both ways of widening, whichever this processor takes.
    for (const gw::JustifyRoad road : {gw::JustifyRoad::spread, gw::JustifyRoad::moves}) {
      // Spare bytes stand behind the line, but the view passed on ends at the line itself; the
      // output likewise has room beyond the longest result.
      std::string in = line + std::string(gw::kJustifySlack, ' ');
      std::string out(
          std::max(line.size(), static_cast<std::size_t>(width)) + gw::kJustifyOvershoot, '\0');
      // The call writes into out first and returns the length, to which resize then cuts the
      // buffer.
      out.resize(gw::justifyIntoBy(road, out.data(), std::string_view(in).substr(0, line.size()),
                                   on, width));
      ASSERT_EQ(showBytes(out), showBytes(reference))
          << "line [" << showBytes(line) << "] width " << width << " justify " << on
          << (road == gw::JustifyRoad::spread ? " spread" : " moves");
    }
    if (fast.size() != line.size()) ++widened;
  }
  // Guards the generator: if few lines changed length, the comparisons above would prove little.
  EXPECT_GT(widened, 1200) << "the random lines should mostly need widening";
}

// An empty line may come as a view of no bytes at all (a form feed's blank
// lines): nothing is read or written, on either road, justified or not.
TEST(Justify, AnEmptyViewReadsNothing) {
  for (const bool on : {true, false}) {
    for (const int width : {28, 60, 100}) {
      char out[160] = {};
      // A default view has a null data pointer. The length stays 0 even when justifying, so an
      // empty line is not filled up to the width.
      EXPECT_EQ(gw::justifyInto(out, std::string_view{}, on, width), 0u);
      for (const gw::JustifyRoad road : {gw::JustifyRoad::spread, gw::JustifyRoad::moves})
        EXPECT_EQ(gw::justifyIntoBy(road, out, std::string_view{}, on, width), 0u);
    }
  }
}

TEST(Justify, AWidenedLineKeepsItsStorage) {
  // The first widening may give the string its working room; from then on a
  // line buffer's string is widened where it stands, page after page.
  std::string line = "a b c";
  gwtest::justifyLine(line, true, 60);
  EXPECT_EQ(line.size(), 60u);
  // Taken after the first widening, which may still move the string to larger storage.
  const char* storage = line.data();
  for (const char* text : {"d e f", "one two", "x"}) {
    line = text;
    gwtest::justifyLine(line, true, 60);
    EXPECT_EQ(line.data(), storage) << text;
  }
  // The last text has no gap, so it keeps its single character instead of being filled to 60.
  EXPECT_EQ(line, "x");
}

}  // namespace
