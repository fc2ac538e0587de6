#include "text/filler.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "print/justify.hpp"
#include "print/pipeline_rig.hpp"
#include "support/english.hpp"
#include "support/printedcolumns.hpp"
#include "text/hyphenation.hpp"
#include "text/wrapreader.hpp"

namespace {

// Each byte becomes exactly one character, so the size of the result is its width in columns. The
// bytes are not read as UTF-8: 0x82 alone is a whole letter.
std::u32string wide(std::string_view s) {
  std::u32string out;
  gw::decodeColumns(s, out);
  return out;
}

// Undoes wide() without loss, so an offset found in the wide text also holds in the narrow one.
// The random prose test relies on that when it looks for a gap.
std::string narrow(std::u32string_view s) {
  std::string out;
  gw::encodeColumns(s, out);
  return out;
}

// std::span has no equality operator, so the points are copied into a vector that EXPECT_EQ can
// compare and print.
std::vector<std::uint16_t> asVector(std::span<const std::uint16_t> points) {
  return {points.begin(), points.end()};
}

using gwtest::english;

// A text (lines ended by LF) set as the reader stores it with --wrap: each
// filled line, widened unless it is a paragraph's last.
std::vector<std::string> setText(const std::string& text, int width, bool justify,
                                 const gw::Hyphenator* hyphenator = &english()) {
  gw::FillOptions o;
  o.width = width;
  o.justify = justify;
  o.hyphenator = hyphenator;
  gw::ParagraphFiller filler(o);
  std::vector<std::string> out;
  gw::FilledLine line;
  // Runs after every added line as well as at the end, so lines are taken while the paragraph is
  // still growing.
  auto drain = [&] {
    // False means only that no line is ready at the moment; a later addLine or endText may make
    // more.
    while (filler.takeLine(line)) {
      std::string stored;
      // widen() is true of every line but a paragraph's last even when justification is off, so
      // justify has to be tested as well or ragged lines would be stretched.
      gw::storeFilledLine(stored, narrow(line.text), line.widen() && justify, width);
      out.push_back(stored);
    }
  };
  std::size_t from = 0;
  while (from < text.size()) {
    std::size_t lf = text.find('\n', from);
    // A last line without an LF still counts. A text that does end in LF adds no empty line after
    // it, because the loop stops once from reaches the size, while two LFs in a row do give an
    // empty line, which separates paragraphs.
    if (lf == std::string::npos) lf = text.size();
    filler.addLine(wide(text.substr(from, lf - from)));
    drain();
    from = lf + 1;
  }
  // Nothing else tells the filler that the last paragraph is over, so its remaining lines come out
  // only in the drain after this call.
  filler.endText();
  drain();
  return out;
}

std::vector<std::string> setText(const std::string& text, const gw::FillOptions& o) {
  gw::ParagraphFiller filler(o);
  std::vector<std::string> out;
  gw::FilledLine line;
  std::size_t from = 0;
  while (from < text.size()) {
    std::size_t lf = text.find('\n', from);
    if (lf == std::string::npos) lf = text.size();
    filler.addLine(wide(text.substr(from, lf - from)));
    from = lf + 1;
  }
  filler.endText();
  while (filler.takeLine(line)) {
    std::string stored;
    gw::storeFilledLine(stored, narrow(line.text), line.widen() && o.justify, o.width);
    out.push_back(stored);
  }
  return out;
}

// The brackets make leading and trailing blanks visible in a failure, and one string for the whole
// text shows all its lines at once instead of the first that differs.
std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += "[" + l + "]\n";
  return out;
}

// One text with the stored lines expected of it, blanks added and hyphens included; an empty
// string stands for a blank line between paragraphs.
struct SetCase {
  const char* name;
  int width;
  bool justify;
  std::string text;
  std::vector<std::string> lines;
};

