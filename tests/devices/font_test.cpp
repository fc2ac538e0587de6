// The window's glyphs: the console font reader, and the code page 437 set
// built from Debian's Uni2-VGA8 font with the glyphs it lacks drawn here.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "devices/cp437.hpp"
#include "devices/cp437font.hpp"
#include "devices/psf.hpp"

namespace {

using gw::Glyph;

std::string le16(unsigned v) { return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }
std::string le32(std::uint32_t v) { return le16(v & 0xFFFF) + le16(v >> 16); }

// A PSF 1 font of 256 glyphs, 2 rows high, glyph g filled with g; its table
// maps 'A' and U+2550 to glyph 1 and U+00E9 to glyph 2, followed by a
// sequence (e and a combining accent) that is no character of its own.
std::string tinyPsf1() {
  std::string b = "\x36\x04\x02\x02";  // mode: has a table; 2 bytes a glyph
  for (int g = 0; g < 256; ++g) b += std::string(2, static_cast<char>(g));
  for (int g = 0; g < 256; ++g) {
    if (g == 1) b += le16('A') + le16(0x2550);
    if (g == 2) b += le16(0x00E9) + le16(0xFFFE) + le16('e') + le16(0x0301);
    b += le16(0xFFFF);
  }
  return b;
}

// The same in PSF 2: 3 glyphs, 8 x 2, UTF-8 table.
std::string tinyPsf2() {
  std::string b =
      le32(0x864AB572u) + le32(0) + le32(32) + le32(1) + le32(3) + le32(2) + le32(2) + le32(8);
  for (int g = 0; g < 3; ++g) b += std::string(2, static_cast<char>(g));
  b += "\xFF";               // glyph 0: nothing
  b += "A\xE2\x95\x90\xFF";  // glyph 1: A, U+2550
  b += "\xC3\xA9"
       "\xFE"
       "e\xCC\x81\xFF";  // glyph 2: U+00E9, then a sequence
  return b;
}

TEST(PsfFont, ReadsGlyphsAndTheUnicodeTableOfBothVersions) {
  for (const std::string& bytes : {tinyPsf1(), tinyPsf2()}) {
    std::string error;
    const gw::PsfFont f = gw::parsePsf(bytes, error);
    ASSERT_EQ(error, "");
    EXPECT_EQ(f.width, 8);
    EXPECT_EQ(f.height, 2);
    EXPECT_EQ(f.glyphFor('A'), 1);
    EXPECT_EQ(f.glyphFor(0x2550), 1);
    EXPECT_EQ(f.glyphFor(0x00E9), 2);
    EXPECT_EQ(f.glyphFor('e'), -1) << "a sequence's characters are not glyphs of their own";
    EXPECT_EQ(f.glyphs[2], (std::vector<std::uint8_t>{2, 2}));
  }
}

TEST(PsfFont, RefusesWhatIsNoFont) {
  struct Case {
    const char* what;
    std::string bytes;
  };
  const std::vector<Case> cases = {
      {"empty", ""},
      {"text", "hello, world, not a font at all"},
      {"PSF 1 cut short", tinyPsf1().substr(0, 100)},
      {"PSF 2 cut short", tinyPsf2().substr(0, 36)},
  };
  for (const Case& c : cases) {
    std::string error;
    gw::parsePsf(c.bytes, error);
    EXPECT_NE(error, "") << c.what;
  }
  std::string error;
  gw::loadPsf("/nonexistent/font.psf.gz", error);
  EXPECT_NE(error.find("/nonexistent/font.psf.gz"), std::string::npos) << error;
}

// '#' a pixel.
Glyph picture(const std::vector<std::string>& rows) {
  Glyph g{};
  for (std::size_t y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x)
      if (rows[y][static_cast<std::size_t>(x)] == '#') g[y] |= static_cast<std::uint8_t>(0x80 >> x);
  return g;
}

std::string show(const Glyph& g) {
  std::string out;
  for (auto row : g) {
    for (int x = 0; x < 8; ++x) out += (row & (0x80 >> x)) ? '#' : '.';
    out += '\n';
  }
  return out;
}

class ConsoleFont : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    psf_ = gw::loadPsf(gw::kConsoleFont, error);
    ASSERT_EQ(error, "") << "install console-setup-linux";
    font_ = gw::buildCp437Font(psf_, error);
    ASSERT_EQ(error, "");
  }
  Glyph fontGlyphOf(char32_t c) const {
    Glyph g{};
    const int i = psf_.glyphFor(c);
    if (i >= 0)
      for (std::size_t y = 0; y < 8; ++y) g[y] = psf_.glyphs[static_cast<std::size_t>(i)][y];
    return g;
  }
  gw::PsfFont psf_;
  gw::Cp437Font font_;
};

