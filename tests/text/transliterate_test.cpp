// A run of one script prints as ICU writes the whole run, however the
// reader comes to hand it over: in one piece, or a start at a time when the
// run is longer than the reader holds (a line of Thai or Korean has no
// blanks to end its runs).
#include "text/transliterate.hpp"

#include <gtest/gtest.h>
#include <unicode/normalizer2.h>
#include <unicode/translit.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "devices/textinput.hpp"
#include "print/pipeline_rig.hpp"
#include "text/conditioning.hpp"

namespace {

// ICU itself on the whole text: NFC, then "Any-Latin; Latin-ASCII".
class WholeRun {
 public:
  WholeRun() {
    UErrorCode status = U_ZERO_ERROR;
    latin_.reset(
        icu::Transliterator::createInstance("Any-Latin; Latin-ASCII", UTRANS_FORWARD, status));
    EXPECT_TRUE(U_SUCCESS(status));
    status = U_ZERO_ERROR;
    nfc_ = icu::Normalizer2::getNFCInstance(status);
    EXPECT_TRUE(U_SUCCESS(status));
  }
  std::string operator()(const std::string& utf8) const {
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString text = nfc_->normalize(icu::UnicodeString::fromUTF8(utf8), status);
    latin_->transliterate(text);
    std::string out;
    text.toUTF8String(out);
    return out;
  }

