#include "print/justify.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "devices/vectorbytes.hpp"

namespace gw {

namespace {

constexpr char kBlank = ' ';
constexpr char kExemptMark = '+';
// The longest line a reader hands over.
constexpr std::size_t kLongestLine = 255;

// Widening, worked out in one scan. Repeated passes that add one blank to
// every gap from the left, stopping the moment the line is full, come to
// this: with g gaps and d blanks missing, every gap gets d / g blanks and
// the first d % g gaps one more. A gap is a run of blanks; the caller has
// already turned leading blanks into carets, so no gap starts the line.
// Blanks are added at a gap's end, which prints the same as anywhere in it.

// Columns of up to 64 characters (every column format): the line's blanks
// as a bit mask, gap ends read off it, and the widened line put together in
// one of two ways. Where the processor spreads bytes over a mask in one
// instruction (vpexpandb), the places of the added blanks are worked out as
// a mask of the widened line and the line is spread over the other places
// (vec::expand); elsewhere, and in a portable build, gap by gap in moves of
// 16 bytes, text and blanks alike, which is faster there than a spread put
// together from shuffles or bytes. The room past the line in both buffers
// takes what either reads and writes beyond it.
constexpr std::size_t kShort = 64;
constexpr std::size_t kMove = 16;
static_assert(kJustifyOvershoot >= 2 * kMove && kJustifySlack >= 2 * kMove);

constexpr char kSixteenBlanks[kMove + 1] = "                ";

void move16(char* to, const char* from) { std::memcpy(to, from, kMove); }

// n bytes in moves of 16: up to 15 bytes read and written past them.
void copyMoves(char* to, const char* from, std::size_t n) {
  for (std::size_t c = 0; c < n; c += kMove) move16(to + c, from + c);
}

// A line copied as it stands: one move of 32 bytes for a line that short
// (a branch on the length would be taken one way and the other from line to
// line), moves of 16 for a longer one.
void copyLine(char* to, const char* from, std::size_t n) {
  if (n <= 2 * kMove) [[likely]] {
    std::memcpy(to, from, 2 * kMove);
    return;
  }
  copyMoves(to, from, n);
}

// The vector operations the widening is written with: the build's own
// (SSE2 or portable, and expand in the form the processor offers), and,
// where the processor has vpexpandb, the AVX-512 ones, with the whole
// justification compiled for that processor (justifyAvx512) so that they
// are inlined into it.
struct BuildOps {
  static std::uint64_t equal32(const char* s, char c) { return vec::equal32(s, c); }
  static std::uint64_t equal64(const char* s, char c) { return vec::equal64(s, c); }
  static unsigned bitCount(std::uint64_t x) { return static_cast<unsigned>(vec::bitCount(x)); }
  static void expand(const char* in, std::uint64_t keep, std::size_t width, char fill, char* out) {
    vec::expand(in, keep, width, fill, out);
  }
  static std::uint64_t addedBlanks(std::uint64_t lastBlanks, unsigned each, unsigned extra) {
    return vec::addedBlanks(lastBlanks, each, extra);
  }
  static std::uint64_t addedBlanks(std::uint64_t lastBlanks, vec::GapShare share) {
    return vec::addedBlanks(lastBlanks, share);
  }
};
#if defined(GW_VEC_HAS_AVX512)
struct Avx512Ops {
  static std::uint64_t equal32(const char* s, char c) { return vec::avx512::equal32(s, c); }
  static std::uint64_t equal64(const char* s, char c) { return vec::avx512::equal64(s, c); }
  static unsigned bitCount(std::uint64_t x) { return vec::avx512::bitCount(x); }
  static void expand(const char* in, std::uint64_t keep, std::size_t width, char fill, char* out) {
    vec::avx512::expand(in, keep, width, fill, out);
  }
  static std::uint64_t addedBlanks(std::uint64_t lastBlanks, vec::GapShare share) {
    return vec::avx512::addedBlanks(lastBlanks, share);
  }
};
#endif

// Bit i set when character i of the n (at most 64) is a blank. Reads 32
// bytes, or 64 for a line of more than 32: the slack past the line covers
// the rest, and bits past the text are cut off.
template <typename Ops>
std::uint64_t blankMask(const char* s, std::size_t n) {
  const std::uint64_t mask = n > 32 ? Ops::equal64(s, kBlank) : Ops::equal32(s, kBlank);
  std::uint64_t line = n >= 64 ? mask : mask & ((std::uint64_t{1} << n) - 1);
  // In a general register from here: the AVX-512 build would otherwise
  // take the gap ends in mask registers, moving the mask to and fro.
  asm("" : "+r"(line));
  return line;
}

// n / d for n and d up to kShort, by a multiplication: on the path of every
// widened line a division's latency shows. Checked for every pair below.
// The reciprocals come from a table made while compiling: worked out where
// they are used, each would cost a division after all.
constexpr std::uint32_t reciprocal(unsigned d) { return (1u << 16) / d + 1; }
constexpr auto kReciprocals = [] {
  std::array<std::uint32_t, kShort + 1> table{};
  for (unsigned d = 1; d <= kShort; ++d) table[d] = reciprocal(d);
  return table;
}();
constexpr unsigned divideSmall(unsigned n, unsigned d) { return (n * kReciprocals[d]) >> 16; }
constexpr bool divideSmallIsExact() {
  for (unsigned d = 1; d <= kShort; ++d)
    for (unsigned n = 0; n <= kShort; ++n)
      if (divideSmall(n, d) != n / d) return false;
  return true;
}
static_assert(divideSmallIsExact());

// Widens `in` (length below `width`, at most kShort) into `o`. The first
// `indent` characters are leading blanks or carets: no gap starts there, and
// they come out as blanks. False when the line has no gap: nothing written.
template <bool kSpread, typename Ops>
bool widenShort(char* o, std::string_view in, std::size_t indent, std::size_t width) {
  const std::size_t length = in.size();
  std::uint64_t blanks = blankMask<Ops>(in.data(), length);
  // Most lines have no indent.
  if (indent) blanks &= ~((indent >= 64 ? 0 : std::uint64_t{1} << indent) - 1);
  // The last blank of every gap: a blank not followed by one.
  std::uint64_t ends = blanks & ~(blanks >> 1);
  const unsigned gaps = Ops::bitCount(ends);
  if (gaps == 0) return false;
  const auto missing = static_cast<unsigned>(width - length);
  const unsigned each = divideSmall(missing, gaps);
  const std::size_t extra = missing - each * gaps;

  if constexpr (kSpread) {
    // The added blanks as places of the widened line: gap k (from 0) gets
    // `each` blanks, and one more while k < extra, just past its last
    // blank. The line's own bytes keep their order in the other places, so
    // the widened line is the line spread over them in one step.
    const std::uint64_t added = Ops::addedBlanks(ends, each, static_cast<unsigned>(extra));
    Ops::expand(in.data(), ~added, width, kBlank, o);
  } else {
    const char* src = in.data();
    std::size_t from = 0;
    std::size_t to = 0;
    // Gap k (from 0) gets one more blank while k < extra. A word and its
    // gap rarely pass 16 characters, nor the blanks added to a gap.
    for (std::size_t k = 0; ends != 0; ++k) {
      const auto next = static_cast<std::size_t>(std::countr_zero(ends)) + 1;  // past the gap
      ends &= ends - 1;
      const std::size_t segment = next - from;  // the text and the gap
      move16(o + to, src + from);
      for (std::size_t c = kMove; c < segment; c += kMove) move16(o + to + c, src + from + c);
      to += segment;
      from = next;
      const std::size_t added = each + (k < extra ? 1 : 0);
      move16(o + to, kSixteenBlanks);
      for (std::size_t c = kMove; c < added; c += kMove) move16(o + to + c, kSixteenBlanks);
      to += added;
    }
    copyMoves(o + to, src + from, length - from);
  }
  if (indent) std::memset(o, kBlank, indent);
  return true;
}

// The common line on the spread road, with no branch that goes one way or
// the other from line to line: no indent, no mark, no longer than the
// column of up to kShort. A line with no gap (or nothing missing) comes out
// as it is, spread over its own places.
// The share of the missing blanks for every count of gaps and of missing
// blanks a short line can have (a line of kShort has at most 32 gaps, a
// word before each), made while compiling: on the path of every widened
// line, one load instead of a division's latency.
constexpr auto kShares = [] {
  std::array<std::array<vec::GapShare, kShort>, kShort / 2 + 1> table{};
  for (unsigned gaps = 0; gaps < table.size(); ++gaps)
    for (unsigned missing = 0; missing < kShort; ++missing)
      table[gaps][missing] = vec::gapShare(gaps, missing);
  return table;
}();

template <typename Ops>
[[gnu::always_inline]] inline std::size_t spreadPlain(char* o, const char* in, std::size_t length,
                                                      std::size_t width) {
  const std::uint64_t blanks = blankMask<Ops>(in, length);
  const std::uint64_t ends = blanks & ~(blanks >> 1);
  const unsigned gaps = Ops::bitCount(ends);
  // The line is not empty: fewer than kShort blanks are missing.
  const auto missing = static_cast<unsigned>(width - length);
  const std::uint64_t added = Ops::addedBlanks(ends, kShares[gaps][missing]);
  // A line with no gap keeps its length (and added is 0); any other fills
  // the column. Worked out, not chosen: a choice would be a branch.
  const std::size_t kept = length + (missing & (0u - static_cast<unsigned>(gaps != 0)));
  Ops::expand(in, ~added, kept, kBlank, o);
  return kept;
}

// Longer columns: gap ends gathered, then the line grown in place from the
// right. Returns the new length.
[[gnu::noinline]] std::size_t widenLong(char* s, std::size_t length, std::size_t width) {
  // A gap takes at least two characters, a word and a blank.
  std::array<std::uint16_t, kLongestLine / 2 + 1> ends{};
  std::size_t gaps = 0;
  for (std::size_t i = 0; i < length && gaps < ends.size();) {
    if (s[i] != kBlank) {
      ++i;
      continue;
    }
    while (i < length && s[i] == kBlank) ++i;
    ends[gaps++] = static_cast<std::uint16_t>(i);
  }
  if (gaps == 0) return length;
  const std::size_t missing = width - length;
  const std::size_t each = missing / gaps;
  const std::size_t extra = missing % gaps;
  std::size_t srcEnd = length;
  std::size_t dstEnd = width;
  for (std::size_t k = gaps; k-- > 0;) {
    const std::size_t segment = srcEnd - ends[k];
    dstEnd -= segment;
    std::memmove(s + dstEnd, s + ends[k], segment);
    const std::size_t added = each + (k < extra ? 1 : 0);
    dstEnd -= added;
    std::memset(s + dstEnd, kBlank, added);
    srcEnd = ends[k];
  }
  return width;
}

void protectIndent(char* s, std::size_t n) {
  for (std::size_t i = 0; i < n && s[i] == kBlank; ++i) s[i] = kIndentMarker;
}

void restoreIndent(char* s, std::size_t n) {
  for (std::size_t i = 0; i < n && s[i] == kIndentMarker; ++i) s[i] = kBlank;
}

}  // namespace

void protectIndent(std::string& line) { protectIndent(line.data(), line.size()); }

void restoreIndent(std::string& line) { restoreIndent(line.data(), line.size()); }

namespace {

// A line that fits a short column on the spread road, and widens with no
// indent or mark: the common line, widened by spreadPlain.
inline bool plainShortLine(std::string_view in, std::size_t width) {
  // Never empty: an empty view may have no bytes to read at all.
  // The three tested at once: a branch on each would go one way and the
  // other with the lines' first letters.
  const char first = in.front();
  const bool marked = (first == kExemptMark) | (first == kBlank) | (first == kIndentMarker);
  return width <= kShort && in.size() <= width && !marked;
}

template <typename Ops>
[[gnu::noinline]] std::size_t justifyWith(JustifyRoad road, char* out, std::string_view in,
                                          bool rightJustify, int columnWidth) {
  const std::size_t n = in.size();
  // An empty line is empty whatever the settings (and its view may have no
  // bytes to read at all).
  if (n == 0) return 0;
  const std::size_t width = columnWidth > 0 ? static_cast<std::size_t>(columnWidth) : 0;
  if (!rightJustify) {
    copyLine(out, in.data(), n);
    return n;
  }
  if (road == JustifyRoad::spread && plainShortLine(in, width))
    return spreadPlain<Ops>(out, in.data(), n, width);
  if (in.front() == kExemptMark) {
    copyLine(out, in.data() + 1, n - 1);
    return n - 1;
  }
  if (width <= kShort && n < width) {
    // Leading blanks are held as carets while the line is widened, and the
    // whole leading run of carets, input carets after them included, comes
    // back as blanks: one indent of blanks, worked out here.
    std::size_t indent = 0;
    while (indent < n && in[indent] == kBlank) ++indent;
    while (indent < n && in[indent] == kIndentMarker) ++indent;
    if (road == JustifyRoad::spread ? widenShort<true, Ops>(out, in, indent, width)
                                    : widenShort<false, Ops>(out, in, indent, width))
      return width;
    copyLine(out, in.data(), n);
    if (indent) std::memset(out, kBlank, indent);
    return n;
  }
  // Lines already as wide as the column (or wider, which the reader never
  // hands over), and columns wider than the short path takes.
  copyMoves(out, in.data(), n);
  std::size_t size = n;
  if (out[0] == kBlank) protectIndent(out, n);
  if (n < width) size = widenLong(out, n, width);
  if (out[0] == kIndentMarker) restoreIndent(out, size);
  return size;
}

#if defined(GW_VEC_HAS_AVX512)
// The spread road compiled for a processor with vpexpandb: the common
// line's every step inlined, the vector ones in their AVX-512 form; any
// other the build's way.
[[gnu::flatten]] GW_VEC_AVX512_TARGET std::size_t justifyAvx512(char* out, std::string_view in,
                                                                bool rightJustify,
                                                                int columnWidth) {
  // An empty line is empty whatever the settings.
  if (in.empty()) return 0;
  const std::size_t width = columnWidth > 0 ? static_cast<std::size_t>(columnWidth) : 0;
  if (rightJustify && plainShortLine(in, width)) [[likely]]
    return spreadPlain<Avx512Ops>(out, in.data(), in.size(), width);
  return justifyWith<BuildOps>(JustifyRoad::spread, out, in, rightJustify, columnWidth);
}
#endif

}  // namespace

std::size_t justifyInto(char* out, std::string_view in, bool rightJustify, int columnWidth) {
#if defined(GW_VEC_HAS_AVX512)
  if (vec::expandLevel() == 2) [[likely]]
    return justifyAvx512(out, in, rightJustify, columnWidth);
#endif
  return justifyWith<BuildOps>(JustifyRoad::moves, out, in, rightJustify, columnWidth);
}

std::size_t justifyIntoBy(JustifyRoad road, char* out, std::string_view in, bool rightJustify,
                          int columnWidth) {
#if defined(GW_VEC_HAS_AVX512)
  if (road == JustifyRoad::spread && vec::expandLevel() == 2)
    return justifyAvx512(out, in, rightJustify, columnWidth);
#endif
  return justifyWith<BuildOps>(road, out, in, rightJustify, columnWidth);
}

void justifyInto(std::string& out, std::string_view in, bool rightJustify, int columnWidth) {
  const std::size_t width = columnWidth > 0 ? static_cast<std::size_t>(columnWidth) : 0;
  out.resize(std::max(in.size(), width) + kJustifyOvershoot);
  out.resize(justifyInto(out.data(), in, rightJustify, columnWidth));
}

void storeFilledLine(std::string& out, std::string_view text, bool widen, int columnWidth) {
  const std::size_t first = text.find_first_not_of(' ');
  if (!widen || first == std::string_view::npos) {
    out.assign(text);
    return;
  }
  // The first character stands in for whatever it is while the line is
  // widened: the justification would take a "+" there as its mark and
  // carets after the indent as indent. The widening never moves it.
  thread_local std::string in;
  in.assign(text);
  in.append(kJustifySlack, ' ');  // the slack the justification reads, inside the string
  in[first] = 'x';
  justifyInto(out, std::string_view(in).substr(0, text.size()), true, columnWidth);
  out[first] = text[first];
}

}  // namespace gw
