#include "print/parallel.hpp"

#include <algorithm>
#include <atomic>
#include <bit>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "core/program.hpp"
#include "devices/dosline.hpp"
#include "devices/rowlayout.hpp"
#include "devices/vectorbytes.hpp"
#include "ports/threadsignals.hpp"
#include "print/chunkreader.hpp"
#include "print/justify.hpp"
#include "print/mappedinput.hpp"
#include "print/pageheading.hpp"
#include "print/unixslices.hpp"
#include "text/conditioning.hpp"

namespace gw {

namespace {

constexpr char kCtrlZ = 26;
// What the road holds is bounded whatever --jobs asks for: the rows of a
// batch's pages take at most kBatchRows bytes, and all the batches at most
// kRingBytes.
constexpr std::size_t kBatchRows = 192 * 1024;
constexpr std::size_t kRingBytes = 5 * 512 * 1024;
// The mapping behind the pages printed is unmapped this often.
constexpr std::size_t kReleaseEvery = 256 * 1024;
// A page's end is looked for this far at a time past its block.
constexpr std::size_t kReach = 64 * 1024;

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
  // A file read through the conditioning: its conditioning, which the
  // workers' own copy on each page (print/unixslices.hpp). Null for a DOS
  // file read as it is.
  const LineConditioner* unix = nullptr;
  bool lineFeeds = false;  // its lines end at line feeds (the unix reading)
  // Its pages are laid out by the printer stream (the national sets): a
  // worker reads their lines (keepLines), the main thread prints them.
  bool keepsLines = false;
  bool fromFileStart = false;  // the road's first byte is the file's
  // The bytes of a line feed's code unit (UTF-16 and UTF-32: 2 or 4, the
  // line feed's own byte at lineFeedAt, the others zero).
  std::size_t unit = 1;
  std::size_t lineFeedAt = 0;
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
  out.justify = p.settings.rightJustify;
  out.pageBytes = static_cast<std::size_t>(out.rows) * (static_cast<std::size_t>(g.lineWidth) + 2);
  if (p.conditioning->active()) {
    out.unix = p.conditioning;
    out.lineFeeds = p.conditioning->plan().unixReading;
    out.keepsLines = p.conditioning->readsNational();
    // As the line counter reads a wide file's units.
    const std::string& wide = p.conditioning->plan().wide;
    if (!wide.empty()) {
      out.unit = wide.starts_with("UTF-32") ? 4 : 2;
      out.lineFeedAt = wide.ends_with("BE") ? out.unit - 1 : 0;
    }
  }
  out.fromFileStart = p.input.bytesRead() == 0;
  return out;
}

// Where the count of lines stands at a block's first byte: the lines
// before it since the road's start, what the DOS line rule knows of the
// byte before it, and whether the input ended before it (a Ctrl-Z).
struct Entry {
  std::int64_t lines = 0;
  bool swallowing = false;
  bool lastIsLineFeed = false;
  bool ended = false;
  // Under the unix reading, where a page ends depends on form feeds too:
  // the line counter's own state there.
  UnixLineCounter::State page;
};

// What the count of a block's own bytes found, before its entry is known.
struct Count {
  std::size_t countTo = 0;            // the block's end, or its Ctrl-Z
  bool ctrlZ = false;                 // a Ctrl-Z ends the input at countTo
  std::size_t ordinary = 0;           // its first byte that is no line end, or countTo
  std::int64_t lines = 0;             // the lines ended after that byte
  dosline::LineCounter::State after;  // the rule's state at countTo
  // Under the unix reading: a form feed among the bytes (then the count
  // at the block's end is worked out from its start, byte by byte), and
  // whether the last code unit is a line feed.
  bool formFeed = false;
  bool endsWithLineFeed = false;
};

// How a block's laying out ended.
enum class After {
  done,  // every page that starts in the block is laid out
  rest,  // the batch is full: the pages from `at` are still to lay out
  cut,   // the page at `at` is not the road's: the one thread road reads from there
};

// A block of the input, from `from` to `to` in the mapping, and the pages
// that start in it once laid out: a batch.
struct Block {
  // Set when a thread takes the block.
  std::uint64_t number = 0;
  std::size_t from = 0;
  std::size_t to = 0;
  // Where the count stands at `from`, worked out from the block before;
  // the count of its own lines (for the block after), once countedFor is
  // its number. Both under the pipeline's lock.
  Entry entry;
  Count count;
  std::uint64_t countedFor = UINT64_MAX;
  // The input's end as the block knows it: its Ctrl-Z, else the mapping's.
  std::size_t inputEnd = 0;
  // Its pages laid out, [pageStarts[k], pageEnds[k]) for k < laidOut.
  std::vector<std::size_t> pageStarts;
  std::vector<std::size_t> pageEnds;
  std::vector<char> out;
  // Where each page's line ends stand in its rows (at most one a row).
  std::vector<std::uint32_t> lineEnds;
  std::vector<int> lineEndCount;
  std::vector<std::size_t> bodySize;
  // Each page's last line, as the reader would have shown it last.
  std::vector<LineSlot> lastLines;
  // What the conditioning met on each page, for the file's counts.
  std::vector<UnixPageReader::Notes> notes;
  int laidOut = 0;
  After after = After::done;
  std::size_t at = 0;
  // A page that ends before this was read from the file as it is: no
  // page of it faulted, and the file was as long after it was read.
  std::size_t validTo = 0;
  std::atomic<std::uint64_t> doneFor{UINT64_MAX};
};

// Where the pages end under the file's line rule: the DOS rule's counter,
// or the line feeds counted (print/unixslices.hpp).
class PageEnds {
 public:
  explicit PageEnds(const Geometry& g)
      : g_(g), dos_(g.chunkLines), lineFeeds_(g.chunkLines, g.unix) {}