// Checked by hand: every widened line is the column's width with the added
// blanks on the leftmost gaps first; the breaks are the even ones.
TEST(Filler, SetsParagraphsAsExpected) {
  const std::string heading =
      "Harbour Bridge Reopens\n\nThe first vehicle across was the milk lorry from the farm, "
      "which had taken the long road around the estuary.\n";
  const std::string indented =
      "   After eleven months of repairs the harbour bridge opened again to traffic on "
      "Tuesday.\n";
  // The code is 34 characters long. In 28 columns "The code " takes 9, so 19 characters of it fit
  // and 15 go to the next line, with no hyphen added at the cut. In 34 columns it fills a line by
  // itself, which leaves "The code" short by 26 with a single gap, now 27 blanks wide.
  const std::string longWord = "The code 4f9a0c3e7b1d5f2a8c6e0b4d9f3a7c1e5b opens it.\n";
  // To work out a widened line by hand, take "the milk lorry from the": 23 characters in 28
  // columns leave 5 blanks for 4 gaps, so the first gap gets 2 more and the others 1, giving gaps
  // of 3, 2, 2 and 2. A paragraph's last line keeps its single blanks, and an indent is not a gap.
  const std::vector<SetCase> cases = {
      {"a heading and a paragraph, a hyphen at the column's edge",
       28,
       true,
       heading,
       {"Harbour Bridge Reopens", "", "The first vehicle across was",
        "the   milk  lorry  from  the", "farm,  which  had  taken the",
        "long  road  around the estu-", "ary."}},
      {"a heading and a paragraph in 34 columns",
       34,
       true,
       heading,
       {"Harbour Bridge Reopens", "", "The  first  vehicle across was the",
        "milk  lorry  from  the farm, which", "had taken the long road around the", "estuary."}},
      {"an indented paragraph keeps its indent on its first line",
       28,
       true,
       indented,
       {"   After  eleven  months  of", "repairs  the  harbour bridge",
        "opened  again  to traffic on", "Tuesday."}},
      {"an indented paragraph in 34 columns",
       34,
       true,
       indented,
       {"   After  eleven months of repairs", "the harbour bridge opened again to",
        "traffic on Tuesday."}},
      {"a word longer than the column is broken at its edge",
       28,
       true,
       longWord,
       {"The code 4f9a0c3e7b1d5f2a8c6", "e0b4d9f3a7c1e5b opens it."}},
      {"a word as long as the column has a line of its own",
       34,
       true,
       longWord,
       {"The                           code", "4f9a0c3e7b1d5f2a8c6e0b4d9f3a7c1e5b", "opens it."}},
      {"a paragraph of one word", 28, true, "Reopens\n", {"Reopens"}},
      {"a paragraph of one word, leading and trailing blanks",
       34,
       true,
       "  Reopens   \n",
       {"  Reopens"}},
      {"a paragraph ending exactly at the width",
       28,
       true,
       "Boats under the raised span. The first vehicle across was\n",
       {"Boats under the raised span.", "The first vehicle across was"}},
      {"a one-line paragraph as wide as the column",
       34,
       true,
       "The first vehicle across was there\n",
       {"The first vehicle across was there"}},
      {"blank lines between paragraphs are kept, lines of one paragraph joined",
       28,
       true,
       "One two\nthree.\n\n\nFour five.\n",
       {"One two three.", "", "", "Four five."}},
      {"with justification off the breaks even out the ragged edge",
       28,
       false,
       heading,
       {"Harbour Bridge Reopens", "", "The first vehicle across", "was the milk lorry from the",
        "farm, which had taken the", "long road around the estu-", "ary."}},
      {"with justification off, an indented paragraph",
       28,
       false,
       indented,
       {"   After eleven months of", "repairs the harbour bridge", "opened again to traffic on",
        "Tuesday."}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(joined(setText(c.text, c.width, c.justify)), joined(c.lines)) << c.name;
  }
}

// What the breaker minimises, worked out from the lines it chose: over
// every line but the last, the squares of the blanks the widening adds to
// each gap, the gaps from the left getting one more each until the line is
// full (a line without a gap: the square of the blanks it is short of);
// ragged, the square of a quarter of the blanks short.
double costOf(const std::vector<std::size_t>& lengths, const std::vector<std::size_t>& gaps,
              int width, bool justify) {
  double cost = 0;
  // The last line costs nothing however short it is. Writing the bound as k + 1 also keeps an
  // empty list from wrapping below zero.
  for (std::size_t k = 0; k + 1 < lengths.size(); ++k) {
    // The subtraction is unsigned, so no line may be longer than the width; the exhaustive search
    // drops such lines before it asks for a cost.
    const auto missing = static_cast<std::size_t>(width) - lengths[k];
    if (!justify) {
      // In the ragged heading case, lines of 24 and 27 characters in 28 columns cost 1 + 1/16,
      // while the fuller first line of 28 followed by one of 23 costs 0 + 25/16. That is why "was"
      // moves down when justification is off.
      cost += (static_cast<double>(missing) / 4) * (static_cast<double>(missing) / 4);
    } else if (gaps[k] == 0) {
      cost += static_cast<double>(missing * missing);
    } else {
      std::vector<std::size_t> added(gaps[k], 0);
      // Deals out the blanks one at a time from the left, round after round: 5 blanks over 4 gaps
      // become 2, 1, 1, 1, which costs 4 + 1 + 1 + 1 = 7.
      for (std::size_t b = 0; b < missing; ++b) ++added[b % gaps[k]];
      for (const std::size_t a : added) cost += static_cast<double>(a * a);
    }
  }
  return cost;
}

// A gap is weighed by the blanks the widening puts into it, whole blanks
// from the left: "Horses pulled" and "a big red old", each short by two,
// get 2 and 1, 1, 0 (squares 4 + 2), where "Horses pulled a" and "big red
// old" get nothing and 2, 2 (squares 0 + 8), though the blanks per gap on
// average (4 + 4/9 against 0 + 4) would choose the second.
TEST(Filler, GapsAreWeighedByTheBlanksTheWideningGivesEach) {
  // The hyphenator is null so that no break inside a word can compete with the two ways being
  // compared.
  EXPECT_EQ(joined(setText("Horses pulled a big red old lorry.", 15, true, nullptr)),
            joined({"Horses   pulled", "a  big  red old", "lorry."}));
}

// Against every way of breaking a short paragraph of words that all fit:
// none is cheaper than the breaker's among those whose lines (but the last)
// are short by at most the tolerance, and none at all when no way keeps to
// it.
TEST(Filler, ChoosesTheCheapestBreaksOfAllWays) {
  // The fixed seed makes a failing round come back on the next run with the same standard library.
  // Another library may draw other words, since the standard does not fix how the distributions
  // work.
  std::mt19937 random(13);
  // The longest word has 8 characters and the narrowest column 12, so every word fits on a line
  // and none has to be cut. The offset checks below depend on this.
  const std::vector<std::string> vocabulary = {"a",        "of",      "the",    "and",   "harbour",
                                               "bridge",   "opened",  "again",  "to",    "traffic",
                                               "on",       "Tuesday", "lorry",  "milk",  "farm,",
                                               "estuary.", "road",    "around", "which", "longest"};
  for (int round = 0; round < 300; ++round) {
    const int width = std::uniform_int_distribution<int>(12, 34)(random);
    const bool justify = round % 3 != 0;
    // The search doubles with each further word; 12 words give 11 places to break and so at most
    // 2048 ways.
    const int count = std::uniform_int_distribution<int>(1, 12)(random);
    std::vector<std::u32string> words;
    for (int i = 0; i < count; ++i)
      words.push_back(wide(vocabulary[std::uniform_int_distribution<std::size_t>(
          0, vocabulary.size() - 1)(random)]));
    // The views point into words, which must stay unchanged while the breaker uses them.
    std::vector<std::u32string_view> views(words.begin(), words.end());

    gw::FillOptions o;
    o.width = width;
    o.justify = justify;
    gw::LineBreaker breaker(o);
    std::vector<gw::LineBreaker::Span> spans;
    breaker.breakLines(views, 0, spans);
    std::vector<std::size_t> lengths, gaps;
    for (const auto& s : spans) {
      // A line has to start and end at a word's edge here, or the length counted below from whole
      // words would be wrong.
      ASSERT_EQ(s.firstOffset, 0u);
      ASSERT_EQ(s.endOffset, words[s.lastWord].size());
      // lastWord is included in the line, so the difference is the number of gaps, one blank each.
      // Words 2 to 5, "a big red old", give 3 blanks and 10 letters, 13 in all.
      std::size_t length = s.lastWord - s.firstWord;
      for (std::size_t w = s.firstWord; w <= s.lastWord; ++w) length += words[w].size();
      lengths.push_back(length);
      gaps.push_back(s.lastWord - s.firstWord);
    }
    const double chosen = costOf(lengths, gaps, width, justify);

    const auto tolerance = static_cast<double>(gw::fillTolerance(width));
    // Two minima are kept: one for the ways that stay within the tolerance and one for all ways
    // that fit, used if the first stays infinite.
    double bestWithin = std::numeric_limits<double>::infinity();
    double bestAll = bestWithin;
    // Bit i - 1 set means a break before word i. A single word leaves no bits and exactly one way,
    // mask 0.
    for (unsigned mask = 0; mask < (1u << (count - 1)); ++mask) {
      std::vector<std::size_t> l{words[0].size()}, g{0};
      for (int i = 1; i < count; ++i) {
        if (mask & (1u << (i - 1))) {
          l.push_back(words[static_cast<std::size_t>(i)].size());
          g.push_back(0);
        } else {
          l.back() += 1 + words[static_cast<std::size_t>(i)].size();
          ++g.back();
        }
      }
      if (std::any_of(l.begin(), l.end(),
                      [&](std::size_t n) { return n > static_cast<std::size_t>(width); }))
        continue;
      const double cost = costOf(l, g, width, justify);
      bestAll = std::min(bestAll, cost);
      bool within = true;
      // The last line may be as short as it likes, as in the cost, so it does not count against
      // the tolerance.
      for (std::size_t k = 0; k + 1 < l.size(); ++k)
        within = within && width - static_cast<double>(l[k]) <= tolerance;
      if (within) bestWithin = std::min(bestWithin, cost);
    }
    // bestAll is always finite, since one word to a line fits every width drawn.
    const double best = std::isinf(bestWithin) ? bestAll : bestWithin;
    // Costs are compared and not the breaks themselves, because two ways may cost the same and
    // either is right.
    ASSERT_NEAR(chosen, best, 1e-9) << "round " << round << " width " << width;
  }
}

// The lines given back as words: the added hyphens dropped, a word broken
// inside put together again.
std::vector<std::u32string> wordsOf(const std::vector<gw::FilledLine>& lines) {
  std::vector<std::u32string> words;
  bool joinNext = false;
  for (const auto& line : lines) {
    std::u32string_view text = line.text;
    // Only this kind of end has a character that is not part of the text. A dash belongs to the
    // word itself, and a cut adds nothing.
    if (line.end == gw::LineEnd::hyphen) text.remove_suffix(1);
    std::size_t i = 0;
    bool first = true;
    while (i < text.size()) {
      while (i < text.size() && text[i] == U' ') ++i;
      if (i == text.size()) break;
      const std::size_t start = i;
      while (i < text.size() && text[i] != U' ') ++i;
      const std::u32string_view word = text.substr(start, i - start);
      // Only the first word of a line can continue the one before: "estu-" followed by "ary."
      // gives "estuary." again, and "well-" ended by a dash followed by "known" gives
      // "well-known".
      if (first && joinNext) {
        words.back() += word;
      } else {
        words.emplace_back(word);
      }
      first = false;
    }
    joinNext = line.end == gw::LineEnd::hyphen || line.end == gw::LineEnd::dash ||
               line.end == gw::LineEnd::cut;
  }
  return words;
}

// Random prose: the words of every paragraph come back whole and in order,
// no line is wider than the column, every widened line is exactly as wide,
// no paragraph's last line is widened, a hyphen leaves two letters before it
// and three after, and no three hyphenated line ends follow one another.
TEST(Filler, LosesNoWordOfRandomProse) {
  std::mt19937 random(1313);
  // Mixes words that hyphenate with digits, punctuation, words with dashes of their own and bytes
  // above 0x7f. The run of 42 digits and letters is wider than three of the four columns, so it
  // must be split there.
  const std::vector<std::string> vocabulary = {"the",
                                               "harbour",
                                               "bridge",
                                               "reopened",
                                               "after",
                                               "eleven",
                                               "months",
                                               "of",
                                               "repairs,",
                                               "engineers",
                                               "found",
                                               "bearings",
                                               "worn",
                                               "(unexpectedly)",
                                               "well-known",
                                               "committee's",
                                               "responsibility",
                                               "accommodation",
                                               "photographs.",
                                               "a",
                                               "I",
                                               "1,250",
                                               "--",
                                               "self-propelled",
                                               "characteristically",
                                               "+plus",
                                               "^caret",
                                               "q",
                                               "0123456789abcdef0123456789abcdef0123456789",
                                               "\xe9t\x82",
                                               "Constantinople",
                                               "incomprehensibilities",
                                               "x-ray",
                                               "on"};
  for (int round = 0; round < 60; ++round) {
    const int width = std::vector<int>{20, 28, 34, 60}[static_cast<std::size_t>(round % 4)];
    gw::FillOptions o;
    o.width = width;
    o.justify = round % 5 != 4;
    o.hyphenator = &english();
    if (round % 3 == 0) o.hyphenPenalty = o.hyphenRunPenalty = 0;  // hyphens wherever they help
    gw::LineBreaker breaker(o);
    // One paragraph in every ten is longer than the filler holds at once.
    const int count = round % 10 == 0 ? static_cast<int>(gw::ParagraphFiller::kStretchWords) * 2 + 7
                                      : std::uniform_int_distribution<int>(1, 80)(random);
    std::vector<std::u32string> words;
    for (int i = 0; i < count; ++i)
      words.push_back(wide(vocabulary[std::uniform_int_distribution<std::size_t>(
          0, vocabulary.size() - 1)(random)]));
    const auto indent = static_cast<std::size_t>(std::uniform_int_distribution<int>(0, 3)(random));

    // Through the paragraph filler, as lines of a few words each.
    gw::ParagraphFiller filler(o);
    std::u32string line(indent, U' ');
    for (int i = 0; i < count; ++i) {
      line += words[static_cast<std::size_t>(i)];
      // A line goes in after every seventh word and after the last, without a trailing blank. Only
      // the first carries the indent.
      if (i % 7 == 6 || i + 1 == count) {
        filler.addLine(line);
        line.clear();
      } else {
        line += U' ';
      }
    }
    filler.endText();
    std::vector<gw::FilledLine> lines;
    // All lines are taken after endText, unlike in setText, so the filler also has to hold a long
    // paragraph's finished lines until they are asked for.
    for (gw::FilledLine l; filler.takeLine(l);) lines.push_back(l);

    // The indent disappears in this comparison, since wordsOf skips blanks; what it proves is that
    // no word is lost, doubled or left in pieces.
    ASSERT_EQ(wordsOf(lines), words) << "round " << round;
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().end, gw::LineEnd::paragraph);
    int run = 0;
    for (std::size_t k = 0; k < lines.size(); ++k) {
      const auto& l = lines[k];
      ASSERT_LE(l.text.size(), static_cast<std::size_t>(width)) << narrow(l.text);
      // Holds in the ragged rounds too: the flag tells whether a line is the paragraph's last, not
      // whether justification is on.
      ASSERT_EQ(l.widen(), k + 1 < lines.size());
      // A break after a word's own dash counts towards the run just like an added hyphen. The
      // limit of two must hold even in the rounds where the penalties are zero, so it cannot rest
      // on the penalties.
      run = (l.end == gw::LineEnd::hyphen || l.end == gw::LineEnd::dash) ? run + 1 : 0;
      ASSERT_LE(run, 2) << "round " << round << " line " << k;
      if (l.end == gw::LineEnd::hyphen) {
        std::size_t before = 0;
        // Starts at the hyphen, and the decrement in the condition steps over it before the first
        // look. "estu-" has size 5, so indexes 3 down to 0 are counted, giving 4; in a longer line
        // the blank before the word stops the count.
        for (std::size_t i = l.text.size() - 1; i-- > 0 && gw::isWordLetter(l.text[i]);) ++before;
        std::size_t after = 0;
        // Relies on a further line following a hyphen, which holds because a paragraph's last line
        // ends as LineEnd::paragraph.
        const auto& next = lines[k + 1].text;
        while (after < next.size() && gw::isWordLetter(next[after])) ++after;
        EXPECT_GE(before, gw::kLettersBeforeHyphen) << narrow(l.text);
        EXPECT_GE(after, gw::kLettersAfterHyphen) << narrow(next);
      }
      std::string stored;
      gw::storeFilledLine(stored, narrow(l.text), l.widen() && o.justify, width);
      if (!l.widen() || !o.justify) {
        EXPECT_EQ(stored, narrow(l.text));
      } else if (narrow(l.text).find(' ', l.text.find_first_not_of(U' ')) != std::string::npos) {
        // Reached only if a blank follows the first character that is not one. A line whose only
        // blanks are its indent has no gap to widen and may stay short.
        EXPECT_EQ(stored.size(), static_cast<std::size_t>(width)) << narrow(l.text);
      }
    }
  }
}

