#include "text/justify.hpp"

#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace gw {

namespace {

constexpr char kBlank = ' ';
constexpr char kExemptMark = '+';

// Widening, worked out in one scan. Repeated passes that add one blank to
// every gap from the left, stopping the moment the line is full, come to
// this: with g gaps and d blanks missing, every gap gets d / g blanks and
// the first d % g gaps one more. A gap is a run of blanks; the caller has
// already turned leading blanks into carets, so no gap starts the line.
// Blanks are added at a gap's end, which prints the same as anywhere in it.

// Columns of up to 64 characters (every column format): the line's blanks
// as a bit mask, gap ends read off it, and the widened line put together gap
// by gap in moves of 16 bytes, text and blanks alike. The buffers' spare
// room takes the overshoot of the moves, so no branch depends on a word's
// length.
constexpr std::size_t kShort = 64;
constexpr std::size_t kMove = 16;

// Bit i set when character i of the n (at most 64) is a blank. Reads whole
// 16-byte pieces: the caller has made the string's storage at least
// kShort + kMove bytes, and bits past the text are cut off.
std::uint64_t blankMask(const char* s, std::size_t n) {
  std::uint64_t mask = 0;
#if defined(__SSE2__)
  const __m128i blank = _mm_set1_epi8(kBlank);
  for (std::size_t at = 0; at < n; at += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + at));
    const auto found = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, blank)));
    mask |= static_cast<std::uint64_t>(found & 0xFFFFu) << at;
  }
#else
  for (std::size_t i = 0; i < n; ++i) mask |= static_cast<std::uint64_t>(s[i] == kBlank) << i;
#endif
  return n >= 64 ? mask : mask & ((std::uint64_t{1} << n) - 1);
}

// n / d for n and d up to kShort, by a multiplication: on the path of every
// widened line a division's latency shows. Checked for every pair below.
constexpr std::uint32_t reciprocal(unsigned d) { return (1u << 16) / d + 1; }
constexpr unsigned divideSmall(unsigned n, unsigned d) { return (n * reciprocal(d)) >> 16; }
constexpr bool divideSmallIsExact() {
  for (unsigned d = 1; d <= kShort; ++d)
    for (unsigned n = 0; n <= kShort; ++n)
      if (divideSmall(n, d) != n / d) return false;
  return true;
}
static_assert(divideSmallIsExact());

// Set bits, without relying on a population-count instruction.
unsigned bitCount(std::uint64_t x) {
  x -= (x >> 1) & 0x5555555555555555u;
  x = (x & 0x3333333333333333u) + ((x >> 2) & 0x3333333333333333u);
  x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
  return static_cast<unsigned>((x * 0x0101010101010101u) >> 56);
}

// Widens `in` (length below `width`, at most kShort) into `out`. The first
// `indent` characters are leading blanks or carets: no gap starts there, and
// they come out as blanks. False when the line has no gap: nothing written.
bool widenShort(std::string& out, std::string_view in, std::size_t indent, std::size_t width) {
  const std::size_t length = in.size();
  const std::uint64_t blanks =
      blankMask(in.data(), length) & ~((indent >= 64 ? 0 : std::uint64_t{1} << indent) - 1);
  // The last blank of every gap: a blank not followed by one.
  std::uint64_t ends = blanks & ~(blanks >> 1);
  const unsigned gaps = bitCount(ends);
  if (gaps == 0) return false;
  const auto missing = static_cast<unsigned>(width - length);
  const unsigned each = divideSmall(missing, gaps);
  const std::size_t extra = missing - each * gaps;

  static constexpr char kBlanks[kMove + 1] = "                ";
  // Room for the moves' overshoot, written straight into the string; the
  // second resize only cuts it off again.
  out.resize(width + 2 * kMove);
  char* o = out.data();
  const char* src = in.data();
  std::size_t from = 0;
  std::size_t to = 0;
  // Gap k (from 0) gets one more blank while k < extra.
  for (std::size_t k = 0; ends != 0; ++k) {
    const auto next = static_cast<std::size_t>(std::countr_zero(ends)) + 1;  // just past the gap
    ends &= ends - 1;
    const std::size_t segment = next - from;  // the text and the gap
    for (std::size_t c = 0; c < segment; c += kMove) std::memcpy(o + to + c, src + from + c, kMove);
    to += segment;
    from = next;
    const std::size_t added = each + (k < extra ? 1 : 0);
    for (std::size_t c = 0; c < added; c += kMove) std::memcpy(o + to + c, kBlanks, kMove);
    to += added;
  }
  for (std::size_t c = from; c < length; c += kMove) std::memcpy(o + to + c - from, src + c, kMove);
  out.resize(width);
  if (indent) std::memset(o, kBlank, indent);
  return true;
}

// Longer columns: gap ends gathered, then the line grown in place from the
// right.
void widenLong(std::string& line, std::size_t width) {
  const std::size_t length = line.size();
  std::vector<std::size_t> ends;
  const char* s = line.data();
  for (std::size_t i = 0; i < length;) {
    if (s[i] != kBlank) {
      ++i;
      continue;
    }
    while (i < length && s[i] == kBlank) ++i;
    ends.push_back(i);
  }
  const std::size_t gaps = ends.size();
  if (gaps == 0) return;
  const std::size_t missing = width - length;
  const std::size_t each = missing / gaps;
  const std::size_t extra = missing % gaps;
  line.resize(width, kBlank);
  char* d = line.data();
  std::size_t srcEnd = length;
  std::size_t dstEnd = width;
  for (std::size_t k = gaps; k-- > 0;) {
    const std::size_t segment = srcEnd - ends[k];
    dstEnd -= segment;
    std::memmove(d + dstEnd, d + ends[k], segment);
    const std::size_t added = each + (k < extra ? 1 : 0);
    dstEnd -= added;
    std::memset(d + dstEnd, kBlank, added);
    srcEnd = ends[k];
  }
}

}  // namespace

void protectIndent(std::string& line) {
  for (char& c : line) {
    if (c != kBlank) break;
    c = kIndentMarker;
  }
}

void restoreIndent(std::string& line) {
  for (char& c : line) {
    if (c != kIndentMarker) break;
    c = kBlank;
  }
}

void justifyInto(std::string& out, std::string_view in, bool rightJustify, int columnWidth) {
  if (!rightJustify || in.empty()) {
    out.assign(in);
    return;
  }
  if (in.front() == kExemptMark) {
    out.assign(in.substr(1));
    return;
  }
  const std::size_t width = columnWidth > 0 ? static_cast<std::size_t>(columnWidth) : 0;
  if (width <= kShort && in.size() < width) {
    // Leading blanks are held as carets while the line is widened, and the
    // whole leading run of carets, input carets after them included, comes
    // back as blanks: one indent of blanks, worked out here.
    std::size_t indent = 0;
    while (indent < in.size() && in[indent] == kBlank) ++indent;
    while (indent < in.size() && in[indent] == kIndentMarker) ++indent;
    if (widenShort(out, in, indent, width)) return;
    out.assign(in);
    if (indent) std::memset(out.data(), kBlank, indent);
    return;
  }
  // Lines already as wide as the column (or wider, which the reader never
  // hands over), and columns wider than the short path takes.
  out.assign(in);
  if (out.front() == kBlank) protectIndent(out);
  if (out.size() < width) widenLong(out, width);
  if (out.front() == kIndentMarker) restoreIndent(out);
}

}  // namespace gw