  // From a page's first byte.
  void atPageStart() {
    if (g_.lineFeeds)
      lineFeeds_ = UnixLineCounter(g_.chunkLines, g_.unix);
    else
      dos_ = dosline::LineCounter(g_.chunkLines);
  }
  // From a block's first byte, where the count stands as `e` says.
  void atBlockStart(const Entry& e) {
    const auto inPage = static_cast<int>(e.lines % g_.chunkLines);
    if (g_.lineFeeds) {
      lineFeeds_ = UnixLineCounter(g_.chunkLines, g_.unix, e.page);
      return;
    }
    // A page ends at the first byte after its last line's carriage return
    // and the line feeds after it: still to come while they are being
    // swallowed.
    const int lines = inPage == 0 && e.lines > 0 && e.swallowing ? g_.chunkLines : inPage;
    dos_ = dosline::LineCounter(g_.chunkLines, {lines, e.swallowing, e.lastIsLineFeed});
  }
  // As dosline::LineCounter::next.
  bool next(const char* d, std::size_t& at, std::size_t size, std::size_t& end) {
    if (!g_.lineFeeds) return dos_.next(d, at, size, end);
    return lineFeeds_.next(d, at, size, end);
  }

 private:
  const Geometry& g_;
  dosline::LineCounter dos_;
  UnixLineCounter lineFeeds_;
};

// Counts the lines of d[from, to) that the entry does not bear on: those
// after its first byte that is no line end. The input ends at a Ctrl-Z.
Count countBlock(const Geometry& g, const char* d, std::size_t from, std::size_t to) {
  Count c;
  c.countTo = to;
  // (A byte 26 in UTF-16 or UTF-32 is part of a character, not a Ctrl-Z.)
  if (const void* z = g.unit == 1 ? std::memchr(d + from, kCtrlZ, to - from) : nullptr) {
    c.countTo = static_cast<std::size_t>(static_cast<const char*>(z) - d);
    c.ctrlZ = true;
  }
  if (g.lineFeeds) {
    c.ordinary = from;
    if (g.unit == 1 && std::memchr(d + from, '\f', c.countTo - from)) {
      c.formFeed = true;
      return c;
    }
    UnixLineCounter counter(INT_MAX, g.unix);
    std::size_t at = from;
    std::size_t end = 0;
    (void)counter.next(d, at, c.countTo, end);
    c.lines = counter.lines();
    if (c.countTo >= from + g.unit) {
      c.endsWithLineFeed = true;
      for (std::size_t j = 0; j < g.unit; ++j)
        if (d[c.countTo - g.unit + j] != (j == g.lineFeedAt ? '\n' : '\0'))
          c.endsWithLineFeed = false;
    }
    return c;
  }
  std::size_t i = from;
  while (i < c.countTo && (d[i] == dosline::kCarriageReturn || d[i] == dosline::kLineFeed)) ++i;
  c.ordinary = i;
  if (i == c.countTo) return c;
  // After that byte the rule starts afresh, whatever came before.
  dosline::LineCounter counter(INT_MAX);
  std::size_t at = i + 1;
  std::size_t end = 0;
  (void)counter.next(d, at, c.countTo, end);
  c.after = counter.state();
  c.lines = c.after.lines;
  return c;
}

// The entry of the block after one whose entry is `e` and count `c`.
Entry nextEntry(const Geometry& g, const char* d, std::size_t from, const Entry& e,
                const Count& c) {
  Entry next;
  next.ended = e.ended || c.ctrlZ;
  if (g.lineFeeds) {
    next.lines = e.lines + c.lines;
    next.page = e.page;
    if (c.countTo == from) return next;
    if (c.formFeed || e.page.swallow != 0) {
      // The line counter's own way through the block.
      UnixLineCounter counter(g.chunkLines, g.unix, e.page);
      std::size_t at = from;
      std::size_t end = 0;
      while (counter.next(d, at, c.countTo, end)) {
      }
      next.page = counter.state();
      return next;
    }
    // A page whose end was still to be told ends at the block's start.
    const std::int64_t before = e.page.lines == g.chunkLines ? 0 : e.page.lines;
    const std::int64_t all = before + c.lines;
    next.page.lines = all > 0 && all % g.chunkLines == 0 && c.endsWithLineFeed
                          ? g.chunkLines
                          : static_cast<int>(all % g.chunkLines);
    return next;
  }
  // The bytes up to the first that is no line end, by the entry's state.
  const std::size_t serialTo = std::min(c.ordinary + 1, c.countTo);
  dosline::LineCounter counter(INT_MAX, {0, e.swallowing, e.lastIsLineFeed});
  std::size_t at = from;
  std::size_t end = 0;
  (void)counter.next(d, at, serialTo, end);
  const dosline::LineCounter::State serial = counter.state();
  if (c.ordinary < c.countTo) {
    next.lines = e.lines + serial.lines + c.lines;
    next.swallowing = c.after.swallowing;
    next.lastIsLineFeed = c.after.lastIsLineFeed;
  } else {
    next.lines = e.lines + serial.lines;
    next.swallowing = serial.swallowing;
    next.lastIsLineFeed = serial.lastIsLineFeed;
  }
  return next;
}

// One thread's laying out of pages, its lines kept from page to page.
class PageLayer {
 public:
  PageLayer(const Geometry& g, const MappedInput& input)
      : g_(g), in_(input), lines_(static_cast<std::size_t>(g.chunkLines)), ends_(g) {
    if (g.unix) unix_ = std::make_unique<UnixPageReader>();
  }