// Long words with many hyphenation points in a narrow column: set freely,
// a third of the lines would end in a hyphen. However it is set, at most one
// line in five ends in one (the filler's or the word's own), never three in
// a row, and the words come back whole.
TEST(Filler, HyphensAreBoundedOnTextThatTemptsThem) {
  std::string text;
  const char* const kWords[] = {"Administrative",    "responsibilities",
                                "notwithstanding,",  "the",
                                "interdepartmental", "reorganisation",
                                "necessitated",      "considerable",
                                "reconsideration",   "of",
                                "self-evidently",    "incompatible",
                                "characteristics",   "and",
                                "unquestionably",    "disproportionate",
                                "expenditure."};
  for (int paragraph = 0; paragraph < 6; ++paragraph) {
    for (int i = 0; i < 40; ++i) {
      text += kWords[(i * 7 + paragraph) % std::size(kWords)];
      text += i % 9 == 8 ? "\n" : " ";
    }
    text += "\n\n";
  }
  struct Share {
    std::size_t lines = 0, hyphens = 0, longestRun = 0;
  };
  const auto shareOf = [](const std::vector<std::string>& lines) {
    Share s;
    std::size_t run = 0;
    for (std::size_t k = 0; k < lines.size(); ++k) {
      if (lines[k].empty()) continue;
      ++s.lines;
      const bool last = k + 1 == lines.size() || lines[k + 1].empty();
      run = !last && lines[k].back() == '-' ? run + 1 : 0;
      s.hyphens += run > 0 ? 1 : 0;
      s.longestRun = std::max(s.longestRun, run);
    }
    return s;
  };
  std::vector<std::string> expectedWords;
  for (const auto& line : setText(text, 1000, false, nullptr)) {
    std::istringstream in(line);
    for (std::string w; in >> w;) expectedWords.push_back(w);
  }
  for (const int width : {28, 34}) {
    for (const bool justify : {true, false}) {
      SCOPED_TRACE(testing::Message() << width << (justify ? " justified" : " ragged"));
      // Hyphens at no price and no bound: the text does tempt them.
      gw::FillOptions free;
      free.width = width;
      free.justify = justify;
      free.hyphenator = &english();
      free.hyphenPenalty = 0;
      free.linesPerHyphen = 0;
      const Share tempted = shareOf(setText(text, free));
      EXPECT_GT(tempted.hyphens * 5, tempted.lines);

      const std::vector<std::string> lines = setText(text, width, justify);
      const Share s = shareOf(lines);
      EXPECT_LE(s.hyphens * 5, s.lines) << s.hyphens << " of " << s.lines;
      EXPECT_GT(s.hyphens, 0u);
      EXPECT_LE(s.longestRun, 2u);
      std::vector<std::string> words;
      std::string all;
      for (const auto& l : lines) {
        const bool added = l.size() >= 2 && l.back() == '-' && std::isalpha(l[l.size() - 2]);
        all += added ? l.substr(0, l.size() - 1) : l + " ";
      }
      std::istringstream in(all);
      for (std::string w; in >> w;) words.push_back(w);
      // An added hyphen and a word's own at a line's end read alike here;
      // "self-evidently" is the one word with a hyphen of its own.
      for (auto& w : words)
        if (w == "selfevidently") w = "self-evidently";
      EXPECT_EQ(words, expectedWords);
    }
  }
}

