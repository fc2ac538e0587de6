#include "print/parallel.hpp"

#include <algorithm>
#include <bit>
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
#include "ports/threadsignals.hpp"
#include "print/chunkreader.hpp"
#include "print/justify.hpp"
#include "print/pageheading.hpp"
#include "print/unixslices.hpp"
#include "text/conditioning.hpp"

namespace gw {

namespace {

// Read past a line's end by the justification and the 32-byte look at a
// line.
constexpr std::size_t kSlack = 64;
// What the road holds is bounded whatever --jobs asks for: the rows of a
// batch's pages take at most kBatchRows bytes, and all the batches at most
// kRingBytes.
constexpr std::size_t kBatchRows = 192 * 1024;
constexpr std::size_t kRingBytes = 4 * 1024 * 1024;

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
  }
  out.fromFileStart = p.input.bytesRead() == 0;
  return out;
}

// A batch of pages: its input, where its pages end, and their rows once a
// worker has laid them out.
struct Batch {
  explicit Batch(std::size_t input) : in(input + kSlack) {}
  std::vector<char> in;
  std::size_t size = 0;
  // Where in[0] lies in the input, counted from the road's first byte.
  std::uint64_t first = 0;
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
  explicit PageLayer(const Geometry& g) : g_(g), lines_(static_cast<std::size_t>(g.chunkLines)) {
    if (g.unix) unix_ = std::make_unique<UnixPageReader>();
  }

  void run(Batch& b) {
    const auto pages = static_cast<int>(b.pageEnds.size());
    b.out.resize(static_cast<std::size_t>(pages) * g_.pageBytes + 16);
    b.lineEnds.resize(static_cast<std::size_t>(pages) * static_cast<std::size_t>(g_.rows));
    b.lineEndCount.resize(static_cast<std::size_t>(pages));
    b.bodySize.resize(static_cast<std::size_t>(pages));
    b.laidOut = 0;
    for (int k = 0; k < pages; ++k) {
      if (!readPage(b.in.data(), b.pageStart(k), b.pageEnds[static_cast<std::size_t>(k)],
                    g_.fromFileStart && b.first == 0 && k == 0))
        break;
      if (unix_) b.notes[static_cast<std::size_t>(k)] = unix_->notes();
      char* base = b.out.data() + static_cast<std::size_t>(k) * g_.pageBytes;
      if (g_.keepsLines)
        keepLines(base, lines_);
      else
        b.bodySize[static_cast<std::size_t>(k)] =
            writeRows(base, b.lineEnds.data() + static_cast<std::size_t>(k) * g_.rows,
                      b.lineEndCount[static_cast<std::size_t>(k)]);
      b.lastLines[static_cast<std::size_t>(k)] =
          lines_[static_cast<std::size_t>(g_.chunkLines) - 1].view();
      b.laidOut = k + 1;
    }
  }

 private:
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
      // it (the batch is readable past its end); any other the long way.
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
  std::vector<LineSlot> lines_;
  std::unique_ptr<UnixPageReader> unix_;
};

