/*
 * Checks the characters that stand for the 256 byte values, as UTF-8 and as plain ASCII. A small
 * decoder turns each UTF-8 glyph into code points, so the tests compare characters and not their
 * encoding. Chosen bytes are held against known values, and a sweep over all bytes checks that
 * each gives one printable character in both forms.
 */
#include "devices/cp437.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

// The code points of a UTF-8 string; throws nothing, returns {} when it is
// not well-formed.
std::u32string decode(std::string_view s) {
  std::u32string out;
  for (std::size_t i = 0; i < s.size();) {
    // Made unsigned because a plain char may be negative from 0x80 up, which would spoil the
    // comparisons and shifts.
    const auto c = static_cast<unsigned char>(s[i]);
    int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (len == 0 || i + static_cast<std::size_t>(len) > s.size()) return {};
    // Keeps the payload bits of the lead byte. For E2 98 BA the length is 3 and the mask 0x0F,
    // leaving 2; the next bytes make it 0x98 and then 0x263A.
    char32_t cp = len == 1 ? c : c & (0x7F >> len);
    for (int k = 1; k < len; ++k) {
      const auto cc = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
      if ((cc & 0xC0) != 0x80) return {};
      cp = (cp << 6) | (cc & 0x3F);
    }
    out += cp;
    i += static_cast<std::size_t>(len);
  }
  return out;
}

TEST(Cp437, KnownGlyphs) {
  const struct {
    int byte;
    char32_t codePoint;
  } cases[] = {
      {0, U' '},        {1, U'\u263A'},   {2, U'\u263B'},   {7, U'\u2022'},   {10, U'\u25D9'},
      {13, U'\u266A'},  {27, U'\u2190'},  {31, U'\u25BC'},  {65, U'A'},       {127, U'\u2302'},
      {128, U'\u00C7'}, {176, U'\u2591'}, {196, U'\u2500'}, {205, U'\u2550'}, {219, U'\u2588'},
      {225, U'\u00DF'}, {227, U'\u03C0'}, {255, U'\u00A0'},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decode(gw::kCp437Utf8[static_cast<std::size_t>(c.byte)]),
              std::u32string(1, c.codePoint))
        << "byte " << c.byte;
  }
}

// Whatever a file holds, the terminal only ever gets one printable character
// per cell: no control byte, no C1 control, no escape.
TEST(Cp437, EveryGlyphIsOnePrintableCharacter) {
  for (int b = 0; b < 256; ++b) {
    const auto glyph = gw::cp437Glyph(static_cast<std::uint8_t>(b), true);
    const std::u32string cps = decode(glyph);
    // Must stop here on failure: a glyph that does not decode gives no code points, and cps[0] is
    // read next.
    ASSERT_EQ(cps.size(), 1u) << "byte " << b << " is not one well-formed character";
    EXPECT_GE(cps[0], U' ') << "byte " << b;
    EXPECT_FALSE(cps[0] == 0x7F || (cps[0] >= 0x80 && cps[0] < 0xA0)) << "byte " << b;
    for (unsigned char out : glyph) EXPECT_GE(out, 32) << "byte " << b;

    const auto plain = gw::cp437Glyph(static_cast<std::uint8_t>(b), false);
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_TRUE(plain[0] >= 32 && plain[0] < 127) << "byte " << b << " ASCII stand-in";
  }
}

TEST(Cp437, AsciiStandIns) {
  const struct {
    int byte;
    char expected;
  } cases[] = {{'A', 'A'}, {0, ' '},   {130, 'e'}, {205, '='}, {196, '-'},
               {179, '|'}, {201, '+'}, {219, '#'}, {1, '@'}};
  for (const auto& c : cases)
    EXPECT_EQ(gw::cp437Glyph(static_cast<std::uint8_t>(c.byte), false), std::string(1, c.expected))
        << "byte " << c.byte;
}

}  // namespace