// A word longer than the column, ragged or justified: the piece on a line
// fills it to the last column, and the lines joined give the word back.
TEST(Filler, AWordLongerThanTheColumnFillsItsLines) {
  const std::string z40(40, 'z');
  const std::string z70(70, 'y');
  struct Case {
    const char* text;
    int width;
    bool justify;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {"the ZZ", 28, false, {"the " + z40.substr(0, 24), z40.substr(24)}},
      {"the ZZ", 28, true, {"the " + z40.substr(0, 24), z40.substr(24)}},
      {"the ZZ and more", 28, false, {"the " + z40.substr(0, 24), z40.substr(24) + " and more"}},
      {"a long YY word",
       28,
       false,
       {"a long " + z70.substr(0, 21), z70.substr(21, 28), z70.substr(49) + " word"}},
      {"a long YY word",
       34,
       true,
       {"a long " + z70.substr(0, 27), z70.substr(27, 34), z70.substr(61) + " word"}},
  };
  for (const auto& c : cases) {
    std::string text = c.text;
    if (const auto at = text.find("ZZ"); at != std::string::npos) text.replace(at, 2, z40);
    if (const auto at = text.find("YY"); at != std::string::npos) text.replace(at, 2, z70);
    EXPECT_EQ(joined(setText(text + "\n", c.width, c.justify)), joined(c.lines))
        << c.text << " " << c.width << (c.justify ? " justified" : " ragged");
  }
}

