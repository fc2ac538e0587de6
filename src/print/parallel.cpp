#include "print/parallel.hpp"

#include <algorithm>
#include <bit>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/program.hpp"
#include "print/pageheading.hpp"
#include "text/chunkreader.hpp"
#include "text/conditioning.hpp"
#include "text/justify.hpp"

namespace gw {

namespace {

constexpr char kCarriageReturn = 13;
constexpr char kLineFeed = 10;
// A batch's input; a page that does not fit one is left to the one thread
// road.
constexpr std::size_t kBatchInput = 128 * 1024;
// Read past a line's end by the justification's 16-byte moves.
constexpr std::size_t kSlack = 64;

// What the workers need of the settings, fixed for the job.
struct Geometry {
  std::size_t columnWidth = 0;
  int columns = 0;
  int rows = 0;
  int chunkLines = 0;
  int pitch = 0;
  int margin = 0;
  bool justify = false;
  std::size_t pageBytes = 0;  // the most a page's rows can take
};

Geometry geometryOf(const Program& p) {
  const PageGeometry& g = p.settings.geometry;
  Geometry out;
  out.columnWidth = g.columnWidth > 0 ? static_cast<std::size_t>(g.columnWidth) : 0;
  out.columns = g.columnCount;
  out.rows = g.columnCount > 0 ? g.chunkLines / g.columnCount : 0;
  out.chunkLines = g.chunkLines;
  out.pitch = columnPitch(g);
  out.margin = g.leftMargin;
  out.justify = p.settings.rightJustify != 2;
  out.pageBytes = static_cast<std::size_t>(out.rows) * (static_cast<std::size_t>(g.lineWidth) + 2);
  return out;
}

// Bit i set where byte i of the 64 equals c.
std::uint64_t maskOf(const char* s, char c) {
#if defined(__SSE2__)
  const __m128i v = _mm_set1_epi8(c);
  std::uint64_t m = 0;
  for (int k = 0; k < 4; ++k) {
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16 * k));
    m |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(b, v))) &
                                    0xFFFFu)
         << (16 * k);
  }
  return m;
#else
  std::uint64_t m = 0;
  for (int i = 0; i < 64; ++i) m |= static_cast<std::uint64_t>(s[i] == c) << i;
  return m;
#endif
}

// Set bits, without relying on a population-count instruction.
int bitCount(std::uint64_t x) {
  x -= (x >> 1) & 0x5555555555555555u;
  x = (x & 0x3333333333333333u) + ((x >> 2) & 0x3333333333333333u);
  x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
  return static_cast<int>((x * 0x0101010101010101u) >> 56);
}

// Where pages end, by the reader's line rules: a line ends at a carriage
// return unless the line so far ends with a line feed, and the line feeds
// right after that carriage return belong to it. The cut of a line at 255
// characters is left out: a page holding such a line is never laid out
// here, and the pages before it are counted right.
class PageSplitter {
 public:
  explicit PageSplitter(int linesPerPage) : wanted_(linesPerPage) {}