  // Lays out the pages that start in block b, up to `capacity`: from its
  // first page, with the count at its start as `e` says.
  void layOutBlock(Block& b, const Entry& e, int capacity) {
    b.laidOut = 0;
    b.after = After::done;
    b.inputEnd = input_ = e.ended ? b.from : endOfInput(b.from, b.to);
    scanTo_ = std::min(b.to, input_);
    std::size_t start = 0;
    if (b.number == 0) {
      ends_.atPageStart();
    } else {
      // The first page end at or after the block's start is where its
      // first page starts.
      ends_.atBlockStart(e);
      std::size_t at = b.from;
      if (!findEnd(at, start)) {
        // No page ends past the block's start: no page starts in it (the
        // one before it holds the input's end, and the road stops there).
        finish(b);
        return;
      }
      if (start >= b.to) {
        finish(b);
        return;
      }
      ends_.atPageStart();
    }
    layOutFrom(b, start, capacity);
  }

  // Lays out pages from `start`, a page's first byte in block b, up to
  // `capacity` (the rest of a full batch).
  void layOutRest(Block& b, std::size_t start, int capacity) {
    b.laidOut = 0;
    b.after = After::done;
    input_ = b.inputEnd;
    scanTo_ = std::min(b.to, input_);
    ends_.atPageStart();
    layOutFrom(b, start, capacity);
  }

 private:
  // The input ends at its first Ctrl-Z (a byte's, for text of bytes), else
  // with the mapping.
  std::size_t endOfInput(std::size_t from, std::size_t to) const {
    if (const void* z = g_.unit == 1 ? std::memchr(in_.data() + from, kCtrlZ, to - from) : nullptr)
      return static_cast<std::size_t>(static_cast<const char*>(z) - in_.data());
    return in_.size();
  }

  // The next page end from `at`, with a byte after it before the input's
  // end; looked for past the block a piece at a time.
  bool findEnd(std::size_t& at, std::size_t& end) {
    for (;;) {
      if (ends_.next(in_.data(), at, scanTo_, end)) return true;
      if (scanTo_ >= input_) return false;
      const std::size_t upTo = std::min(input_, scanTo_ + kReach);
      const std::size_t z = endOfInput(scanTo_, upTo);
      if (z < upTo) input_ = z;
      scanTo_ = std::min(upTo, input_);
    }
  }