// A run without a blank, however it comes (in pieces that say the line goes
// on, or as one line), is cut into lines of the column's width as it comes,
// the last the rest, and the pieces joined are the run. (Held whole, it
// would take memory in proportion to it.)
TEST(Filler, ARunWithoutBlanksIsCutAtTheEdgeAsItComes) {
  std::string run;
  for (std::size_t i = 0; run.size() < 3 * gw::ParagraphFiller::kStretchCharacters + 77; ++i)
    run += static_cast<char>('a' + (i * 7) % 26);
  for (const bool justify : {true, false}) {
    gw::FillOptions o;
    o.width = 28;
    o.justify = justify;
    o.hyphenator = &english();
    const auto linesOf = [&](std::size_t piece) {
      gw::ParagraphFiller filler(o);
      std::vector<std::string> lines;
      gw::FilledLine line;
      const std::u32string wideRun = wide("Before " + run);
      for (std::size_t at = 0; at < wideRun.size(); at += piece) {
        const std::size_t n = std::min(piece, wideRun.size() - at);
        filler.addPiece(std::u32string_view(wideRun).substr(at, n), at + n < wideRun.size());
        // Lines come out as the run streams in, not only at its end.
        while (filler.takeLine(line)) lines.push_back(narrow(line.text));
      }
      EXPECT_GT(lines.size(), 100u) << "lines set before the text ended, pieces of " << piece;
      filler.endText();
      while (filler.takeLine(line)) lines.push_back(narrow(line.text));
      return lines;
    };
    const std::vector<std::string> whole = linesOf(std::string::npos / 2);
    ASSERT_GE(whole.size(), 3u);
    std::string back = whole.front().substr(std::string("Before ").size());
    for (std::size_t k = 1; k + 1 < whole.size(); ++k) {
      EXPECT_EQ(whole[k].size(), 28u) << k;
      back += whole[k];
    }
    back += whole.back();
    EXPECT_TRUE(back == run) << "the run comes back: " << back.size() << " characters of "
                             << run.size();
    for (const std::size_t piece : {std::size_t{1000}, std::size_t{4096}, std::size_t{5}})
      EXPECT_TRUE(linesOf(piece) == whole) << "pieces of " << piece;
  }
}

