#pragma once
// The DOS line rule, written once for every reader of a DOS file (the text
// input file, and the job engine's reading thread and workers when it lays
// pages out on several threads):
//
// - a line ends at a carriage return, unless the line so far ends with a
//   line feed: then the carriage return is part of the line;
// - the line feeds right after the carriage return that ends a line are
//   swallowed, however many there are;
// - a line holds at most 255 characters (the reader cuts it there).
//
// Whether a carriage return ends its line depends only on the byte before
// it, when that byte is of the same line. The end of the file (its physical
// end, or a Ctrl-Z) is the input's to find.
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "devices/vectorbytes.hpp"

namespace gw::dosline {

inline constexpr char kCarriageReturn = 13;
inline constexpr char kLineFeed = 10;
inline constexpr std::size_t kMaxLine = 255;

// The carriage return that ends the line running through p[0, n): its
// index, or n when none among them does. `lineFeedBefore`: the line so far,
// before p, ends with a line feed (false at the line's start).
inline std::size_t findEnd(const char* p, std::size_t n, bool lineFeedBefore = false) {
  std::size_t from = 0;
  while (from < n) {
    const void* found = std::memchr(p + from, kCarriageReturn, n - from);
    if (!found) return n;
    const auto i = static_cast<std::size_t>(static_cast<const char*>(found) - p);
    if (i == 0 ? !lineFeedBefore : p[i - 1] != kLineFeed) return i;
    from = i + 1;
  }
  return n;
}

// The line feeds at the start of p[0, n), as after a line's end.
inline std::size_t lineFeedsAt(const char* p, std::size_t n) {
  std::size_t i = 0;
  while (i < n && p[i] == kLineFeed) ++i;
  return i;
}

// The common line, from one look at 32 bytes (readable past `avail`; what
// lies there is cut off): it begins at p and its first carriage return,
// among the first min(avail, 32) bytes, ends it. `length`: its text, before
// the carriage return; `next`: past the carriage return and the line feeds
// after it among those bytes (when `next` is 32 the run of line feeds may go
// on). False for any other line (it ends further on, or holds a carriage
// return after a line feed of its own): findEnd takes it.
[[gnu::always_inline]] inline bool shortLine(const char* p, std::size_t avail, std::size_t& length,
                                             std::size_t& next) {
  std::uint64_t crs = vec::equal32(p, kCarriageReturn);
  std::uint64_t lfs = vec::equal32(p, kLineFeed);
  if (avail < 32) {
    const std::uint64_t inside = (std::uint64_t{1} << avail) - 1;
    crs &= inside;
    lfs &= inside;
  }
  // The first carriage return ends the line unless a line feed is right
  // before it. (Testing that one, rather than finding the first that ends
  // the line, keeps the path short: the lines that need more are rare.)
  const std::uint64_t first = crs & (0 - crs);
  if (first == 0 || (first & (lfs << 1)) != 0) return false;
  length = static_cast<std::size_t>(std::countr_zero(crs));
  const std::size_t after = length + 1;
  next = after + static_cast<std::size_t>(std::countr_zero(~(lfs >> after)));
  return true;
}

// Counts the lines of a stream of bytes handed over in growing pieces, and
// says where every `linesPerPage` lines end: at the first byte after the
// last line's carriage return and line feeds, which is therefore not a line
// feed. The 255-character cut is left out: a page that holds so long a line
// is never laid out apart from the reader, and the pages before it are
// counted right.
class LineCounter {
 public:
  // Where a count stands: the lines counted since the last page end, and
  // what the line rule knows of the bytes before (the last byte ended a
  // line or was a line feed swallowed after it; it was a line feed of its
  // line). After any byte that is neither a carriage return nor a line
  // feed both are false, whatever came before.
  struct State {
    int lines = 0;
    bool swallowing = false;
    bool lastIsLineFeed = false;
  };