  void layOutFrom(Block& b, std::size_t start, int capacity) {
    const char* d = in_.data();
    b.at = start;
    for (;;) {
      if (b.laidOut == capacity) {
        b.after = After::rest;
        break;
      }
      std::size_t at = start;
      std::size_t end = 0;
      if (!findEnd(at, end) || !readPage(d, start, end, g_.fromFileStart && start == 0)) {
        b.after = After::cut;
        break;
      }
      const auto k = static_cast<std::size_t>(b.laidOut);
      if (unix_) b.notes[k] = unix_->notes();
      char* base = b.out.data() + k * g_.pageBytes;
      if (g_.keepsLines)
        keepLines(base, lines_);
      else
        b.bodySize[k] = writeRows(base, b.lineEnds.data() + k * static_cast<std::size_t>(g_.rows),
                                  b.lineEndCount[k]);
      b.lastLines[k] = lines_[static_cast<std::size_t>(g_.chunkLines) - 1].view();
      b.pageStarts[k] = start;
      b.pageEnds[k] = end;
      ++b.laidOut;
      start = end;
      b.at = start;
      if (start >= b.to) break;  // the next page starts in a later block
      ends_.atPageStart();
    }
    finish(b);
  }

  // What of the pages may be printed: those read before any page faulted,
  // and while the file was as long as they need.
  void finish(Block& b) const { b.validTo = std::min(in_.damagedFrom(), in_.sizeNow()); }

  // The page's lines as the reader, trimming and justification make them;
  // false when a line is too long for its column or the lines do not end
  // where the page does.
  bool readPage(const char* d, std::size_t from, std::size_t end, bool fileStart) {
    if (unix_)
      return unix_->readPage(*g_.unix, d, from, end, lines_, g_.columnWidth, g_.justify, fileStart);
    std::size_t at = from;
    for (int n = 0; n < g_.chunkLines; ++n) {
      if (at >= end) return false;
      std::size_t length = 0;
      std::size_t next = 0;
      // The common line from one look at 32 bytes, as the text input takes
      // it (the mapping is readable past its end); any other the long way.
      if (dosline::shortLine(d + at, end - at, length, next)) {
        if (length > g_.columnWidth) return false;  // too long
        storeDosLine(lines_[static_cast<std::size_t>(n)], std::string_view(d + at, length),
                     g_.justify, static_cast<int>(g_.columnWidth));
        at += next;
        if (next == 32) at += dosline::lineFeedsAt(d + at, end - at);
        continue;
      }
      // A line that fits ends within its column's width and one byte more.
      const std::size_t room = std::min(end - at, g_.columnWidth + 1);
      length = dosline::findEnd(d + at, room);
      if (length == room) return false;  // too long, or the page's end
      storeDosLine(lines_[static_cast<std::size_t>(n)], std::string_view(d + at, length),
                   g_.justify, static_cast<int>(g_.columnWidth));
      at += length + 1;
      at += dosline::lineFeedsAt(d + at, end - at);
    }
    return at == end;
  }

  // The rows by the row layout, from column 0 as after the heading; where
  // the line ends go in lineEnds, their number in `count`. Returns the
  // bytes written.
  std::size_t writeRows(char* out, std::uint32_t* lineEnds, int& count) const {
    rowlayout::Place at{0, 0};
    int ends = 0;
    for (int r = 0; r < g_.rows; ++r) {
      for (int c = 0; c < g_.columns; ++c) {
        const auto target = static_cast<std::size_t>(g_.pitch * c + g_.margin - 1);
        const LineSlot& line = lines_[static_cast<std::size_t>(g_.rows * c + r)];
        // A slot is readable past its line; the page's spare room takes the
        // overshoot of the moves.
        at = rowlayout::putCell(out, at, target, line.data(), line.size(), [&](std::size_t used) {
          lineEnds[ends++] = static_cast<std::uint32_t>(used);
        });
      }
    }
    count = ends;
    return at.used;
  }

