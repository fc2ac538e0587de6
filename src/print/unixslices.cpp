#include "print/unixslices.hpp"

#include <bit>

#include "devices/vectorbytes.hpp"
#include "print/justify.hpp"

namespace gw {

bool UnixLineCounter::next(const char* d, std::size_t& at, std::size_t size, std::size_t& end) {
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
