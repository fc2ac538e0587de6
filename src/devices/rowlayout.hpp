#pragma once
// The layout of a printed row, written once for the printer stream and for
// the job engine's workers that lay pages out ahead of it. A row is a cell a
// column: a tab move to the cell's column, then its line as one text item.
// For a cell that ends short of the printer's line end the stream's rules
// come to this: a line end when the line has already passed the column,
// the blanks up to it, the text.
#include <cstddef>
#include <cstring>

namespace gw::rowlayout {

inline constexpr char kSixteenBlanks[17] = "                ";

// Where the bytes and the line stand: `used` bytes written, the line at
// 0-based printer column `column`.
struct Place {
  std::size_t used;
  std::size_t column;
};

// Whether a cell whose blanks end at 0-based column `target`, with
// `length` bytes of text, ends short of the line's end (`width`) and of
// `limit` bytes from `used` on, so that putCell may place it.
inline bool cellFits(long target, std::size_t length, std::size_t used, std::size_t width,
                     std::size_t limit) {
  return target >= 0 && target <= 255 && static_cast<std::size_t>(target) + length < width &&
         used + static_cast<std::size_t>(target) + 2 + length < limit;
}

// Puts a cell that fits at `at` in `out`; `lineEndAt(used)` hears where a
// line end goes. Blanks and text are moved 32 bytes at a time: the text
// stays readable, and `out` writable, 32 bytes past their ends. A run of up
// to 32 takes one move whatever its length (so nothing branches on the
// length of a column's line, which changes from line to line), a longer
// one moves of 16. Taken and handed back by value, so the moves cannot
// alias the place.
inline constexpr char kThirtyTwoBlanks[33] = "                                ";
[[gnu::always_inline]] inline void moveRun(char* to, const char* from, std::size_t n) {
  if (n <= 32) [[likely]] {
    std::memcpy(to, from, 32);
    return;
  }
  for (std::size_t k = 0; k < n; k += 16) std::memcpy(to + k, from + k, 16);
}
[[gnu::always_inline]] inline void blankRun(char* to, std::size_t n) {
  if (n <= 32) [[likely]] {
    std::memcpy(to, kThirtyTwoBlanks, 32);
    return;
  }
  for (std::size_t k = 0; k < n; k += 16) std::memcpy(to + k, kSixteenBlanks, 16);
}

template <typename LineEndAt>
[[gnu::always_inline]] inline Place putCell(char* out, Place at, std::size_t target,
                                            const char* text, std::size_t length,
                                            LineEndAt&& lineEndAt) {
  std::size_t used = at.used;
  std::size_t column = at.column;
  if (target < column) {
    lineEndAt(used);
    out[used] = '\r';
    out[used + 1] = '\n';
    used += 2;
    column = 0;
  }
  char* to = out + used;
  const std::size_t blanks = target - column;
  blankRun(to, blanks);
  moveRun(to + blanks, text, length);
  return {used + blanks + length, target + length};
}

}  // namespace gw::rowlayout