  const Geometry& g_;
  const MappedInput& in_;
  std::vector<LineSlot> lines_;
  std::unique_ptr<UnixPageReader> unix_;
  PageEnds ends_;
  std::size_t input_ = 0;   // the input's end as far as it is known
  std::size_t scanTo_ = 0;  // the bytes looked at for a Ctrl-Z
};

// The road's threads and the ring of blocks they pass along. The mapped
// input is cut into blocks: block n lies in slot n % slots, and is taken
// only once block n - slots is printed. A block is worked on twice, each
// time by whichever thread is free: its lines are counted on their own,
// and, once the count at its start is known, the pages that start in it
// are laid out. The count at each block's start is worked out from the
// block before's, in order (a few bytes' work), by whichever thread
// finishes a count that lets it go on. The main thread prints the blocks
// in order and frees each slot; while it waits for the block it prints
// next it works on a block too (unless a key may come: then it only
// prints, and sees the key at the end of the page in flight). A worker
// waits only when there is nothing to work on, and is woken only then.
class Pipeline {
 public:
  Pipeline(Program& p, const Geometry& g, const MappedInput& input, int workers, int slots,
           int perBatch, std::size_t blockBytes)
      : g_(g),
        in_(input),
        mainLays_(!p.keyboard.deliversKeys()),
        perBatch_(perBatch),
        blockBytes_(blockBytes),
        smallestBlock_(std::min<std::size_t>(4096, blockBytes)),
        largestBlock_(blockBytes) {
    // Everything is allocated here, and the other threads allocate nothing:
    // the memory is the main thread's, and no thread gets an arena of its
    // own. (But for a modern file's words: a worker's transliterator keeps
    // what it printed, a bounded store.) The rows' memory is taken by the
    // system as a thread first writes it.
    const auto pages = static_cast<std::size_t>(perBatch);
    blocks_ = std::make_unique<Block[]>(static_cast<std::size_t>(slots));
    slots_ = static_cast<std::size_t>(slots);
    for (std::size_t i = 0; i < slots_; ++i) {
      Block& b = blocks_[i];
      b.pageStarts.resize(pages);
      b.pageEnds.resize(pages);
      b.out.resize(pages * g.pageBytes + 16);
      b.lineEnds.resize(pages * static_cast<std::size_t>(g.rows));
      b.lineEndCount.resize(pages);
      b.bodySize.resize(pages);
      b.lastLines.resize(pages);
      if (g.unix) b.notes.resize(pages);
    }
    layers_.reserve(static_cast<std::size_t>(workers) + 1);
    for (int t = 0; t < workers + 1; ++t) layers_.emplace_back(g_, in_);
    const SignalsBlockedHere mask;
    try {
      for (int t = 0; t < workers; ++t) {
        PageLayer& layer = layers_[static_cast<std::size_t>(t)];
        workers_.emplace_back([this, &layer] { work(layer); });
      }
    } catch (...) {
      stop();
      throw;
    }
  }
  ~Pipeline() { stop(); }
  Pipeline(const Pipeline&) = delete;
  Pipeline& operator=(const Pipeline&) = delete;

