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

std::uint64_t blankPiece(const char* s) { return vec::equal16(s, kBlank); }

// Bit i set when character i of the n (at most 64) is a blank. Reads 32
// bytes, or 64 for a line of more than 32: the slack past the line covers
// the rest, and bits past the text are cut off.
std::uint64_t blankMask(const char* s, std::size_t n) {
  std::uint64_t mask = blankPiece(s) | blankPiece(s + 16) << 16;
  if (n > 32) mask |= blankPiece(s + 32) << 32 | blankPiece(s + 48) << 48;
  return n >= 64 ? mask : mask & ((std::uint64_t{1} << n) - 1);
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
template <bool kSpread>
bool widenShort(char* o, std::string_view in, std::size_t indent, std::size_t width) {
  const std::size_t length = in.size();
  std::uint64_t blanks = blankMask(in.data(), length);
  // Most lines have no indent.
  if (indent) blanks &= ~((indent >= 64 ? 0 : std::uint64_t{1} << indent) - 1);
  // The last blank of every gap: a blank not followed by one.
  std::uint64_t ends = blanks & ~(blanks >> 1);
  const auto gaps = static_cast<unsigned>(vec::bitCount(ends));
  if (gaps == 0) return false;
  const auto missing = static_cast<unsigned>(width - length);
  const unsigned each = divideSmall(missing, gaps);
  const std::size_t extra = missing - each * gaps;

  if constexpr (kSpread) {
    // The added blanks as places of the widened line: gap k (from 0) gets
    // `each` blanks, and one more while k < extra, just past its last
    // blank. The line's own bytes keep their order in the other places, so
    // the widened line is the line spread over them in one step.
    const std::uint64_t added = vec::addedBlanks(ends, each, static_cast<unsigned>(extra));
    vec::expand(in.data(), ~added, width, kBlank, o);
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

// Longer columns: gap ends gathered, then the line grown in place from the
// right. Returns the new length.
std::size_t widenLong(char* s, std::size_t length, std::size_t width) {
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

std::size_t justifyInto(char* out, std::string_view in, bool rightJustify, int columnWidth) {
  return justifyIntoBy(vec::expandLevel() == 2 ? JustifyRoad::spread : JustifyRoad::moves, out, in,
                       rightJustify, columnWidth);
}

std::size_t justifyIntoBy(JustifyRoad road, char* out, std::string_view in, bool rightJustify,
                          int columnWidth) {
  const std::size_t n = in.size();
  if (!rightJustify || n == 0) {
    copyMoves(out, in.data(), n);
    return n;
  }
  if (in.front() == kExemptMark) {
    copyMoves(out, in.data() + 1, n - 1);
    return n - 1;
  }
  const std::size_t width = columnWidth > 0 ? static_cast<std::size_t>(columnWidth) : 0;
  if (width <= kShort && n < width) {
    // Leading blanks are held as carets while the line is widened, and the
    // whole leading run of carets, input carets after them included, comes
    // back as blanks: one indent of blanks, worked out here.
    std::size_t indent = 0;
    while (indent < n && in[indent] == kBlank) ++indent;
    while (indent < n && in[indent] == kIndentMarker) ++indent;
    if (road == JustifyRoad::spread ? widenShort<true>(out, in, indent, width)
                                    : widenShort<false>(out, in, indent, width))
      return width;
    copyMoves(out, in.data(), n);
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
