#pragma once
// The lines of one page: 250 numbered from 1, of which the first chunkLines
// (106, 159 or 212) are used. One table for the whole run, in fixed slots:
// a line is written straight into its slot, so a page costs no allocation,
// no resize and no fill.
#include <algorithm>
#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace gw {

// One line of the page: its bytes and its length. The slot is larger than
// any line (the reader cuts lines at 255 bytes): the room past the line
// takes the overshoot of writers that move 16 or 32 bytes at a time.
class LineSlot {
 public:
  static constexpr std::size_t kLongest = 255;
  static constexpr std::size_t kRoom = kLongest + 1 + 64;

  std::string_view view() const { return {bytes_, size_}; }
  operator std::string_view() const { return view(); }
  const char* data() const { return bytes_; }
  // For writers: kRoom bytes, of which the first size() are the line.
  char* room() { return bytes_; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // After writing into room(): the line's length (cut at kLongest).
  void setSize(std::size_t n) { size_ = static_cast<std::uint16_t>(std::min(n, kLongest)); }
  void assign(std::string_view s) {
    const std::size_t n = std::min(s.size(), kLongest);
    std::memcpy(bytes_, s.data(), n);
    size_ = static_cast<std::uint16_t>(n);
  }
  void clear() { size_ = 0; }
  LineSlot& operator=(std::string_view s) {
    assign(s);
    return *this;
  }
  friend bool operator==(const LineSlot& a, std::string_view b) { return a.view() == b; }

 private:
  std::uint16_t size_ = 0;
  char bytes_[kRoom] = {};
};

// What backspace overstrike in a text made of a line's letters: bold or
// underlined, each letter named by its place among the line's bytes that
// are not blanks (counted from 0), so that trimming and justifying, which
// move only blanks, leave the marks true. `any` false: no marks (the bits
// are then not looked at).
struct LineMarks {
  bool any = false;
  std::bitset<LineSlot::kLongest + 1> bold;
  std::bitset<LineSlot::kLongest + 1> underline;
};

class LineBuffer {
 public:
  static constexpr int kCapacity = 250;
  // Lines are numbered from 1 to kCapacity; any other number names no line
  // and throws std::out_of_range.
  LineSlot& line(int n) { return lines_.at(slot(n)); }
  const LineSlot& line(int n) const { return lines_.at(slot(n)); }
  // The marks of line n, kept by the reader of a conditioned text only: a
  // DOS file's lines leave them as they were, and nothing reads them then.
  LineMarks& marks(int n) { return marks_.at(slot(n)); }
  const LineMarks& marks(int n) const { return marks_.at(slot(n)); }
  int lineCount = 0;

 private:
  // 0 becomes the largest slot number, which at() refuses.
  static std::size_t slot(int n) { return static_cast<std::size_t>(n) - 1; }
  std::array<LineSlot, kCapacity> lines_;
  std::array<LineMarks, kCapacity> marks_;
};

}  // namespace gw
