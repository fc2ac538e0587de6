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

// The AVX-512 masks over 32 and 64 bytes, where the processor has them,
// against the portable pieces.
TEST(VectorBytes, Avx512MasksAgreeWithThePortableForm) {
#if defined(GW_VEC_HAS_X86_EXPAND)
  if (vec::kProcessorExpandLevel < 2) GTEST_SKIP() << "no AVX-512 here";
  const std::vector<std::string> all = pieces();
  for (std::size_t i = 0; i + 4 <= all.size(); i += 4) {
    const std::string s = all[i] + all[i + 1] + all[i + 2] + all[i + 3];
    SCOPED_TRACE(hex(s));
    for (unsigned char c : kEdgeBytes) {
      std::uint64_t expected = 0;
      for (int q = 0; q < 4; ++q)
        expected |= std::uint64_t{vec::portable::equal16(s.data() + 16 * q, static_cast<char>(c))}
                    << (16 * q);
      ASSERT_EQ(vec::avx512::equal64(s.data(), static_cast<char>(c)), expected);
      ASSERT_EQ(vec::avx512::equal32(s.data(), static_cast<char>(c)), expected & 0xFFFFFFFFu);
    }
  }
#else
  GTEST_SKIP() << "no x86 forms in this build";
#endif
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

// expand: every form spreads the same bytes over the same places, for
// every width up to 64 and any mask (the places past the width are never
// written by the definition, and are not compared), with the input only as
// long as the bytes it places and the slack.
TEST(VectorBytes, ExpandFormsAgree) {
  std::mt19937_64 random(23);
  struct Form {
    const char* name;
    void (*run)(const char*, std::uint64_t, std::size_t, char, char*);
    bool available;
  };
  std::vector<Form> forms = {{"chosen", vec::expand, true}};
#if defined(GW_VEC_HAS_X86_EXPAND)
  forms.push_back({"ssse3", vec::ssse3::expand, vec::kProcessorExpandLevel >= 1});
  forms.push_back({"avx512", vec::avx512::expand, vec::kProcessorExpandLevel >= 2});
#endif
  for (int n = 0; n < 20000; ++n) {
    const std::size_t width = 1 + random() % 64;
    std::uint64_t keep = random();
    if (n % 3 == 0) keep |= random();  // mostly kept, as a justified line is
    if (n % 7 == 0) keep = ~std::uint64_t{0};
    if (n % 11 == 0) keep = 0;
    const std::uint64_t row = width == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << width) - 1;
    const auto count = static_cast<std::size_t>(std::popcount(keep & row));
    std::vector<char> in(count + 32);
    for (char& c : in) c = static_cast<char>(random());
    const char fill = static_cast<char>(random());
    std::vector<char> expected(64 + 16, 0);
    vec::portable::expand(in.data(), keep, width, fill, expected.data());
    for (const Form& f : forms) {
      if (!f.available) continue;
      std::vector<char> out(64 + 16, 0);
      f.run(in.data(), keep, width, fill, out.data());
      ASSERT_EQ(std::string(out.data(), width), std::string(expected.data(), width))
          << f.name << " width " << width << " keep " << std::hex << keep;
    }
  }
}

// The portable expand is the definition: kept places take the bytes in
// order, the others the fill.
TEST(VectorBytes, PortableExpandPlacesBytesInOrder) {
  const std::string in = "abcdef" + std::string(32, '\0');
  char out[80] = {};
  vec::portable::expand(in.data(), 0b1011011, 7, '.', out);
  EXPECT_EQ(std::string(out, 7), "ab.cd.e");
  vec::portable::expand(in.data(), 0, 5, '-', out);
  EXPECT_EQ(std::string(out, 5), "-----");
}

// addedBlanks: the runs of added blanks against runs put one by one as the
// justification describes them, with few gaps and many.
TEST(VectorBytes, AddedBlanksFormsAgree) {
  std::mt19937_64 random(29);
  for (int n = 0; n < 20000; ++n) {
    const std::size_t length = 2 + random() % 62;
    // Gaps' last blanks: never two side by side (a gap is a run), never at
    // the line's first place.
    std::uint64_t last = 0;
    for (std::size_t i = 1; i < length; ++i)
      if (random() % 3 == 0 && !(last >> (i - 1) & 1)) last |= std::uint64_t{1} << i;
    const auto gaps = static_cast<unsigned>(std::popcount(last));
    if (gaps == 0) continue;
    const std::size_t width = length + random() % (64 - length + 1);
    const auto missing = static_cast<unsigned>(width - length);
    const unsigned each = missing / gaps;
    const unsigned extra = missing % gaps;
    std::uint64_t expected = 0;
    std::size_t before = 0;
    unsigned k = 0;
    for (std::size_t i = 0; i < 64; ++i) {
      if (!(last >> i & 1)) continue;
      const std::size_t blanks = each + (k++ < extra ? 1 : 0);
      for (std::size_t b = 0; b < blanks; ++b) expected |= std::uint64_t{1} << (i + 1 + before + b);
      before += blanks;
    }
    ASSERT_EQ(vec::portable::addedBlanks(last, each, extra), expected) << std::hex << last;
    ASSERT_EQ(vec::addedBlanks(last, each, extra), expected) << std::hex << last;
    const vec::GapShare share = vec::gapShare(gaps, missing);
    ASSERT_EQ(share.each, each);
    ASSERT_EQ(share.extra, extra);
    ASSERT_EQ(vec::addedBlanks(last, share), expected) << std::hex << last;
#if defined(GW_VEC_HAS_X86_EXPAND)
    if (vec::kProcessorExpandLevel >= 2) {
      ASSERT_EQ(vec::avx512::addedBlanks(last, share), expected)
          << "avx512 " << std::hex << last << std::dec << " each " << each << " extra " << extra;
    }
#endif
  }
}