  explicit LineCounter(int linesPerPage) : wanted_(linesPerPage) {}
  // A count that goes on from `from`, as if the bytes before had been
  // counted.
  LineCounter(int linesPerPage, State from)
      : wanted_(linesPerPage),
        lines_(from.lines),
        swallowing_(from.swallowing),
        lastIsLineFeed_(from.lastIsLineFeed) {}
  State state() const { return {lines_, swallowing_, lastIsLineFeed_}; }

  // Scans d[at, size). True with `end` when a page ends there, at a byte
  // that is not a line feed (so more input follows the page). False when
  // more bytes are needed; `at` is where the scan resumes. d stays readable
  // 64 bytes past `size`.
  bool next(const char* d, std::size_t& at, std::size_t size, std::size_t& end) {
    std::size_t i = at;
    for (;;) {
      if (lines_ == wanted_) {
        i += lineFeedsAt(d + i, size - i);
        at = i;
        if (i == size) return false;
        end = i;
        lines_ = 0;
        swallowing_ = lastIsLineFeed_ = false;
        return true;
      }
      if (size - i >= 64 && block(d + i, i)) continue;
      // A carriage return after a line feed of the line's own, or the last
      // bytes: byte by byte.
      const std::size_t stop = std::min(size, i + 64);
      while (i < stop && lines_ < wanted_) step(d[i++]);
      if (i == size && lines_ < wanted_) {
        at = i;
        return false;
      }
    }
  }

 private:
  // 64 bytes at once, when every carriage return among them ends a line.
  // Then a line feed is swallowed when its run of line feeds starts right
  // after a carriage return, and is text otherwise. False: nothing done.
  bool block(const char* s, std::size_t& i) {
    const std::uint64_t cr = vec::equal64(s, kCarriageReturn);
    const std::uint64_t lf = vec::equal64(s, kLineFeed);
    const std::uint64_t starts = lf & ((cr << 1) | (swallowing_ ? 1u : 0u));
    // Adding a run's first bit carries through the run: the bits that flip
    // and were set are the run.
    const std::uint64_t swallowed = ((lf + starts) ^ lf) & lf;
    const std::uint64_t textLineFeeds = lf & ~swallowed;
    if (cr & ((textLineFeeds << 1) | (lastIsLineFeed_ ? 1u : 0u))) return false;
    const int n = vec::bitCount(cr);
    if (lines_ + n >= wanted_) {
      std::uint64_t m = cr;
      for (int k = wanted_ - lines_; k > 1; --k) m &= m - 1;
      i += static_cast<std::size_t>(std::countr_zero(m)) + 1;
      lines_ = wanted_;
      return true;
    }
    lines_ += n;
    swallowing_ = ((swallowed | cr) >> 63) != 0;
    lastIsLineFeed_ = (textLineFeeds >> 63) != 0;
    i += 64;
    return true;
  }

  void step(char c) {
    if (swallowing_) {
      if (c == kLineFeed) return;
      swallowing_ = false;
    }
    if (c == kCarriageReturn && !lastIsLineFeed_) {
      ++lines_;
      swallowing_ = true;
      return;
    }
    lastIsLineFeed_ = c == kLineFeed;
  }

  int wanted_;
  int lines_ = 0;
  // The last byte ended a line, or was a line feed swallowed after it.
  bool swallowing_ = false;
  // The last byte was a line feed that belongs to its line.
  bool lastIsLineFeed_ = false;
};

}  // namespace gw::dosline

namespace gw {

// The trimming of a DOS line as the reader stores it: one trailing control
// character dropped, then one trailing character above 127.
inline void trimLine(std::string_view& line) {
  if (line.empty()) return;
  if (static_cast<unsigned char>(line.back()) < 32) line.remove_suffix(1);
  if (!line.empty() && static_cast<unsigned char>(line.back()) > 127) line.remove_suffix(1);
}
inline void trimLine(std::string& line) {
  std::string_view view(line);
  trimLine(view);
  line.resize(view.size());
}

}  // namespace gw