// Prose of many paragraphs: batches of it, a paragraph longer than a
// stretch, blank lines, indents, lines longer than a stretch, a run without
// blanks.
std::string manyParagraphs() {
  std::mt19937 random(77);
  const std::vector<std::string> vocabulary = {"the",
                                               "harbour",
                                               "bridge",
                                               "reopened",
                                               "after",
                                               "eleven",
                                               "months",
                                               "of",
                                               "repairs,",
                                               "characteristically",
                                               "engineers",
                                               "well-known",
                                               "a",
                                               "committee's",
                                               "responsibility",
                                               "found",
                                               "accommodation",
                                               "--",
                                               "bearings",
                                               "photographs.",
                                               "incomprehensibilities",
                                               "on"};
  std::string text;
  for (int paragraph = 0; paragraph < 400; ++paragraph) {
    if (paragraph % 50 == 7) text += std::string(40000, 'q') + "\n";
    const int words =
        paragraph % 97 == 3 ? 9000 : std::uniform_int_distribution<int>(1, 120)(random);
    if (paragraph % 5 == 0) text += "   ";
    for (int i = 0; i < words; ++i) {
      text +=
          vocabulary[std::uniform_int_distribution<std::size_t>(0, vocabulary.size() - 1)(random)];
      // Most lines short, one paragraph in ten on a single line.
      text += i % 11 == 10 && paragraph % 10 != 4 ? "\n" : " ";
    }
    text += paragraph % 3 == 0 ? "\n\n" : "\n";
  }
  return text;
}