// The road's threads and the ring of batches they pass along. Batch n of
// the job lies in slot n % slots: the reading thread fills the batches in
// order from the input and finds where their pages end, the workers lay
// them out, and the main thread prints them in the same order and gives
// each slot back to be filled again. A batch is laid out by whichever
// thread takes it first, in order: a worker, the main thread while it
// waits for the batch it prints next (unless a key may come: then it only
// prints, and sees the key at the end of the page in flight), and with no
// workers the reading thread between its reads. While the reading thread
// runs, the input is its alone.
class Pipeline {
 public:
  // `slots` batches, more than the workers. With no workers the reading
  // thread lays out batches too (two threads: it and the main thread).
  Pipeline(Program& p, const Geometry& g, int workers, int slots, int perBatch,
           std::size_t batchInput)
      : p_(p),
        g_(g),
        readerLays_(workers == 0),
        mainLays_(!p.keyboard.deliversKeys()),
        perBatch_(perBatch),
        batchInput_(batchInput),
        counter_(g.chunkLines),
        unixCounter_(g.chunkLines, g.unix),
        base_(p.input.bytesRead()) {
    // Everything is allocated here, and the other threads allocate nothing:
    // the memory is the main thread's, and no thread gets an arena of its
    // own. (But for a modern file's words: a worker's transliterator keeps
    // what it printed, a bounded store.) The carry is never larger than a batch's input; the rows'
    // memory is taken by the system as a worker first writes it.
    const auto pages = static_cast<std::size_t>(perBatch);
    batches_.reserve(static_cast<std::size_t>(slots));
    for (int i = 0; i < slots; ++i) {
      Batch& b = batches_.emplace_back(batchInput);
      b.pageEnds.reserve(pages);
      b.out.reserve(pages * g.pageBytes + 16);
      b.lineEnds.reserve(pages * static_cast<std::size_t>(g.rows));
      b.lineEndCount.reserve(pages);
      b.bodySize.reserve(pages);
      b.lastLines.resize(pages);
      if (g.unix) b.notes.resize(pages);
    }
    carry_.reserve(batchInput);
    // A layer for each worker, then the reading thread's and the main
    // thread's.
    layers_.reserve(static_cast<std::size_t>(workers) + 2);
    for (int t = 0; t < workers + 2; ++t) layers_.emplace_back(g_);
    const SignalsBlockedHere mask;
    // The reading thread last: should a thread not start, the ones that
    // did are stopped before the input has been touched.
    try {
      for (int t = 0; t < workers; ++t) {
        PageLayer& layer = layers_[static_cast<std::size_t>(t)];
        workers_.emplace_back([this, &layer] { work(layer); });
      }
      reader_ = std::thread([this] { read(); });
    } catch (...) {
      stopWorkers();
      throw;
    }
  }
  ~Pipeline() {
    stopReading();
    stopWorkers();
  }
  Pipeline(const Pipeline&) = delete;
  Pipeline& operator=(const Pipeline&) = delete;

  // Batch n once laid out; null when the input holds no batch n.
  Batch* waitFor(std::uint64_t n) {
    std::unique_lock lock(mutex_);
    Batch& b = slot(n);
    for (;;) {
      if (n < filled_ ? b.done : readerDone_) break;
      std::uint64_t m = 0;
      if (mainLays_ && claim(m)) {
        lock.unlock();
        layOut(layers_.back(), m);
        lock.lock();
        continue;
      }
      printerWaitsFor_ = n;
      printerWaits_ = true;
      toPrinter_.wait(lock);
      printerWaits_ = false;
    }
    return n < filled_ ? &b : nullptr;
  }
  // Batch n is printed: its slot may take the next. The reading thread is
  // woken only when it waits for a slot.
  void release(std::uint64_t n) {
    bool wake = false;
    {
      std::lock_guard lock(mutex_);
      released_ = n + 1;
      wake = readerWaits_;
    }
    if (wake) toReader_.notify_one();
  }
  // Stops the reading thread and waits for it to end. Afterwards the
  // batches it filled (up to filled()) are still there to be read, and the
  // carry holds the input taken after them.
  void stopReading() {
    if (!reader_.joinable()) return;
    {
      std::lock_guard lock(mutex_);
      stopReading_ = true;
    }
    toReader_.notify_one();
    reader_.join();
  }
  std::uint64_t filled() const { return filled_; }
  Batch& slot(std::uint64_t n) { return batches_[n % batches_.size()]; }
  std::string_view carry() const { return std::string_view(carry_.data(), carry_.size()); }
  // Where the input's bytes of this batch begin, as the input counts them.
  std::uint64_t inputAt(const Batch& b) const { return base_ + b.first; }

 private:
  void read() {
    std::uint64_t at = 0;  // in the input, from the road's first byte
    for (std::uint64_t n = 0;; ++n) {
      {
        std::unique_lock lock(mutex_);
        // While every slot is taken, the reading thread with no workers
        // beside it lays out what waits (the main thread takes the rest).
        while (!stopReading_ && n >= released_ + batches_.size()) {
          std::uint64_t m = 0;
          if (readerLays_ && claim(m)) {
            lock.unlock();
            layOut(layers_[layers_.size() - 2], m);
            lock.lock();
            continue;
          }
          readerWaits_ = true;
          toReader_.wait(lock);
          readerWaits_ = false;
        }
        if (stopReading_) break;
      }
      Batch& b = slot(n);
      b.first = at;
      const bool any = fill(b);
      at += b.size;
      if (!any) break;
      // A worker is woken only when one waits for a batch; else the main
      // thread when it waits, to lay the batch out itself.
      bool wakeWorker = false;
      bool wakePrinter = false;
      {
        std::lock_guard lock(mutex_);
        b.done = false;
        filled_ = n + 1;
        wakeWorker = idleWorkers_ > 0;
        wakePrinter = !wakeWorker && mainLays_ && printerWaits_;
      }
      if (wakeWorker) toWorkers_.notify_one();
      if (wakePrinter) toPrinter_.notify_one();
      // A batch that took the last page of the input ends the reading.
      if (inputDone_ && static_cast<int>(b.pageEnds.size()) < perBatch_) break;
    }
    {
      std::lock_guard lock(mutex_);
      readerDone_ = true;
    }
    toPrinter_.notify_all();
  }

