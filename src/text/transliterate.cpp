#include "text/transliterate.hpp"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

#include "devices/cp437.hpp"

namespace gw {

// U+00A0 to U+017F: Latin-1 and Latin Extended-A.
const std::string_view kLatinAscii[0x180 - 0xA0] = {
    " ", "!",  "c",   "GBP", "?",    "JPY",  "|",    "S", "\"", "(C)", "a",  "<<",  // U+00A0
    "-", "",   "(R)", "-",   "o",    "+/-",  "2",    "3", "'",  "u",   "P",  ".",   // U+00AC
    ",", "1",  "o",   ">>",  " 1/4", " 1/2", " 3/4", "?", "A",  "A",   "A",  "A",   // U+00B8
    "A", "A",  "AE",  "C",   "E",    "E",    "E",    "E", "I",  "I",   "I",  "I",   // U+00C4
    "D", "N",  "O",   "O",   "O",    "O",    "O",    "x", "O",  "U",   "U",  "U",   // U+00D0
    "U", "Y",  "TH",  "ss",  "a",    "a",    "a",    "a", "a",  "a",   "ae", "c",   // U+00DC
    "e", "e",  "e",   "e",   "i",    "i",    "i",    "i", "d",  "n",   "o",  "o",   // U+00E8
    "o", "o",  "o",   "/",   "o",    "u",    "u",    "u", "u",  "y",   "th", "y",   // U+00F4
    "A", "a",  "A",   "a",   "A",    "a",    "C",    "c", "C",  "c",   "C",  "c",   // U+0100
    "C", "c",  "D",   "d",   "D",    "d",    "E",    "e", "E",  "e",   "E",  "e",   // U+010C
    "E", "e",  "E",   "e",   "G",    "g",    "G",    "g", "G",  "g",   "G",  "g",   // U+0118
    "H", "h",  "H",   "h",   "I",    "i",    "I",    "i", "I",  "i",   "I",  "i",   // U+0124
    "I", "i",  "IJ",  "ij",  "J",    "j",    "K",    "k", "q",  "L",   "l",  "L",   // U+0130
    "l", "L",  "l",   "L",   "l",    "L",    "l",    "N", "n",  "N",   "n",  "N",   // U+013C
    "n", "'n", "N",   "n",   "O",    "o",    "O",    "o", "O",  "o",   "OE", "oe",  // U+0148
    "R", "r",  "R",   "r",   "R",    "r",    "S",    "s", "S",  "s",   "S",  "s",   // U+0154
    "S", "s",  "T",   "t",   "T",    "t",    "T",    "t", "U",  "u",   "U",  "u",   // U+0160
    "U", "u",  "U",   "u",   "U",    "u",    "U",    "u", "W",  "w",   "Y",  "y",   // U+016C
    "Y", "Z",  "z",   "Z",   "z",    "Z",    "z",    "s",                           // U+0178
};

namespace {

// Punctuation and a few signs beyond Latin-1, in code point order.
constexpr std::pair<char32_t, std::string_view> kSigns[] = {
    {0x0192, "f"},  {0x02C6, "^"},   {0x02DC, "~"},  {0x2002, " "},  {0x2003, " "},
    {0x2004, " "},  {0x2005, " "},   {0x2006, " "},  {0x2007, " "},  {0x2008, " "},
    {0x2009, " "},  {0x200A, " "},   {0x2010, "-"},  {0x2011, "-"},  {0x2012, "-"},
    {0x2013, "-"},  {0x2014, "-"},   {0x2015, "-"},  {0x2016, "||"}, {0x2018, "'"},
    {0x2019, "'"},  {0x201A, "'"},   {0x201B, "'"},  {0x201C, "\""}, {0x201D, "\""},
    {0x201E, "\""}, {0x201F, "\""},  {0x2020, "+"},  {0x2022, "o"},  {0x2024, "."},
    {0x2025, ".."}, {0x2026, "..."}, {0x2027, "-"},  {0x202F, " "},  {0x2030, "%o"},
    {0x2032, "'"},  {0x2033, "\""},  {0x2039, "<"},  {0x203A, ">"},  {0x2044, "/"},
    {0x205F, " "},  {0x20AC, "EUR"}, {0x2116, "No"}, {0x2122, "TM"}, {0x2190, "<-"},
    {0x2192, "->"}, {0x2212, "-"},   {0x2215, "/"},  {0x2217, "*"},  {0x2264, "<="},
    {0x2265, ">="}, {0x2500, "-"},   {0x2502, "|"},  {0x3000, " "},  {0xFF01, "!"},
};

// Characters that take no room: combining marks (an accent typed after its
// letter), zero-width spaces and joiners, the byte order mark inside a text.
bool takesNoRoom(char32_t c) {
  return (c >= 0x0300 && c <= 0x036F) || (c >= 0x200B && c <= 0x200F) || c == 0x2060 ||
         c == 0xFEFF || c == 0x00AD;
}

std::string_view asciiForm(char32_t c) {
  if (c >= 0xA0 && c < 0x180) return kLatinAscii[c - 0xA0];
  const auto* end = std::end(kSigns);
  const auto* at = std::lower_bound(std::begin(kSigns), end, c,
                                    [](const auto& sign, char32_t v) { return sign.first < v; });
  if (at != end && at->first == c) return at->second;
  return {};
}

// The first code point of a short UTF-8 text.
constexpr char32_t firstCodePoint(std::string_view s) {
  const auto b0 = static_cast<unsigned char>(s[0]);
  if (b0 < 0x80) return b0;
  auto more = [&](std::size_t i) { return static_cast<char32_t>(s[i] & 0x3F); };
  if (b0 < 0xE0) return (static_cast<char32_t>(b0 & 0x1F) << 6) | more(1);
  if (b0 < 0xF0) return (static_cast<char32_t>(b0 & 0x0F) << 12) | (more(1) << 6) | more(2);
  return (static_cast<char32_t>(b0 & 0x07) << 18) | (more(1) << 12) | (more(2) << 6) | more(3);
}

// Code page 437's upper half by the characters it holds, sorted.
struct Cp437Entry {
  char32_t c;
  unsigned char byte;
};
constexpr std::array<Cp437Entry, 128> makeCp437Index() {
  std::array<Cp437Entry, 128> index{};
  for (int b = 128; b < 256; ++b)
    index[static_cast<std::size_t>(b - 128)] = {
        firstCodePoint(kCp437Utf8[static_cast<std::size_t>(b)]), static_cast<unsigned char>(b)};
  std::sort(index.begin(), index.end(), [](const auto& x, const auto& y) { return x.c < y.c; });
  return index;
}
constexpr std::array<Cp437Entry, 128> kCp437Index = makeCp437Index();

}  // namespace

Rendering appendPrinted(std::string& out, char32_t c, PrinterCharset charset) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
    return Rendering::exact;
  }
  if (takesNoRoom(c)) return Rendering::dropped;
  if (charset == PrinterCharset::cp437) {
    const auto* at = std::lower_bound(kCp437Index.begin(), kCp437Index.end(), c,
                                      [](const Cp437Entry& e, char32_t v) { return e.c < v; });
    // The no-break space is there too, but a printer in that set may print
    // byte 255 as anything: a blank is a blank.
    if (at != kCp437Index.end() && at->c == c && c != 0xA0) {
      out.push_back(static_cast<char>(at->byte));
      return Rendering::exact;
    }
  }
  const std::string_view ascii = asciiForm(c);
  if (ascii.empty()) {
    out.push_back('?');
    return Rendering::unknown;
  }
  out.append(ascii);
  return Rendering::approximated;
}

}  // namespace gw
