#pragma once
// The stages of the conditioning of modern text, each a small type or
// function of its own, with no state beyond what it is given: the line ends
// (where a line stops), the decoding of UTF-8 (what a lead byte starts, and
// whether a start of a file is UTF-8 at all), the controls (an escape
// sequence dropped whole) and the tabs (the blanks to the next stop). The
// transliteration is text/transliterate.hpp; the conditioner
// (text/conditioning.hpp) runs them in order on a line, the same on a
// whole file as on the slice of a page a worker reads.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "devices/vectorbytes.hpp"

namespace gw::stage {

inline constexpr unsigned char kTab = 9;
inline constexpr unsigned char kBackspace = 8;
inline constexpr unsigned char kLineFeed = 10;
inline constexpr unsigned char kFormFeed = 12;
inline constexpr unsigned char kCarriageReturn = 13;
inline constexpr unsigned char kEscape = 27;
inline constexpr unsigned char kDelete = 127;

// A byte that is not printable ASCII: a control byte, DEL or above 127.
inline bool isSpecial(unsigned char b) { return b < 0x20 || b >= kDelete; }

// --- Line ends -----------------------------------------------------------

// A line feed, carriage return or form feed: where a line stops.
inline bool isLineStop(unsigned char b) {
  return b == kLineFeed || b == kCarriageReturn || b == kFormFeed;
}

// The first byte at or after `from` that is special; `size` when there is
// none. The ordinary character of a text is looked at sixteen at a time.
inline std::size_t findSpecial(const char* s, std::size_t from, std::size_t size) {
  std::size_t i = from;
  for (; i + 16 <= size; i += 16)
    if (const std::uint32_t m = vec::special16(s + i); m != 0)
      return i + static_cast<std::size_t>(std::countr_zero(m));
  for (; i < size; ++i)
    if (isSpecial(static_cast<unsigned char>(s[i]))) return i;
  return size;
}

// The first byte of s[from, size) whose mask bit is set, over bytes that
// stay readable 16 bytes past `size` (the input's buffer, a line the reader
// hands over, the converter's output): no byte is looked at one at a time.
template <std::uint32_t (*kMask)(const char*)>
std::size_t findPadded(const char* s, std::size_t from, std::size_t size) {
  for (std::size_t i = from; i < size; i += 16) {
    if (const std::uint32_t m = kMask(s + i); m != 0) {
      const std::size_t at = i + static_cast<std::size_t>(std::countr_zero(m));
      return at < size ? at : size;
    }
  }
  return size;
}

inline std::size_t findSpecialPadded(const char* s, std::size_t from, std::size_t size) {
  return findPadded<vec::special16>(s, from, size);
}

inline std::size_t firstHighBytePadded(std::string_view s) {
  return findPadded<vec::high16>(s.data(), 0, s.size());
}

// The first LF, CR or FF at or after `from`; `size` when there is none.
inline std::size_t findLineStop(const char* s, std::size_t from, std::size_t size) {
  std::size_t i = from;
  for (; i + 16 <= size; i += 16)
    if (const std::uint32_t m = vec::lineStops16(s + i); m != 0)
      return i + static_cast<std::size_t>(std::countr_zero(m));
  for (; i < size; ++i)
    if (isLineStop(static_cast<unsigned char>(s[i]))) return i;
  return size;
}

// The first byte above 127; s.size() when there is none.
inline std::size_t firstHighByte(std::string_view s) {
  std::size_t i = 0;
  for (; i + 16 <= s.size(); i += 16)
    if (const std::uint32_t m = vec::high16(s.data() + i); m != 0)
      return i + static_cast<std::size_t>(std::countr_zero(m));
  for (; i < s.size(); ++i)
    if (static_cast<unsigned char>(s[i]) >= 0x80) return i;
  return s.size();
}

// --- Decoding --------------------------------------------------------------

// The bytes a UTF-8 sequence's second byte may take after lead byte `b`,
// and how many continuation bytes follow; 0 when `b` cannot lead.
struct Lead {
  int more = 0;
  unsigned char low = 0x80, high = 0xBF;
  char32_t bits = 0;
};
constexpr Lead leadRule(unsigned b) {
  if (b >= 0xC2 && b <= 0xDF) return {1, 0x80, 0xBF, static_cast<char32_t>(b & 0x1F)};
  if (b == 0xE0) return {2, 0xA0, 0xBF, 0};
  if (b == 0xED) return {2, 0x80, 0x9F, 0xD};  // no surrogates
  if (b >= 0xE1 && b <= 0xEF) return {2, 0x80, 0xBF, static_cast<char32_t>(b & 0x0F)};
  if (b == 0xF0) return {3, 0x90, 0xBF, 0};
  if (b >= 0xF1 && b <= 0xF3) return {3, 0x80, 0xBF, static_cast<char32_t>(b & 0x07)};
  if (b == 0xF4) return {3, 0x80, 0x8F, 4};
  return {};
}
struct LeadTable {
  Lead at[256];
};
constexpr LeadTable makeLeads() {
  LeadTable t{};
  for (unsigned b = 0; b < 256; ++b) t.at[b] = leadRule(b);
  return t;
}
inline constexpr LeadTable kLeads = makeLeads();
// Asked of every byte above 127: one look into a table.
[[gnu::always_inline]] inline const Lead& leadOf(unsigned char b) { return kLeads.at[b]; }

// Valid UTF-8 all through; a sequence cut off by the end of `s` counts as
// valid unless `s` is the whole file.
bool isValidUtf8(std::string_view s, bool whole);

// --- Controls --------------------------------------------------------------

// An escape sequence (a terminal's colours, say) is dropped whole, not
// just its ESC: ESC, then a CSI's parameters, or intermediates and a final
// byte. It may run on across the pieces of a line; a line's end ends it.
class EscapeSequence {
 public:
  bool active() const { return state_ != State::none; }
  void start() { state_ = State::start; }
  void reset() { state_ = State::none; }
  // Steps over the rest of the sequence under way from s[i]; the index of
  // the first byte after it. A byte that cannot belong to the sequence
  // ends it and counts as itself.
  std::size_t skip(const char* s, std::size_t i, std::size_t n);

 private:
  enum class State { none, start, control, intermediate };
  State state_ = State::none;
};

// --- Tabs ------------------------------------------------------------------

// The blanks a tab at `column` (from 0) puts, to the next stop.
inline std::size_t tabBlanks(std::size_t column, int tabSize) {
  const auto size = static_cast<std::size_t>(tabSize < 1 ? 1 : tabSize);
  return size - column % size;
}

}  // namespace gw::stage