  // Block n once laid out; null when the input holds no block n.
  Block* waitFor(std::uint64_t n) {
    Block& b = slot(n);
    for (;;) {
      if (b.doneFor.load(std::memory_order_acquire) == n) return &b;
      Task task;
      {
        std::unique_lock lock(mutex_);
        if (n >= counting_ && nextFrom_ >= in_.size()) return nullptr;
        // The main thread works on a block only when every worker is at
        // work: else it would only keep the pages waiting.
        if (!mainLays_ || idleWorkers_ > 0 || !take(task)) {
          // A worker for the block itself, should it wait untaken.
          const bool wake = n >= counting_ && idleWorkers_ > 0;
          lock.unlock();
          if (wake) toWorkers_.notify_one();
          // The block is most often a few microseconds from done: looked
          // at a while before sleeping until its end.
          for (int i = 0; i < 2048 && b.doneFor.load(std::memory_order_acquire) != n; ++i) {
#if defined(__x86_64__) || defined(__i386__)
            __builtin_ia32_pause();
#endif
          }
          const std::uint64_t seen = b.doneFor.load(std::memory_order_acquire);
          if (seen != n) b.doneFor.wait(seen, std::memory_order_acquire);
          continue;
        }
      }
      run(layers_.back(), task);
    }
  }
  // The pages of block b from `start` on, laid out by the main thread once
  // it has printed the block's full batch.
  void layOutRest(Block& b, std::size_t start) { layers_.back().layOutRest(b, start, perBatch_); }
  // Block n is printed: its slot may take the next block. The mapping
  // behind it goes.
  void release(std::uint64_t n, int pages, std::size_t inputBytes) {
    int wake = 0;
    std::size_t below = 0;
    {
      std::lock_guard lock(mutex_);
      // The input below the block's end is read no more, but for the first
      // bytes of a block whose count is still to give the block after its
      // start.
      below = slot(n).to;
      if (entered_ > 0 && entered_ - 1 <= n) below = std::min(below, slot(entered_ - 1).from);
      // A worker unmaps it, after its next count: unmapping stops every
      // thread a moment, and the main thread has pages to print.
      releasable_ = std::max(releasable_, below);
      printed_ = n + 1;
      // The blocks are made to hold about three quarters of a batch.
      pagesSeen_ += pages;
      bytesSeen_ += inputBytes;
      if (pagesSeen_ >= 8)
        blockBytes_ = std::clamp<std::size_t>(bytesSeen_ / static_cast<std::size_t>(pagesSeen_) *
                                                  static_cast<std::size_t>(perBatch_) * 3 / 4,
                                              smallestBlock_, largestBlock_);
      // Workers that wait for a slot are woken a few slots at a time, as
      // many as there are slots, rather than one for every block.
      const std::uint64_t free = std::min(printed_, entered_ > 0 ? entered_ - 1 : 0) + slots_;
      const std::uint64_t room = free > counting_ ? free - counting_ : 0;
      if (idleWorkers_ > 0 && room >= std::max<std::uint64_t>(1, slots_ / 4))
        wake = static_cast<int>(
            std::min<std::uint64_t>(room, static_cast<std::uint64_t>(idleWorkers_)));
      // A wake costs the waker several microseconds, and the main thread
      // has pages to print: it wakes one worker, which wakes the others.
      if (wake > 1) relayWakes_ = std::max(relayWakes_, wake - 1);
    }
    if (wake > 0) toWorkers_.notify_one();
  }
  // Ends the road's threads; the blocks they laid out stay to be read.
  void stop() {
    {
      std::lock_guard lock(mutex_);
      if (stopped_) return;
      stopped_ = true;
    }
    toWorkers_.notify_all();
    for (auto& t : workers_) t.join();
  }

  Block& slot(std::uint64_t n) { return blocks_[n % slots_]; }

 private:
  struct Task {
    bool layOut = false;
    std::uint64_t block = 0;
  };

  // The next work there is, under the lock: the oldest block ready to lay
  // out, else the next block to count when its slot is free.
  bool take(Task& task) {
    if (stopped_) return false;
    if (laying_ < std::min(entered_, counting_)) {
      task = {true, laying_++};
      return true;
    }
    // Block n's slot is free once it is printed and its count has given
    // the block after its start.
    const std::uint64_t free = std::min(printed_, entered_ > 0 ? entered_ - 1 : 0);
    if (nextFrom_ >= in_.size() || counting_ >= free + slots_) return false;
    const std::uint64_t n = counting_++;
    Block& b = slot(n);
    b.number = n;
    b.from = nextFrom_;
    // On a code unit's boundary for a wide file: blocks of whole 64s.
    b.to = std::min(in_.size(), nextFrom_ + std::max<std::size_t>(64, blockBytes_ / 64 * 64));
    nextFrom_ = b.to;
    // The first block's count at its start is the road's start.
    if (n == 0) {
      b.entry = Entry{};
      entered_ = 1;
    }
    goOn();
    task = {false, n};
    return true;
  }

  // Works out the count at the start of every block it can, in order:
  // from the block before's, once that is counted and the block is taken
  // (its slot is its own). Under the lock.
  int goOn() {
    int found = 0;
    while (entered_ > 0 && entered_ < counting_) {
      const Block& before = slot(entered_ - 1);
      if (before.countedFor != entered_ - 1) break;
      slot(entered_).entry = nextEntry(g_, in_.data(), before.from, before.entry, before.count);
      ++entered_;
      ++found;
    }
    return found;
  }

  void run(PageLayer& layer, const Task& task) {
    Block& b = slot(task.block);
    if (task.layOut) {
      layer.layOutBlock(b, b.entry, perBatch_);
      b.doneFor.store(task.block, std::memory_order_release);
      b.doneFor.notify_all();
      return;
    }
    const Count c = countBlock(g_, in_.data(), b.from, b.to);
    int wake = 0;
    std::size_t from = 0;
    std::size_t to = 0;
    {
      std::lock_guard lock(mutex_);
      b.count = c;
      b.countedFor = task.block;
      // The blocks whose pages may now be laid out: this thread takes the
      // first itself, workers that wait the others.
      const int ready = goOn();
      wake = std::min(ready - 1, idleWorkers_);
      if (releasable_ > released_ + kReleaseEvery) {
        from = released_;
        to = releasable_;
        released_ = releasable_;
      }
    }
    for (int i = 0; i < wake; ++i) toWorkers_.notify_one();
    if (to > from) in_.release(from, to);
  }