char32_t unicodeOf(std::uint8_t code) {
  // The program's own table, decoded here independently.
  const std::string_view s = gw::kCp437Utf8[code];
  char32_t v = static_cast<unsigned char>(s[0]);
  if (v >= 0x80) {
    const int more = (v >> 5) == 6 ? 1 : (v >> 4) == 14 ? 2 : 3;
    v &= 0x3F >> more;
    for (int i = 1; i <= more; ++i)
      v = v << 6 | (static_cast<unsigned char>(s[static_cast<std::size_t>(i)]) & 0x3F);
  }
  return v;
}

// The Greek letters the font draws as other characters, found by looking at
// all 256 of its glyphs beside the code page.
const std::set<int> kMisdrawnByTheFont = {224, 226, 227, 228, 229, 231,
                                          232, 233, 234, 235, 237, 238};

// Every code against the code page: a glyph from the font is the font's own
// glyph of the code's character; a glyph made here is made because the font
// has none for the character, draws it as another code's glyph or as another
// character, or is a double line; and no two codes look alike but the three
// blanks.
TEST_F(ConsoleFont, EveryCodeIsItsOwnGlyphOfTheCodePage) {
  std::map<Glyph, int> seen;
  for (int c = 0; c < 256; ++c) {
    const auto code = static_cast<std::uint8_t>(c);
    const char32_t u = unicodeOf(code);
    SCOPED_TRACE("code " + std::to_string(c) + " " + std::string(gw::kCp437Utf8[code]));
    switch (gw::glyphSource(code)) {
      case gw::GlyphSource::font:
        EXPECT_FALSE(kMisdrawnByTheFont.count(c));
        ASSERT_GE(psf_.glyphFor(u), 0);
        EXPECT_EQ(font_.glyphs[code], fontGlyphOf(u));
        break;
      case gw::GlyphSource::blank:
        EXPECT_EQ(font_.glyphs[code], Glyph{});
        break;
      case gw::GlyphSource::box:
        EXPECT_EQ(font_.glyphs[code], gw::boxGlyph(code));
        break;
      case gw::GlyphSource::drawn: {
        bool lacking = psf_.glyphFor(u) < 0;
        for (int other = 0; other < 256 && !lacking; ++other)
          lacking = other != c &&
                    psf_.glyphFor(unicodeOf(static_cast<std::uint8_t>(other))) == psf_.glyphFor(u);
        EXPECT_TRUE(lacking || kMisdrawnByTheFont.count(c)) << "the font's own glyph would do";
        break;
      }
    }
    if (gw::glyphSource(code) == gw::GlyphSource::blank) continue;
    EXPECT_NE(font_.glyphs[code], Glyph{}) << "drawn as nothing";
    const auto [it, fresh] = seen.emplace(font_.glyphs[code], c);
    EXPECT_TRUE(fresh) << "looks like code " << it->second << ":\n" << show(font_.glyphs[code]);
  }
}

// The line-drawing characters are built from their arms; the single-line
// ones come out exactly as the font draws them, so the double lines made
// here join the font's single ones.
TEST_F(ConsoleFont, BuiltLinesMatchTheFontsSingleLinesAndJoinAsDoubleOnes) {
  for (int c : {179, 180, 191, 192, 193, 194, 195, 196, 197, 217, 218}) {
    const auto code = static_cast<std::uint8_t>(c);
    EXPECT_EQ(gw::glyphSource(code), gw::GlyphSource::font);
    EXPECT_EQ(show(gw::boxGlyph(code)), show(fontGlyphOf(unicodeOf(code)))) << c;
  }
  struct Case {
    int code;
    std::vector<std::string> rows;
  };
  const std::vector<Case> cases = {
      {205,
       {"........", "........", "........", "########", "........", "########", "........",
        "........"}},  // ═
      {186,
       {"..##.##.", "..##.##.", "..##.##.", "..##.##.", "..##.##.", "..##.##.", "..##.##.",
        "..##.##."}},  // ║
      {201,
       {"........", "........", "........", "..######", "..##....", "..##.###", "..##.##.",
        "..##.##."}},  // ╔
      {206,
       {"..##.##.", "..##.##.", "..##.##.", "####.###", "........", "####.###", "..##.##.",
        "..##.##."}},  // ╬
      {181,
       {"...##...", "...##...", "...##...", "#####...", "...##...", "#####...", "...##...",
        "...##..."}},  // ╡
      {214,
       {"........", "........", "........", "........", "..######", "..##.##.", "..##.##.",
        "..##.##."}},  // ╓
      {209,
       {"........", "........", "........", "########", "........", "########", "...##...",
        "...##..."}},  // ╤
  };
  for (const Case& c : cases)
    EXPECT_EQ(show(font_.glyphs[static_cast<std::size_t>(c.code)]), show(picture(c.rows)))
        << "code " << c.code;
}

}  // namespace