  // Fills batch b from the carry and the input; false when it holds no
  // page.
  bool fill(Batch& b) {
    b.pageEnds.clear();
    if (!carry_.empty()) std::memcpy(b.in.data(), carry_.data(), carry_.size());
    b.size = carry_.size();
    std::size_t at = scanAt_;
    for (;;) {
      std::size_t end = 0;
      while (static_cast<int>(b.pageEnds.size()) < perBatch_ &&
             (g_.lineFeeds ? unixCounter_.next(b.in.data(), at, b.size, end)
                           : counter_.next(b.in.data(), at, b.size, end)))
        b.pageEnds.push_back(end);
      if (static_cast<int>(b.pageEnds.size()) >= perBatch_) break;
      if (inputDone_) break;
      const std::size_t room = batchInput_ - b.size;
      if (room == 0) break;
      std::size_t got = 0;
      if (!p_.input.takeBytesInto(b.in.data() + b.size, room, got) || got == 0) {
        inputDone_ = true;
        break;
      }
      b.size += got;
    }
    const std::size_t kept = b.pageEnds.empty() ? 0 : b.pageEnds.back();
    carry_.assign(b.in.data() + kept, b.in.data() + b.size);
    scanAt_ = at - kept;
    b.size = kept;
    return !b.pageEnds.empty();
  }

  // Takes the oldest batch filled and not yet taken for laying out; under
  // the lock.
  bool claim(std::uint64_t& n) {
    if (laying_ >= filled_) return false;
    n = laying_++;
    return true;
  }
  // Lays out batch n, taken by claim, and wakes the main thread when it
  // waits for that batch.
  void layOut(PageLayer& layer, std::uint64_t n) {
    Batch& b = slot(n);
    layer.run(b);
    bool wake = false;
    {
      std::lock_guard lock(mutex_);
      b.done = true;
      wake = printerWaits_ && printerWaitsFor_ == n;
    }
    if (wake) toPrinter_.notify_one();
  }

  void stopWorkers() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    toWorkers_.notify_all();
    for (auto& t : workers_) t.join();
  }

  void work(PageLayer& layer) {
    for (;;) {
      std::uint64_t n = 0;
      {
        std::unique_lock lock(mutex_);
        while (!stopping_ && laying_ >= filled_) {
          ++idleWorkers_;
          toWorkers_.wait(lock);
          --idleWorkers_;
        }
        // Once the job is over nothing more is laid out.
        if (stopping_) return;
        n = laying_++;
      }
      layOut(layer, n);
    }
  }

  Program& p_;
  const Geometry g_;
  const bool readerLays_;
  const bool mainLays_;
  const int perBatch_;
  const std::size_t batchInput_;
  std::vector<Batch> batches_;
  std::vector<PageLayer> layers_;  // a worker's each, the reader's, the main thread's

  // The reading thread's own, and the main thread's once it has ended.
  dosline::LineCounter counter_;
  UnixLineCounter unixCounter_;
  std::vector<char> carry_;  // the start of a page, for the next batch
  std::size_t scanAt_ = 0;   // in the carry
  bool inputDone_ = false;
  const std::uint64_t base_;

  std::mutex mutex_;
  std::condition_variable toReader_;
  std::condition_variable toWorkers_;
  std::condition_variable toPrinter_;
  std::uint64_t filled_ = 0;    // batches handed to the workers
  std::uint64_t laying_ = 0;    // batches a worker has taken
  std::uint64_t released_ = 0;  // batches printed
  bool readerDone_ = false;
  // Who waits, so that a thread is woken only when it waits.
  int idleWorkers_ = 0;
  bool readerWaits_ = false;
  bool printerWaits_ = false;
  std::uint64_t printerWaitsFor_ = 0;
  bool stopReading_ = false;
  bool stopping_ = false;
  std::thread reader_;
  std::vector<std::thread> workers_;
};