 private:
  std::unique_ptr<icu::Transliterator> latin_;
  const icu::Normalizer2* nfc_ = nullptr;
};

bool isAscii(const std::string& s) {
  for (const char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

std::string utf8(const std::u32string& text) {
  std::string out;
  icu::UnicodeString u;
  for (const char32_t c : text) u.append(static_cast<UChar32>(c));
  u.toUTF8String(out);
  return out;
}

// The one line of a file read the unix way, as the reader hands it on.
std::string lineRead(const std::string& text) {
  gwtest::TempDir dir;
  gw::TextInputFile input;
  EXPECT_TRUE(input.openInput(dir.write("in.txt", text + "\n")));
  gw::LineConditioner c;
  gw::TextOptions options;
  options.reading = gw::TextReading::unix;
  EXPECT_TRUE(c.begin(input, options)) << c.errorText();
  std::string_view line;
  EXPECT_TRUE(c.readLine(line, 1, 100));
  EXPECT_EQ(c.counts().unknownCharacters, 0) << text;
  return std::string(line);
}

// Words and lines where ICU looks past one character: a Korean syllable
// before one that begins with a vowel, kana with their small letters and
// long marks, Thai without blanks, Devanagari conjuncts.
TEST(WholeRuns, WordsPrintAsIcuWritesThem) {
  const WholeRun icu;
  struct Case {
    const char* script;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"Korean", "\ud55c\uad6d\uc5b4"},  // 한국어
      {"Korean", "\uad6d\uc5b4 \ud55c\uad6d\uc5b4\ub97c \ubc30\uc6cc\uc694"},
      {"Korean", "\uc548\ub155\ud558\uc138\uc694"},
      {"hiragana", "\u304d\u3087\u3046 \u304c\u3063\u3053\u3046 \u3042\u308a\u304c\u3068\u3046"},
      {"katakana", "\u30c8\u30fc\u30ad\u30e7\u30fc \u30b3\u30f3\u30d4\u30e5\u30fc\u30bf\u30fc"},
      {"kanji and kana", "\u65e5\u672c\u8a9e\u3067\u3059"},
      {"Thai", "\u0e2a\u0e27\u0e31\u0e2a\u0e14\u0e35\u0e04\u0e23\u0e31\u0e1a"},
      {"Devanagari", "\u0928\u092e\u0938\u094d\u0924\u0947 \u0915\u094d\u0937\u0924\u094d\u0930"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.script) + ": " + c.text);
    const std::string whole = icu(c.text);
    ASSERT_TRUE(isAscii(whole)) << whole;
    EXPECT_EQ(lineRead(c.text), whole);
    EXPECT_EQ(gw::printedText(c.text, gw::PrinterCharset::ascii), whole);
  }
}

// A run handed over as the reader hands over one longer than it holds:
// once `most` characters wait, the start that nothing after it changes goes
// out, the rest waits for more.
std::string inStarts(const std::u32string& run, std::size_t most) {
  gw::Transliterator t;
  std::string out;
  std::u32string waiting;
  long unknown = 0;
  for (const char32_t c : run) {
    waiting.push_back(c);
    if (waiting.size() >= most) waiting.erase(0, t.appendRunStart(out, waiting, unknown));
  }
  unknown += t.appendRun(out, waiting);
  EXPECT_EQ(unknown, 0);
  return out;
}

// Runs of one script longer than the reader holds at once, drawn at random
// from what makes ICU look on: Hangul with and without a final consonant
// and syllables that begin with a vowel, kana with small ya, yu, yo and
// tsu and the long mark, Devanagari with its virama and vowel signs, and
// Thai words, which ICU finds by a dictionary. Each prints as ICU writes it
// whole: as a title, handed over in starts of any size, read from a file.
TEST(WholeRuns, LongRunsPrintAsIcuWritesThemWhole) {
  const WholeRun icu;
  auto letters = [](const std::u32string& all) {
    std::vector<std::u32string> pieces;
    for (const char32_t c : all) pieces.push_back(std::u32string(1, c));
    return pieces;
  };
  const std::vector<std::vector<std::u32string>> scripts = {
      letters(U"\uac00\uad6d\ud55c\uc5b4\uc544\uc6b0\uc77c\ub97c\uc744\ub2e4\ub9ac\uacfc"
              U"\uc758\uc5d0"),
      letters(U"\u304d\u3087\u3083\u3085\u3063\u3053\u3046\u304b\u3057\u3093\u30fc\u30c1"
              U"\u30e3\u30c3"),
      letters(U"\u0928\u092e\u0938\u094d\u0924\u0947\u0915\u0937\u0930\u093f\u0940\u0902"
              U"\u093e\u0941"),
      {U"\u0e2a\u0e27\u0e31\u0e2a\u0e14\u0e35", U"\u0e04\u0e23\u0e31\u0e1a",
       U"\u0e20\u0e32\u0e29\u0e32", U"\u0e44\u0e17\u0e22",
       U"\u0e42\u0e23\u0e07\u0e40\u0e23\u0e35\u0e22\u0e19", U"\u0e1b\u0e23\u0e30\u0e40\u0e17\u0e28",
       U"\u0e2b\u0e19\u0e31\u0e07\u0e2a\u0e37\u0e2d", U"\u0e2d\u0e32\u0e2b\u0e32\u0e23",
       U"\u0e19\u0e49\u0e33", U"\u0e41\u0e21\u0e27"},
  };
  std::uint32_t seed = 2027;
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u, seed >> 8; };
  int compared = 0;
  for (const std::vector<std::u32string>& pieces : scripts) {
    for (int n = 0; n < 40; ++n) {
      std::u32string run;
      for (std::uint32_t length = 40 + next() % 200; run.size() < length;)
        run += pieces[next() % pieces.size()];
      // A mark cannot begin a line: it would sit on nothing.
      while (gw::isCombiningMark(run.front())) run.erase(0, 1);
      const std::string text = utf8(run);
      const std::string whole = icu(text);
      if (!isAscii(whole)) continue;
      ++compared;
      EXPECT_EQ(gw::printedText(text, gw::PrinterCharset::ascii), whole) << text;
      // Thai words are found by a dictionary that reads the whole run: a
      // run longer than the reader holds may be broken into other words
      // where it is cut, which no start of it shows.
      if (&pieces == &scripts.back()) continue;
      EXPECT_EQ(inStarts(run, 32), whole) << text;
      EXPECT_EQ(inStarts(run, 20), whole) << text;
      // The reader keeps the start of a long line.
      const std::string line = lineRead(text);
      EXPECT_GE(line.size(), std::min(whole.size(), gw::LineConditioner::kMaxLine));
      EXPECT_EQ(line, whole.substr(0, line.size())) << text;
    }
  }
  EXPECT_GT(compared, 100);
}

