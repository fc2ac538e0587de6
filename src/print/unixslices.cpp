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

UnixLineCounter::UnixLineCounter(int linesPerPage, const LineConditioner* model, State from)
    : UnixLineCounter(linesPerPage, model) {
  lines_ = from.lines;
  swallow_ = static_cast<Swallow>(from.swallow);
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

void UnixLineCounter::formFeed(const char* d, std::size_t& i) {
  // Text before it on its line makes that line one of the page's; its
  // bytes go back to the line's start, a line end or a form feed before
  // them (or the scan's first byte, a page's start). A form feed after
  // something only a dropped control makes is the one thread road's: the
  // page then does not end where it is counted and the worker says so.
  std::size_t s = i;
  while (s > 0 && d[s - 1] != '\n' && d[s - 1] != '\f' && d[s - 1] != '\r') --s;
  if (s < i) ++lines_;
  ++i;
  // A form feed after a line of the page ends it; one on an empty page
  // does nothing. Either way the line end right after it is its own.
  if (lines_ > 0) lines_ = wanted_;
  swallow_ = Swallow::lineEnd;
}

bool UnixLineCounter::next(const char* d, std::size_t& at, std::size_t size, std::size_t& end) {
  if (unit_ > 1) return nextWide(d, at, size, end);
  std::size_t i = at;
  for (;;) {
    if (swallow_ != Swallow::none) {
      if (i == size) {
        at = i;
        return false;
      }
      const char c = d[i];
      const bool lineEnd = swallow_ == Swallow::lineEnd;
      swallow_ = Swallow::none;
      if (c == '\n') {
        ++i;
      } else if (c == '\r' && lineEnd) {
        ++i;
        swallow_ = Swallow::lineFeed;
      }
      continue;
    }
    if (lines_ == wanted_) {
      at = i;
      if (i == size) return false;  // the page's end, with nothing after it yet
      end = i;
      lines_ = 0;
      return true;
    }
    if (size - i >= 64) {
      const std::uint64_t ff = vec::equal64(d + i, '\f');
      // The line feeds before the first form feed, if any.
      const std::uint64_t lf = vec::equal64(d + i, '\n') & ((ff & (0 - ff)) - 1);
      const int n = vec::bitCount(lf);
      if (lines_ + n >= wanted_) {
        std::uint64_t m = lf;
        for (int k = wanted_ - lines_; k > 1; --k) m &= m - 1;
        i += static_cast<std::size_t>(std::countr_zero(m)) + 1;
        lines_ = wanted_;
      } else if (ff == 0) {
        lines_ += n;
        i += 64;
      } else {
        lines_ += n;
        i += static_cast<std::size_t>(std::countr_zero(ff));
        formFeed(d, i);
      }
      continue;
    }
    while (i < size && lines_ < wanted_ && swallow_ == Swallow::none) {
      const char c = d[i];
      if (c == '\f') {
        formFeed(d, i);
        continue;
      }
      ++i;
      if (c == '\n') ++lines_;
    }
    if (i == size && lines_ < wanted_ && swallow_ == Swallow::none) {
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
  long cutLines = 0;
  long firstCutLine = 0;
  const int chunkLines = static_cast<int>(lines.size());
  for (int n = 1; n <= chunkLines; ++n) {
    // As the chunk reader reads: the end test, then the line. (The empty
    // lines a form feed owes the page come whatever the test says; the
    // one thread road's finds the next page's bytes.)
    if (!c.formFeedOwed()) {
      const std::optional<bool> atEnd = c.atEnd();
      if (!atEnd || *atEnd) return false;
    }
    std::string_view raw;
    if (!c.readLine(raw, n, chunkLines)) return false;
    // Overstruck letters are the one thread road's.
    if (!c.lineMarks().empty()) return false;
    LineSlot& line = lines[static_cast<std::size_t>(n) - 1];
    if (raw.size() > columnWidth && c.longLines() == LongLines::cut) {
      // As the chunk reader cuts a line: its column's width of it as it
      // stands, nothing trimmed or widened, the rest read and dropped.
      if (cutLines++ == 0) firstCutLine = c.lineNumber();
      line.assign(raw.substr(0, columnWidth));
      while (c.lineGoesOn())
        if (!c.readLine(raw, 1, 1) || !c.lineMarks().empty()) return false;
      continue;
    }
    // A line to fold, or too long: the one thread road's.
    if (c.lineGoesOn() || raw.size() > columnWidth) return false;
    c.trim(raw);
    line.setSize(justifyInto(line.room(), raw, justify, static_cast<int>(columnWidth)));
  }
  // The page's lines end where the page does.
  const std::optional<bool> atEnd = c.atEnd();
  if (!atEnd || !*atEnd) return false;
  notes_.counts = c.counts();
  notes_.lines = c.linesPassed();
  notes_.cutLines = cutLines;
  notes_.firstCutLine = firstCutLine;
  return true;
}

}  // namespace gw