// However many threads set the batches, the lines are the same, and they
// hold every letter of the text.
TEST(Filler, TheLinesDoNotDependOnTheThreads) {
  const std::string text = manyParagraphs();
  ASSERT_GT(text.size(), 4 * gw::ParagraphFiller::kBatchCharacters);
  for (const bool justify : {true, false}) {
    gw::FillOptions o;
    o.width = 28;
    o.justify = justify;
    o.hyphenator = &english();
    const std::vector<std::string> one = setText(text, o);
    std::string all;
    for (const auto& line : one) all += line;
    ASSERT_EQ(gwtest::lettersAndDigits(all), gwtest::lettersAndDigits(text));
    for (const int threads : {2, 5, 8}) {
      o.threads = threads;
      EXPECT_TRUE(setText(text, o) == one) << threads << " threads" << (justify ? "" : ", ragged");
    }
  }
}

// Nor do they depend on the pieces the lines come in (as a reader hands
// over a long line): pieces of any length, empty ones among them, the
// line's end in a piece of its own or not.
TEST(Filler, TheLinesDoNotDependOnThePieces) {
  const std::string text = manyParagraphs();
  gw::FillOptions o;
  o.width = 34;
  o.hyphenator = &english();
  const std::vector<std::string> whole = setText(text, o);
  for (const unsigned seed : {1u, 2u}) {
    std::mt19937 random(seed);
    gw::ParagraphFiller filler(o);
    std::vector<std::string> lines;
    gw::FilledLine line;
    std::size_t from = 0;
    while (from < text.size()) {
      std::size_t lf = text.find('\n', from);
      if (lf == std::string::npos) lf = text.size();
      const std::u32string wideLine = wide(text.substr(from, lf - from));
      std::size_t at = 0;
      do {
        std::size_t n = std::uniform_int_distribution<std::size_t>(0, 70)(random);
        if (random() % 40 == 0) n = 9000;
        n = std::min(n, wideLine.size() - at);
        filler.addPiece(std::u32string_view(wideLine).substr(at, n), at + n < wideLine.size());
        at += n;
      } while (at < wideLine.size());
      from = lf + 1;
    }
    filler.endText();
    while (filler.takeLine(line)) {
      std::string stored;
      gw::storeFilledLine(stored, narrow(line.text), line.widen(), o.width);
      lines.push_back(stored);
    }
    EXPECT_TRUE(lines == whole) << "seed " << seed << ": " << lines.size() << " lines of "
                                << whole.size();
  }
}

TEST(Filler, IndentIsNarrowedOnlyWhenTheFirstWordWouldNotFit) {
  struct Case {
    std::size_t indent;
    std::string first;
    std::size_t kept;
  };
  // With 28 columns a word of 4 leaves room for an indent of 24, so 24 is kept as it is and 26 or
  // 40 come down to it. A word of 40 cannot fit beside any indent: 5 is kept, while 20 comes down
  // to 14, half the column.
  const std::vector<Case> cases = {
      {4, "word", 4},
      {24, "word", 24},
      {26, "word", 24},
      {40, "word", 24},
      {5, std::string(40, 'x'), 5},
      {20, std::string(40, 'x'), 14},
  };
  gw::FillOptions o;
  o.width = 28;
  gw::LineBreaker breaker(o);
  for (const auto& c : cases) {
    const std::u32string w = wide(c.first);
    const std::vector<std::u32string_view> words{w};
    EXPECT_EQ(breaker.indentFor(words, c.indent), c.kept) << c.indent << " " << c.first;
    std::vector<gw::FilledLine> lines;
    breaker.fill(words, c.indent, lines);
    // The words of 40 are split over several lines here, so this also checks that narrowing the
    // indent loses none of their characters.
    EXPECT_EQ(wordsOf(lines), std::vector<std::u32string>{w});
  }
}