  void work(PageLayer& layer) {
    for (;;) {
      Task task;
      bool relay = false;
      {
        std::unique_lock lock(mutex_);
        while (!take(task)) {
          if (stopped_) return;
          ++idleWorkers_;
          toWorkers_.wait(lock);
          --idleWorkers_;
        }
        // Passes on a wake the main thread left to the workers.
        if (relayWakes_ > 0) {
          --relayWakes_;
          relay = idleWorkers_ > 0;
        }
      }
      if (relay) toWorkers_.notify_one();
      run(layer, task);
    }
  }

  const Geometry g_;
  const MappedInput& in_;
  const bool mainLays_;
  const int perBatch_;
  std::unique_ptr<Block[]> blocks_;
  std::size_t slots_ = 0;
  std::vector<PageLayer> layers_;  // a worker's each, then the main thread's

  // The mapping below releasable_ is read no more; below released_ it is
  // unmapped (or about to be). Under the lock.
  std::size_t releasable_ = 0;
  std::size_t released_ = 0;

  std::mutex mutex_;
  std::condition_variable toWorkers_;
  std::uint64_t counting_ = 0;  // blocks taken, to count first
  std::uint64_t entered_ = 0;   // blocks whose count at their start is known
  std::uint64_t laying_ = 0;    // blocks taken to lay out
  std::uint64_t printed_ = 0;   // blocks printed
  std::size_t nextFrom_ = 0;    // where the next block starts
  std::size_t blockBytes_;
  const std::size_t smallestBlock_;
  const std::size_t largestBlock_;
  long pagesSeen_ = 0;
  std::size_t bytesSeen_ = 0;
  int idleWorkers_ = 0;
  int relayWakes_ = 0;  // wakes still to pass on from worker to worker
  bool stopped_ = false;
  std::vector<std::thread> workers_;
};

// While the road runs, the input is the road's: a key that ends the job
// leaves closing it to the road, once its threads have stopped.
class InputHeldByTheRoad {
 public:
  explicit InputHeldByTheRoad(Program& p) : p_(p) {
    p_.inputHeldByRoad = true;
    p_.closeInputAfterRoad = false;
  }
  ~InputHeldByTheRoad() {
    p_.inputHeldByRoad = false;
    if (p_.closeInputAfterRoad) p_.input.closeInput();
    p_.closeInputAfterRoad = false;
  }
  InputHeldByTheRoad(const InputHeldByTheRoad&) = delete;
  InputHeldByTheRoad& operator=(const InputHeldByTheRoad&) = delete;

 private:
  Program& p_;
};

// While the road runs, a view shows how far the job has come by the pages
// printed, not by the input, which the road reads on its own; and the
// pages' headings, alike page after page, are sent again as bytes.
class ProgressFromTheRoad {
 public:
  explicit ProgressFromTheRoad(Program& p) : p_(p) { p_.headingReplay = &heading_; }
  ~ProgressFromTheRoad() {
    p_.inputPrinted.reset();
    p_.headingReplay = nullptr;
  }
  ProgressFromTheRoad(const ProgressFromTheRoad&) = delete;
  ProgressFromTheRoad& operator=(const ProgressFromTheRoad&) = delete;

 private:
  Program& p_;
  HeadingReplay heading_;
};

}  // namespace