// The start of a long run is cut where nothing after it changes it, never
// before a mark, and leaves the rest to come.
TEST(WholeRuns, TheStartOfALongRunEndsWhereNothingChangesIt) {
  gw::Transliterator t;
  // 국어 repeated: ICU writes "gug-eo", the hyphen seen only with the 어.
  std::u32string run;
  for (int i = 0; i < 16; ++i) run += U"\uad6d\uc5b4";
  std::string start;
  long unknown = 0;
  const std::size_t taken = t.appendRunStart(start, run, unknown);
  ASSERT_GE(taken, 1u);
  ASSERT_LE(taken, run.size() - gw::Transliterator::kRunContext);
  EXPECT_EQ(unknown, 0);
  std::string rest;
  t.appendRun(rest, std::u32string_view(run).substr(taken));
  std::string whole;
  t.appendRun(whole, run);
  EXPECT_EQ(start + rest, whole);
  EXPECT_NE(start.back(), 'g') << "cut between a syllable and the vowel after it: " << start;
}

}  // namespace

namespace {

// The runs a reader may hand over as UTF-8: two-, three- and four-byte
// characters, marks after a letter, ideographs side by side.
TEST(PrintedRuns, KeptByTheirBytesPrintAsTheRunDoes) {
  // Distinct words of Cyrillic, Greek, kana, ideographs and marks, more
  // than the store keeps at once: asked again before and after it empties.
  std::vector<std::u32string> runs;
  const std::u32string pool =
      U"\u0434\u043e\u043c\u03b1\u03b2\u304b\u306a\u65e5\u672c\u0301"
      U"\u0e2a\u0e35\U00020000\u00e9\u0416";
  std::uint32_t seed = 1;
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7fff; };
  for (int i = 0; i < 30000; ++i) {
    std::u32string run;
    const std::size_t length = 1 + next() % 9;
    for (std::size_t k = 0; k < length; ++k) run.push_back(pool[next() % pool.size()]);
    runs.push_back(run);
  }
  gw::Transliterator kept;
  gw::Transliterator fresh;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    for (const std::size_t at : {i, i / 2}) {
      std::string expected;
      const long unknown = fresh.appendRun(expected, runs[at]);
      const std::string bytes = utf8(runs[at]);
      const gw::Transliterator::Printed& printed = kept.printedRun(bytes);
      ASSERT_EQ(printed.bytes, expected) << bytes;
      ASSERT_EQ(printed.unknown, unknown) << bytes;
    }
  }
}

TEST(PrintedRuns, Utf8OfEveryLengthGoesBothWays) {
  const std::u32string text = U"a\u00e9\u0416\u20ac\uffff\U00010000\U0010FFFFz";
  std::string bytes;
  for (const char32_t c : text) gw::appendUtf8(bytes, c);
  EXPECT_EQ(bytes, utf8(text));
  std::u32string back;
  gw::decodeUtf8(bytes, back);
  EXPECT_EQ(back, text);
  std::size_t at = 0;
  for (std::size_t k = 0; k <= text.size(); ++k) {
    EXPECT_EQ(gw::utf8Offset(bytes, k), at) << k;
    if (k < text.size()) at += utf8(text.substr(k, 1)).size();
  }
  EXPECT_EQ(gw::utf8Offset(bytes, text.size() + 3), bytes.size());
}

}  // namespace

// The conditioning hands the Greek and Cyrillic letters of two UTF-8 bytes
// to a run as they come, without asking: none of them may be a mark that
// joins the letter before it, or take no room.
TEST(Transliterate, GreekAndCyrillicLettersAreNeitherMarksNorWithoutRoom) {
  for (char32_t c = 0x370; c <= 0x482; ++c) {
    EXPECT_FALSE(gw::isCombiningMark(c)) << std::hex << static_cast<unsigned>(c);
    EXPECT_FALSE(gw::takesNoRoom(c)) << std::hex << static_cast<unsigned>(c);
  }
}