TEST(Hyphenation, PointsLeaveTwoLettersBeforeAndThreeAfter) {
  struct Case {
    std::string word;
    std::vector<std::uint16_t> points;
  };
  // A point is the number of characters before the break, counted from the start of the string as
  // given: ex-am-ple has 2 and 4, and the bracket in front moves them to 3 and 5. In
  // "example-example" each half is hyphenated by itself, the second starting at 8, which gives 10
  // and 12. "the" is too short to leave two letters and three.
  const std::vector<Case> cases = {
      {"example", {2, 4}},
      {"Example", {2, 4}},
      {"EXAMPLE", {2, 4}},
      {"(example),", {3, 5}},
      {"hyphenation", {2, 6}},
      {"column", {3}},
      {"justification", {3, 5, 7, 9}},
      {"the", {}},
      {"1234567", {}},
      {"example-example", {2, 4, 10, 12}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(asVector(english().points(wide(c.word))), c.points) << c.word;
  }
  // Asked again, from the memory of earlier answers.
  EXPECT_EQ(asVector(english().points(U"example")), (std::vector<std::uint16_t>{2, 4}));
}

// Small dictionaries of our own in a directory of their own: one in
// ISO 8859-1 as the German patterns are, two in UTF-8 as the French are.
TEST(Hyphenation, OtherLanguagesByNameFromTheirDictionaries) {
  gwtest::TempDir dir;
  dir.write("hyph_de.dic", "ISO8859-1\nLEFTHYPHENMIN 2\nRIGHTHYPHENMIN 3\na1\xdf\nn1b\n");
  // The literal is split after \xa9 because a hexadecimal escape takes every hex digit that
  // follows and would swallow the 1.
  dir.write("hyph_fr.dic",
            "UTF-8\n\xc3\xa9"
            "1v\np1p\n");
  // write() gives back the path of the file it wrote, and its parent is the directory that all
  // three dictionaries share.
  const std::string directory =
      std::filesystem::path(dir.write("hyph_fr_CH.dic", "UTF-8\nl1o\n")).parent_path().string();
  struct Case {
    const char* language;
    std::u32string word;
    std::vector<std::uint16_t> points;
  };
  const std::vector<Case> cases = {
      {"de", U"Stra\u00dfenbahn", {4, 7}},
      {"DE", U"STRASSENBAHN", {8}},
      {"de-at", U"Stra\u00dfenbahn", {4, 7}},  // no regional file: the language's
      {"fr", U"d\u00e9veloppement", {2, 7}},
      {"fr-ch", U"d\u00e9veloppement", {5}},
      {"fr_CH", U"d\u00e9veloppement", {5}},
      {"de", U"\u0161\u0161\u0161\u0161nb", {}},  // letters ISO 8859-1 does not hold
  };
  for (const auto& c : cases) {
    std::string error;
    const auto h = gw::Hyphenator::load(c.language, error, directory);
    // Has to stop the test, since the next line uses the loaded hyphenator.
    ASSERT_TRUE(h) << c.language << ": " << error;
    EXPECT_EQ(asVector(h->points(c.word)), c.points) << c.language << " " << narrow(c.word);
  }
}

TEST(Hyphenation, UnknownOrMalformedLanguageSaysWhy) {
  struct Case {
    const char* language;
    const char* said;
  };
  // The first name is well formed but has no dictionary, so the message says what to install. The
  // others are empty or hold a slash, which cannot be part of a language name and would lead to
  // another directory in a file name.
  const std::vector<Case> cases = {
      {"xx", "install the hyphen-xx package"},
      {"../../etc/passwd", "no language name"},
      {"", "no language name"},
      {"en/us", "no language name"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(gw::Hyphenator::load(c.language, error)) << c.language;
    EXPECT_NE(error.find(c.said), std::string::npos) << error;
  }
  // loadFile takes a path instead of a language, so its message has to name the file that could
  // not be read.
  std::string error;
  EXPECT_FALSE(gw::Hyphenator::loadFile("/nonexistent/hyph.dic", error));
  EXPECT_NE(error.find("/nonexistent/hyph.dic"), std::string::npos) << error;
}

TEST(WrapColumns, EveryByteComesBackAsItWent) {
  std::string all;
  // The counter is an int because an eight-bit type could never reach 256 and the loop would not
  // end.
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  std::u32string text;
  gw::decodeColumns(all, text);
  // One character for each byte is what lets the other tests use sizes as widths in columns.
  ASSERT_EQ(text.size(), 256u);
  EXPECT_EQ(text[0x82], U'\u00e9');  // code page 437
  EXPECT_EQ(text['a'], U'a');
  std::string back;
  gw::encodeColumns(text, back);
  EXPECT_EQ(back, all);
}

TEST(WrapColumns, StoredLineKeepsItsFirstCharacterWhateverItIs) {
  struct Case {
    std::string text;
    bool widen;
    std::string stored;
  };
  // "+5 degrees at noon" has 18 characters, so 10 blanks go to 3 gaps as 4, 3, 3 and make them 5,
  // 4 and 4 wide. An indent of two stays two while the gaps after it grow. A line without a gap,
  // or an empty one, is stored as it is even when it is to be widened.
  const std::vector<Case> cases = {
      {"+5 degrees at noon", true, "+5     degrees    at    noon"},
      {"^up and away", true, "^up         and         away"},
      {"  ^up and away", true, "  ^up        and        away"},
      {"+5 degrees at noon", false, "+5 degrees at noon"},
      {"  ^last line", false, "  ^last line"},
      {"unbroken", true, "unbroken"},
      {"", true, ""},
  };
  for (const auto& c : cases) {
    std::string out;
    gw::storeFilledLine(out, c.text, c.widen, 28);
    EXPECT_EQ(out, c.stored) << c.text;
  }
}

}  // namespace