  // Scans d[at, size). True with `end` when a page ends there, at a byte
  // that is not a line feed (so more input follows the page). False when
  // more bytes are needed; `at` is where the scan resumes.
  bool next(const char* d, std::size_t& at, std::size_t size, std::size_t& end) {
    std::size_t i = at;
    for (;;) {
      if (lines_ == wanted_) {
        while (i < size && d[i] == kLineFeed) ++i;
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
    const std::uint64_t cr = maskOf(s, kCarriageReturn);
    const std::uint64_t lf = maskOf(s, kLineFeed);
    const std::uint64_t starts = lf & ((cr << 1) | (swallowing_ ? 1u : 0u));
    // Adding a run's first bit carries through the run: the bits that flip
    // and were set are the run.
    const std::uint64_t swallowed = ((lf + starts) ^ lf) & lf;
    const std::uint64_t textLineFeeds = lf & ~swallowed;
    if (cr & ((textLineFeeds << 1) | (lastIsLineFeed_ ? 1u : 0u))) return false;
    const int n = bitCount(cr);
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
    // A line feed of the line's own makes the line not empty.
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

// A batch of pages: its input, where its pages end, and their rows once a
// worker has laid them out.
struct Batch {
  std::vector<char> in = std::vector<char>(kBatchInput + kSlack);
  std::size_t size = 0;
  std::vector<std::size_t> pageEnds;
  std::vector<char> out;
  std::vector<std::uint32_t> rowStarts;
  std::vector<std::size_t> bodySize;
  // Pages laid out, from the first; the page after them could not be.
  int laidOut = 0;
  bool done = false;

  std::size_t pageStart(int k) const {
    return k == 0 ? 0 : pageEnds[static_cast<std::size_t>(k) - 1];
  }
};

// One worker's lines of a page, kept from page to page.
class PageLayer {
 public:
  explicit PageLayer(const Geometry& g) : g_(g), lines_(static_cast<std::size_t>(g.chunkLines)) {}

  void run(Batch& b) {
    const auto pages = static_cast<int>(b.pageEnds.size());
    b.out.resize(static_cast<std::size_t>(pages) * g_.pageBytes + 16);
    b.rowStarts.resize(static_cast<std::size_t>(pages) * static_cast<std::size_t>(g_.rows));
    b.bodySize.resize(static_cast<std::size_t>(pages));
    b.laidOut = 0;
    for (int k = 0; k < pages; ++k) {
      if (!readPage(b.in.data(), b.pageStart(k), b.pageEnds[static_cast<std::size_t>(k)])) break;
      char* base = b.out.data() + static_cast<std::size_t>(k) * g_.pageBytes;
      b.bodySize[static_cast<std::size_t>(k)] =
          writeRows(base, b.rowStarts.data() + static_cast<std::size_t>(k) * g_.rows);
      b.laidOut = k + 1;
    }
  }

 private:
  // The page's lines as the reader, trimming and justification make them;
  // false when a line is too long for its column or the lines do not end
  // where the page does.
  bool readPage(const char* d, std::size_t from, std::size_t end) {
    std::size_t at = from;
    for (int n = 0; n < g_.chunkLines; ++n) {
      if (at >= end) return false;
      const std::size_t start = at;
      for (;;) {
        const std::size_t limit = std::min(end, start + g_.columnWidth + 1);
        const void* found = std::memchr(d + at, kCarriageReturn, limit - at);
        if (!found) return false;  // too long, or the page's end
        const auto cr = static_cast<std::size_t>(static_cast<const char*>(found) - d);
        if (cr > start && d[cr - 1] == kLineFeed) {
          at = cr + 1;  // belongs to the line
          continue;
        }
        std::string_view line(d + start, cr - start);
        at = cr + 1;
        while (at < end && d[at] == kLineFeed) ++at;
        trimLine(line);
        LineSlot& slot = lines_[static_cast<std::size_t>(n)];
        slot.setSize(justifyInto(slot.room(), line, g_.justify, static_cast<int>(g_.columnWidth)));
        break;
      }
    }
    return at == end;
  }

  // The rows as sendRows sends them from column 0: blanks to each column,
  // the line, and a line end before every row after the first. Returns the
  // bytes written.
  std::size_t writeRows(char* out, std::uint32_t* rowStarts) const {
    char* o = out;
    for (int r = 0; r < g_.rows; ++r) {
      rowStarts[r] = static_cast<std::uint32_t>(o - out);
      std::size_t column = 0;
      if (r > 0) {
        *o++ = '\r';
        *o++ = '\n';
      }
      for (int c = 0; c < g_.columns; ++c) {
        const auto target = static_cast<std::size_t>(g_.pitch * c + g_.margin - 1);
        std::memset(o, ' ', target - column);
        o += target - column;
        const LineSlot& line = lines_[static_cast<std::size_t>(g_.rows * c + r)];
        // A slot is readable past its line: whole 16-byte moves; the page's
        // spare room takes the overshoot.
        for (std::size_t k = 0; k < line.size(); k += 16) std::memcpy(o + k, line.data() + k, 16);
        o += line.size();
        column = target + line.size();
      }
    }
    return static_cast<std::size_t>(o - out);
  }

  const Geometry& g_;
  std::vector<LineSlot> lines_;
};

// The workers and the batches they share, in a ring: the main thread fills
// and hands them out in order and takes them back in the same order.
class Workers {
 public:
  Workers(const Geometry& g, int threads, std::vector<Batch>& batches) : batches_(batches) {
    for (int t = 0; t < threads; ++t) {
      threads_.emplace_back([this, &g] { work(g); });
    }
  }
  ~Workers() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    for (auto& t : threads_) t.join();
  }
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;

  void submit(std::size_t index) {
    {
      std::lock_guard lock(mutex_);
      batches_[index].done = false;
      queue_.push_back(index);
    }
    wake_.notify_one();
  }
  void waitFor(std::size_t index) {
    std::unique_lock lock(mutex_);
    finished_.wait(lock, [&] { return batches_[index].done; });
  }

 private:
  void work(const Geometry& g) {
    PageLayer layer(g);
    for (;;) {
      std::size_t index = 0;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
        // Once the job is over nothing more is laid out.
        if (stopping_) return;
        index = queue_.front();
        queue_.erase(queue_.begin());
      }
      layer.run(batches_[index]);
      {
        std::lock_guard lock(mutex_);
        batches_[index].done = true;
      }
      finished_.notify_all();
    }
  }

  std::vector<Batch>& batches_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable finished_;
  std::vector<std::size_t> queue_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace

bool takesParallelRoad(const Program& p) {
  if (p.jobThreads.count < 2 || p.wrap || p.conditioning->active()) return false;
  const auto size = p.input.size();
  if (!size || *size < p.jobThreads.smallestInput || *size == 0) return false;
  const PageGeometry& g = p.settings.geometry;
  if (g.columnCount < 1 || g.columnWidth < 1 || g.leftMargin < 1 || g.chunkLines < 1) return false;
  if (g.chunkLines % g.columnCount != 0 || g.chunkLines > LineBuffer::kCapacity) return false;
  // Rows laid out apart from the stream: every column begins past the line
  // before it and every row ends short of the printer's line.
  const int pitch = columnPitch(g);
  return pitch > g.columnWidth &&
         pitch * (g.columnCount - 1) + g.leftMargin - 1 + g.columnWidth < g.lineWidth &&
         g.lineWidth <= 256 && g.columnWidth < 255;
}

ParallelRun printInParallel(Program& p) {
  const Geometry g = geometryOf(p);
  const int threads = std::max(1, p.jobThreads.count - 1);
  const int perBatch = std::max(1, p.jobThreads.pagesPerBatch);
  std::vector<Batch> batches(static_cast<std::size_t>(threads) + 2);
  ParallelRun run;

  PageSplitter splitter(g.chunkLines);
  std::vector<char> carry;  // the start of a page, for the next batch
  std::size_t scanAt = 0;   // in the carry
  bool inputDone = false;
  bool stopReading = false;
  std::size_t next = 0;    // the next batch to fill
  std::size_t oldest = 0;  // the next batch to print
  std::size_t inFlight = 0;

  // Fills batch b from the carry and the input; false when it holds no page.
  auto fill = [&](Batch& b) {
    b.pageEnds.clear();
    if (!carry.empty()) std::memcpy(b.in.data(), carry.data(), carry.size());
    b.size = carry.size();
    std::size_t at = scanAt;
    for (;;) {
      std::size_t end = 0;
      while (static_cast<int>(b.pageEnds.size()) < perBatch &&
             splitter.next(b.in.data(), at, b.size, end))
        b.pageEnds.push_back(end);
      if (static_cast<int>(b.pageEnds.size()) >= perBatch) break;
      if (inputDone) break;
      const std::size_t room = kBatchInput - b.size;
      if (room == 0) break;
      std::size_t got = 0;
      if (!p.input.takeBytesInto(b.in.data() + b.size, room, got) || got == 0) {
        inputDone = true;
        break;
      }
      b.size += got;
    }
    const std::size_t kept = b.pageEnds.empty() ? 0 : b.pageEnds.back();
    carry.assign(b.in.data() + kept, b.in.data() + b.size);
    scanAt = at - kept;
    b.size = kept;
    return !b.pageEnds.empty();
  };

  std::string back;  // what goes back into the input
  {
    Workers workers(g, threads, batches);
    while (!stopReading || inFlight > 0) {
      while (!stopReading && inFlight < batches.size()) {
        Batch& b = batches[next];
        if (!fill(b)) {
          stopReading = true;
          break;
        }
        workers.submit(next);
        next = (next + 1) % batches.size();
        ++inFlight;
        // A batch that took the last page of the input ends the reading.
        if (inputDone && static_cast<int>(b.pageEnds.size()) < perBatch) stopReading = true;
      }
      if (inFlight == 0) break;
      Batch& b = batches[oldest];
      workers.waitFor(oldest);
      int k = 0;
      for (; k < b.laidOut; ++k) {
        const LaidOutRows rows{
            std::string_view(b.out.data() + static_cast<std::size_t>(k) * g.pageBytes,
                             b.bodySize[static_cast<std::size_t>(k)]),
            b.rowStarts.data() + static_cast<std::size_t>(k) * g.rows};
        p.lines.lineCount = g.chunkLines;
        const PageOutcome outcome = printPage(p, &rows);
        ++run.pages;
        p.linesRead += g.chunkLines;
        if (outcome != PageOutcome::nextChunk) {
          run.last = outcome;
          return run;  // the workers stop as they go out of scope
        }
      }
      if (k < static_cast<int>(b.pageEnds.size())) {
        // The one thread road takes over at page k of this batch: what
        // follows it, in this and the later batches, goes back.
        back.append(b.in.data() + b.pageStart(k), b.in.data() + b.size);
        for (std::size_t i = 1; i < inFlight; ++i) {
          // Only read, as a worker may still be reading it too.
          const std::size_t later = (oldest + i) % batches.size();
          back.append(batches[later].in.data(), batches[later].in.data() + batches[later].size);
        }
        inFlight = 0;
        break;
      }
      oldest = (oldest + 1) % batches.size();
      --inFlight;
    }
  }
  back.append(carry.data(), carry.data() + carry.size());
  p.input.putBack(back);
  return run;
}

}  // namespace gw