bool takesParallelRoad(const Program& p) {
  if (p.jobThreads.count < 2 || p.wrap) return false;
  // A modern file's pages are read by the workers' conditioning when its
  // bytes alone say how they read; a line too long for its column, folded
  // or not, is the one thread road's (print/unixslices.hpp).
  if (p.conditioning->active()) {
    if (!p.conditioning->takesSlices()) return false;
  } else if (p.conditioning->longLines() != LongLines::stop) {
    // Long lines folded or cut are the reader's to lay out, one at a time.
    return false;
  }
  // With a person at the keys, only into a file or the null device: their
  // writes never wait, so a key is seen at the end of the page in flight,
  // a few microseconds after it came, and the road leaves the input to its
  // reading thread until that has stopped. A printer's write may wait, and
  // a key then stops the page after the line in flight: one thread.
  if (p.keyboard.deliversKeys()) {
    const PrinterPort* port = p.printer.port();
    if (!port || !port->writesNeverWait()) return false;
  }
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
  ParallelRun run;
  const Geometry g = geometryOf(p);
  // The rest of the file, mapped: the road reads it in place.
  const std::optional<std::uint64_t> offset = p.input.unreadOffset();
  const std::optional<std::uint64_t> size = p.input.size();
  if (!offset || !size || *offset >= *size) return run;
  std::optional<MappedInput> mapped =
      MappedInput::map(p.input.descriptor(), *offset, static_cast<std::size_t>(*size - *offset));
  if (!mapped) return run;  // the one thread road prints it all
  const std::size_t blockBytes = std::max<std::size_t>(1, p.jobThreads.batchInput);
  const int perBatch =
      std::clamp(static_cast<int>(kBatchRows / std::max<std::size_t>(1, g.pageBytes)), 1,
                 std::max(1, p.jobThreads.pagesPerBatch));
  const std::size_t slotBytes =
      static_cast<std::size_t>(perBatch) *
      (g.pageBytes + static_cast<std::size_t>(g.rows) * sizeof(std::uint32_t) + sizeof(LineSlot) +
       32);
  // A batch for every worker and three more (one printed, one laid out by
  // the main thread, one ready); a worker beyond the batches the memory
  // allows would only wait. With two threads the second is a worker, and
  // the main thread lays out what it waits for.
  const int asked = std::max(1, p.jobThreads.count - 1);
  const int slots = static_cast<int>(
      std::clamp<std::size_t>(kRingBytes / slotBytes, 4, static_cast<std::size_t>(asked) + 3));
  const int workers = std::max(1, std::min(asked, slots - 3));
  const ProgressFromTheRoad progress(p);
  const bool echoes = p.view->echoesLines();
  const std::uint64_t base = p.input.bytesRead();
  // Where the one thread road reads on: the first page the road leaves.
  std::size_t handover = 0;
  {
    // Every way out of this scope stops the threads before the mapping
    // goes and anything else touches the input.
    const InputHeldByTheRoad held(p);
    std::optional<Pipeline> started;
    try {
      started.emplace(p, g, *mapped, workers, slots, perBatch, blockBytes);
    } catch (const std::system_error&) {
      return run;  // no threads to be had: the one thread road prints it all
    }
    Pipeline& line = *started;
    bool over = false;
    for (std::uint64_t n = 0; !over; ++n) {
      Block* b = line.waitFor(n);
      if (!b) break;  // the input holds no more: handover stands at its last page
      int pages = 0;
      std::size_t first = SIZE_MAX;
      for (;;) {
        for (int k = 0; k < b->laidOut; ++k) {
          const auto i = static_cast<std::size_t>(k);
          // A page read where the file had gone (or could not be read) is
          // the one thread road's, which reads it anew.
          if (b->pageEnds[i] >= b->validTo) {
            over = true;
            break;
          }
          const LaidOutRows rows{std::string_view(b->out.data() + i * g.pageBytes, b->bodySize[i]),
                                 b->lineEnds.data() + i * static_cast<std::size_t>(g.rows),
                                 b->lineEndCount[i]};
          p.lines.lineCount = g.chunkLines;
          p.inputPrinted = base + b->pageEnds[i];
          // The screen shows the line read last, as it would have after
          // reading the page line by line.
          if (echoes) p.view->lineRead(p, b->lastLines[i].view());
          if (g.keepsLines) restoreLines(rows.bytes.data(), p.lines, g.chunkLines);
          const PageOutcome outcome = printPage(p, g.keepsLines ? nullptr : &rows);
          ++run.pages;
          ++pages;
          first = std::min(first, b->pageStarts[i]);
          handover = b->pageEnds[i];
          p.linesRead += g.chunkLines;
          // The conditioning counts the file's lines on from the page's end,
          // and what the page's reading met.
          if (g.unix) p.conditioning->pageReadElsewhere(b->notes[i]);
          if (outcome != PageOutcome::nextChunk) {
            run.last = outcome;
            return run;
          }
        }
        if (over || b->after == After::cut) {
          over = true;
          break;
        }
        if (b->after == After::done) break;
        // The batch was full: the main thread lays out the block's next
        // pages itself, in turn.
        line.layOutRest(*b, b->at);
      }
      if (!over) line.release(n, pages, pages > 0 ? handover - first : 0);
    }
    line.stop();
  }
  // The one thread road reads on from the first page not printed.
  (void)p.input.skip(handover);
  return run;
}

}  // namespace gw