// While the road runs, the input is its reading thread's: a key that ends
// the job leaves closing it to the road, once the thread has stopped.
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
// printed, not by the input, which is the reading thread's.
class ProgressFromTheRoad {
 public:
  explicit ProgressFromTheRoad(Program& p) : p_(p) {}
  ~ProgressFromTheRoad() { p_.inputPrinted.reset(); }
  ProgressFromTheRoad(const ProgressFromTheRoad&) = delete;
  ProgressFromTheRoad& operator=(const ProgressFromTheRoad&) = delete;

 private:
  Program& p_;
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
  const Geometry g = geometryOf(p);
  const std::size_t batchInput = std::max<std::size_t>(1, p.jobThreads.batchInput);
  const int perBatch =
      std::clamp(static_cast<int>(kBatchRows / std::max<std::size_t>(1, g.pageBytes)), 1,
                 std::max(1, p.jobThreads.pagesPerBatch));
  const std::size_t slotBytes =
      batchInput + kSlack +
      static_cast<std::size_t>(perBatch) *
          (g.pageBytes + static_cast<std::size_t>(g.rows) * sizeof(std::uint32_t) + 8);
  // A batch for every worker and three more (one printed, one filled, one
  // ready); a worker beyond the batches the memory allows would only wait.
  // Two threads are the main thread and the reading thread, which lays out
  // what it reads: a lone worker beside it would leave one of the two idle.
  const int asked = std::max(1, p.jobThreads.count - 1);
  const int slots = static_cast<int>(
      std::clamp<std::size_t>(kRingBytes / slotBytes, 4, static_cast<std::size_t>(asked) + 3));
  const int workers = p.jobThreads.count <= 2 ? 0 : slots - 3;
  ParallelRun run;
  const ProgressFromTheRoad progress(p);
  const bool echoes = p.view->echoesLines();
  std::string back;  // what goes back into the input
  {
    // Every way out of this scope stops the threads before anything else
    // touches the input.
    const InputHeldByTheRoad held(p);
    std::optional<Pipeline> started;
    try {
      started.emplace(p, g, workers, slots, perBatch, batchInput);
    } catch (const std::system_error&) {
      return run;  // no threads to be had: the one thread road prints it all
    }
    Pipeline& line = *started;
    for (std::uint64_t n = 0;; ++n) {
      Batch* b = line.waitFor(n);
      if (!b) {
        line.stopReading();
        break;
      }
      int k = 0;
      for (; k < b->laidOut; ++k) {
        const LaidOutRows rows{
            std::string_view(b->out.data() + static_cast<std::size_t>(k) * g.pageBytes,
                             b->bodySize[static_cast<std::size_t>(k)]),
            b->lineEnds.data() + static_cast<std::size_t>(k) * g.rows,
            b->lineEndCount[static_cast<std::size_t>(k)]};
        p.lines.lineCount = g.chunkLines;
        p.inputPrinted = line.inputAt(*b) + b->pageEnds[static_cast<std::size_t>(k)];
        // The screen shows the line read last, as it would have after
        // reading the page line by line.
        if (echoes) p.view->lineRead(p, b->lastLines[static_cast<std::size_t>(k)].view());
        if (g.keepsLines) restoreLines(rows.bytes.data(), p.lines, g.chunkLines);
        const PageOutcome outcome = printPage(p, g.keepsLines ? nullptr : &rows);
        ++run.pages;
        p.linesRead += g.chunkLines;
        // The conditioning counts the file's lines on from the page's end,
        // and what the page's reading met.
        if (g.unix) p.conditioning->pageReadElsewhere(b->notes[static_cast<std::size_t>(k)]);
        if (outcome != PageOutcome::nextChunk) {
          run.last = outcome;
          return run;
        }
      }
      if (k < static_cast<int>(b->pageEnds.size())) {
        // The one thread road takes over at page k of this batch: what
        // follows it, in this and the later batches, goes back. A worker may
        // still be reading a later batch: only read.
        line.stopReading();
        back.append(b->in.data() + b->pageStart(k), b->in.data() + b->size);
        for (std::uint64_t later = n + 1; later < line.filled(); ++later) {
          const Batch& l = line.slot(later);
          back.append(l.in.data(), l.in.data() + l.size);
        }
        break;
      }
      line.release(n);
    }
    back.append(line.carry());
  }
  p.input.putBack(back);
  return run;
}

}  // namespace gw
