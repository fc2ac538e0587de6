#include "print/unixslices.hpp"

#include <bit>
#include <cstring>

#include "devices/vectorbytes.hpp"
#include "print/justify.hpp"

namespace gw {

UnixLineCounter::UnixLineCounter(int linesPerPage, const LineConditioner* model)
    : wanted_(linesPerPage) {
  if (!model) return;
  const std::string& wide = model->plan().wide;
  if (wide.empty()) return;
  unit_ = wide.starts_with("UTF-32") ? 4 : 2;
  lineFeedAt_ = wide.ends_with("BE") ? unit_ - 1 : 0;
}

std::uint64_t UnixLineCounter::wideLineFeeds(const char* d) const {
  // Bit k: d[k + j] is the line feed's byte for j == lineFeedAt_ and 0 for
  // the unit's other bytes, k on a unit's boundary. Each of the units'
  // bytes lies within the 64 looked at.
  const std::uint64_t zero = vec::equal64(d, '\0');
  const std::uint64_t lf = vec::equal64(d, '\n');
  std::uint64_t m = unit_ == 2 ? 0x5555555555555555u : 0x1111111111111111u;
  for (std::size_t j = 0; j < unit_; ++j) m &= (j == lineFeedAt_ ? lf : zero) >> j;
  return m;
}

bool UnixLineCounter::nextWide(const char* d, std::size_t& at, std::size_t size, std::size_t& end) {
  std::size_t i = at;
  for (;;) {
    if (lines_ == wanted_) {
      at = i;
      if (i == size) return false;
      end = i;
      lines_ = 0;
      return true;
    }
    if (size - i >= 64) {
      const std::uint64_t lf = wideLineFeeds(d + i);
      const int n = vec::bitCount(lf);
      if (lines_ + n >= wanted_) {
        std::uint64_t m = lf;
        for (int k = wanted_ - lines_; k > 1; --k) m &= m - 1;
        i += static_cast<std::size_t>(std::countr_zero(m)) + unit_;
        lines_ = wanted_;
      } else {
        lines_ += n;
        i += 64;
      }
      continue;
    }
    // The last units, one at a time; a unit cut short waits for its rest.
    for (; i + unit_ <= size && lines_ < wanted_; i += unit_) {
      bool lineFeed = true;
      for (std::size_t j = 0; j < unit_; ++j)
        lineFeed = lineFeed && d[i + j] == (j == lineFeedAt_ ? '\n' : '\0');
      if (lineFeed) ++lines_;
    }
    if (lines_ < wanted_) {
      at = i;
      return false;
    }
  }
}

bool UnixLineCounter::next(const char* d, std::size_t& at, std::size_t size, std::size_t& end) {
  if (unit_ > 1) return nextWide(d, at, size, end);
  std::size_t i = at;
  for (;;) {
    if (lines_ == wanted_) {
      at = i;
      if (i == size) return false;  // the page's end, with nothing after it yet
      end = i;
      lines_ = 0;
      return true;
    }
    if (size - i >= 64) {
      const std::uint64_t lf = vec::equal64(d + i, '\n');
      const int n = vec::bitCount(lf);
      if (lines_ + n >= wanted_) {
        std::uint64_t m = lf;
        for (int k = wanted_ - lines_; k > 1; --k) m &= m - 1;
        i += static_cast<std::size_t>(std::countr_zero(m)) + 1;
        lines_ = wanted_;
      } else {
        lines_ += n;
        i += 64;
      }
      continue;
    }
    while (i < size && lines_ < wanted_)
      if (d[i++] == '\n') ++lines_;
    if (lines_ < wanted_) {
      at = i;
      return false;
    }
  }
}

void keepLines(char* room, const std::vector<LineSlot>& lines) {
  for (const LineSlot& line : lines) {
    *room++ = static_cast<char>(static_cast<unsigned char>(line.size()));
    std::memcpy(room, line.data(), line.size());
    room += line.size();
  }
}

void restoreLines(const char* room, LineBuffer& to, int count) {
  for (int n = 1; n <= count; ++n) {
    const auto size = static_cast<unsigned char>(*room++);
    to.line(n).assign(std::string_view(room, size));
    to.marks(n).any = false;
    room += size;
  }
  to.lineCount = count;
}

bool UnixPageReader::readPage(const LineConditioner& model, const char* d, std::size_t from,
                              std::size_t end, std::vector<LineSlot>& lines,
                              std::size_t columnWidth, bool justify, bool fileStart) {
  LineConditioner& c = conditioner_;
  c.beginSlice(model, std::string_view(d + from, end - from), fileStart);
  const int chunkLines = static_cast<int>(lines.size());
  for (int n = 1; n <= chunkLines; ++n) {
    // As the chunk reader reads: the end test, then the line.
    const std::optional<bool> atEnd = c.atEnd();
    if (!atEnd || *atEnd) return false;
    std::string_view raw;
    if (!c.readLine(raw, n, chunkLines)) return false;
    // A piece of a long line, a line to fold or too long, a form feed's
    // page end, overstruck letters: the one thread road's.
    if (c.lineGoesOn() || raw.size() > columnWidth || c.formFeedOwed() || !c.lineMarks().empty())
      return false;
    c.trim(raw);
    LineSlot& line = lines[static_cast<std::size_t>(n) - 1];
    line.setSize(justifyInto(line.room(), raw, justify, static_cast<int>(columnWidth)));
  }
  // The page's lines end where the page does.
  const std::optional<bool> atEnd = c.atEnd();
  return atEnd && *atEnd;
}

}  // namespace gw
