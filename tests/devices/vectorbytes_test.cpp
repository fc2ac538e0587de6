// The two forms of every vector operation give the same masks and the same
// characters, on bytes chosen to sit at the edges of each test: the values
// either side of each bound, bytes above 127 (negative as signed bytes),
// and every position in the 16.
#include "devices/vectorbytes.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

namespace vec = gw::vec;

// Bytes the masks tell apart, and their neighbours.
constexpr std::array<unsigned char, 18> kEdgeBytes = {0,  9,  10,  11,  12,  13,  14,  26,  31,
                                                      32, 33, 126, 127, 128, 129, 160, 254, 255};

std::vector<std::string> pieces() {
  std::vector<std::string> out;
  // Each edge byte alone at each position, among letters.
  for (unsigned char b : kEdgeBytes)
    for (int at = 0; at < 16; ++at) {
      std::string s(16, 'a');
      s[static_cast<std::size_t>(at)] = static_cast<char>(b);
      out.push_back(s);
    }
  std::mt19937 random(19);
  for (int n = 0; n < 2000; ++n) {
    std::string s(16, '\0');
    for (char& c : s)
      c = static_cast<char>(random() % 2 ? kEdgeBytes[random() % kEdgeBytes.size()] : random());
    out.push_back(s);
  }
  return out;
}

std::string hex(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    static const char digits[] = "0123456789abcdef";
    out += digits[c >> 4];
    out += digits[c & 15];
    out += ' ';
  }
  return out;
}

TEST(VectorBytes, ByteMasksAgreeWithThePortableForm) {
  for (const std::string& s : pieces()) {
    const char* p = s.data();
    SCOPED_TRACE(hex(s));
    for (unsigned char c : kEdgeBytes)
      ASSERT_EQ(vec::equal16(p, static_cast<char>(c)),
                vec::portable::equal16(p, static_cast<char>(c)));
    ASSERT_EQ(vec::lineStops16(p), vec::portable::lineStops16(p));
    ASSERT_EQ(vec::special16(p), vec::portable::special16(p));
    ASSERT_EQ(vec::high16(p), vec::portable::high16(p));
#if defined(GW_VEC_HAS_SSE2)
    for (unsigned char c : kEdgeBytes)
      ASSERT_EQ(vec::sse2::equal16(p, static_cast<char>(c)),
                vec::portable::equal16(p, static_cast<char>(c)));
    ASSERT_EQ(vec::sse2::lineStops16(p), vec::portable::lineStops16(p));
    ASSERT_EQ(vec::sse2::special16(p), vec::portable::special16(p));
    ASSERT_EQ(vec::sse2::high16(p), vec::portable::high16(p));
#endif
  }
}

// The portable form is the definition: each mask bit is the plain test of
// its byte.
TEST(VectorBytes, PortableMasksTestEachByte) {
  for (const std::string& s : pieces()) {
    std::uint32_t blank = 0, stops = 0, special = 0, high = 0;
    for (int i = 0; i < 16; ++i) {
      const auto b = static_cast<unsigned char>(s[static_cast<std::size_t>(i)]);
      blank |= std::uint32_t{b == ' '} << i;
      stops |= std::uint32_t{b == '\n' || b == '\r' || b == '\f'} << i;
      special |= std::uint32_t{b < 32 || b >= 127} << i;
      high |= std::uint32_t{b >= 128} << i;
    }
    ASSERT_EQ(vec::portable::equal16(s.data(), ' '), blank) << hex(s);
    ASSERT_EQ(vec::portable::lineStops16(s.data()), stops) << hex(s);
    ASSERT_EQ(vec::portable::special16(s.data()), special) << hex(s);
    ASSERT_EQ(vec::portable::high16(s.data()), high) << hex(s);
  }
}

TEST(VectorBytes, WideMasksPutEachPieceInItsPlace) {
  std::string s(64, 'x');
  for (std::size_t at : {0u, 15u, 16u, 31u, 32u, 47u, 48u, 63u}) s[at] = '\r';
  const std::uint64_t expected = (1ull << 0) | (1ull << 15) | (1ull << 16) | (1ull << 31) |
                                 (1ull << 32) | (1ull << 47) | (1ull << 48) | (1ull << 63);
  EXPECT_EQ(vec::equal64(s.data(), '\r'), expected);
  EXPECT_EQ(vec::equal32(s.data(), '\r'), expected & 0xFFFFFFFFu);
}

TEST(VectorBytes, CharactersWidenAndNarrowAlike) {
  std::mt19937 random(7);
  for (int n = 0; n < 500; ++n) {
    std::string bytes(16, '\0');
    for (char& c : bytes) c = static_cast<char>(random() % 128);
    std::array<char32_t, 16> wide{}, widePortable{};
    vec::widen16(bytes.data(), wide.data());
    vec::portable::widen16(bytes.data(), widePortable.data());
    ASSERT_EQ(wide, widePortable) << hex(bytes);
    for (int i = 0; i < 16; ++i)
      ASSERT_EQ(wide[static_cast<std::size_t>(i)],
                static_cast<char32_t>(bytes[static_cast<std::size_t>(i)]));

    std::string narrow(8, '?'), narrowPortable(8, '?');
    vec::narrow8(wide.data(), narrow.data());
    vec::portable::narrow8(wide.data(), narrowPortable.data());
    ASSERT_EQ(narrow, narrowPortable);
    ASSERT_EQ(narrow, bytes.substr(0, 8));
  }
}

TEST(VectorBytes, WordSpacesAgreeOnEveryCharacterNearTheBounds) {
  // Around the blank and the controls 9 to 13, and far values whose low
  // bits look like them.
  std::vector<char32_t> values;
  for (char32_t c = 0; c < 40; ++c) values.push_back(c);
  for (char32_t c : {U'\u00A0', U'\u2009', char32_t{0x10000 + 9}, char32_t{0x80000000u + 9},
                     char32_t{0xFFFFFFFFu}, char32_t{0x7FFFFFFF}})
    values.push_back(c);
  std::mt19937 random(3);
  for (int n = 0; n < 2000; ++n) {
    std::array<char32_t, 4> t{};
    for (char32_t& c : t) c = values[random() % values.size()];
    std::uint32_t plain = 0;
    for (int i = 0; i < 4; ++i) {
      const char32_t c = t[static_cast<std::size_t>(i)];
      plain |= std::uint32_t{c == U' ' || (c >= 9 && c <= 13)} << i;
    }
    ASSERT_EQ(vec::portable::wordSpaces4(t.data()), plain);
    ASSERT_EQ(vec::wordSpaces4(t.data()), plain);
  }
}

TEST(VectorBytes, BitCountMatchesTheStandardOne) {
  std::mt19937_64 random(11);
  for (std::uint64_t x : {0ull, 1ull, ~0ull, 0x8000000000000000ull, 0x5555555555555555ull})
    EXPECT_EQ(vec::bitCount(x), std::popcount(x));
  for (int n = 0; n < 1000; ++n) {
    const std::uint64_t x = random();
    ASSERT_EQ(vec::bitCount(x), std::popcount(x));
  }
}

}  // namespace
