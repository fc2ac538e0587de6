#include "text/fillerbatches.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <span>

#include "devices/vectorbytes.hpp"
#include "ports/threadsignals.hpp"
#include "text/wrapreader.hpp"

namespace gw {

namespace {

// Bit k set when t[k] parts words, for the n (at most 64) characters from
// t; the bits from n on are set too.
std::uint64_t wordSpaceMask(const char32_t* t, std::size_t n) {
  std::uint64_t mask = 0;
  std::size_t k = 0;
  // A blank, or tab to carriage return (9 to 13): four at a time.
  for (; k + 4 <= n; k += 4) mask |= std::uint64_t{vec::wordSpaces4(t + k)} << k;
  for (; k < n; ++k) mask |= static_cast<std::uint64_t>(isWordSpace(t[k])) << k;
  return n < 64 ? mask | (~std::uint64_t{0} << n) : mask;
}

// The paragraphs of a batch broken with one price of a hyphen for all: the
// cheapest price that keeps the hyphen share over the batch, sought as a
// paragraph's is. A paragraph's lines cost what they cost without hyphens
// plus the price for each, so the cheapest lines' cost falls as the price
// does, by ever more hyphens, and the same lines are the cheapest over a
// span of prices. Their fewest are found again from what is known:
// - a paragraph that takes no hyphen at a price takes none at a dearer
//   one: its lines at that price, kept in `none`, stand for it at any
//   dearer price;
// - a paragraph that takes as many hyphens at the price below the one
//   sought (`low`) as at the one above (`best`) takes that many between
//   them, at the same cost: `best` stands for it.
// So each paragraph is set only at the prices where what it takes
// changes. All of this holds within one search: the first setting, among
// lines not very short, is another, and its lines stand for nothing.
struct Paragraph {
  static constexpr std::size_t kUnknown = std::numeric_limits<std::size_t>::max();
  std::vector<std::u32string_view> words;
  std::size_t indent = 0;
  LineBreaker::Gathered gathered;
  std::vector<LineBreaker::Span> trial, best, low, none;
  std::size_t trialHyphens = 0;
  std::size_t bestHyphens = kUnknown;  // of `best`, set at the price above
  std::size_t lowHyphens = kUnknown;   // of `low`, set at the price below
  double noneFrom = std::numeric_limits<double>::infinity();
  // The paragraph fits on its first line: that one line costs nothing,
  // and any other way has a short line before its last.
  bool oneLine = false;
  // The lines set so far among all breaks, by price ascending: the first
  // `setCount` of `sets` (the others are room kept for the next batch).
  struct Setting {
    double price;
    std::vector<LineBreaker::Span> lines;
    std::size_t hyphens;
  };
  std::vector<Setting> sets;
  std::size_t setCount = 0;
};

bool sameLines(std::span<const LineBreaker::Span> a, std::span<const LineBreaker::Span> b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](const LineBreaker::Span& x, const LineBreaker::Span& y) {
                      return x.firstWord == y.firstWord && x.firstOffset == y.firstOffset &&
                             x.lastWord == y.lastWord && x.endOffset == y.endOffset &&
                             x.end == y.end;
                    });
}

// True when x is a multiple of 2^-16 below 2^20 in size: sums of a few
// thousand such numbers and of a line's cost (a whole number, or one in
// sixteenths ragged) are exact in a double.
bool exactPrice(double x) {
  const double scaled = x * 65536.0;
  return std::abs(x) < 1048576.0 && scaled == std::floor(scaled);
}

}  // namespace

void splitWords(const char32_t* t, std::size_t from, std::size_t to,
                std::vector<std::pair<std::size_t, std::size_t>>& words) {
  // Found by where a run of word characters or of spaces begins, 64
  // characters at a time: no branch on every character.
  bool inWord = false;
  std::size_t wordStart = 0;
  std::uint64_t spaceBefore = 1;  // t[from] begins a word
  for (std::size_t block = from; block < to; block += 64) {
    const std::uint64_t space = wordSpaceMask(t + block, std::min<std::size_t>(64, to - block));
    std::uint64_t edges = space ^ ((space << 1) | spaceBefore);
    spaceBefore = space >> 63;
    while (edges != 0) {
      const std::size_t at = block + static_cast<std::size_t>(std::countr_zero(edges));
      edges &= edges - 1;
      if (!inWord) {
        wordStart = at;
      } else {
        words.emplace_back(wordStart, at - wordStart);
      }
      inWord = !inWord;
    }
  }
  if (inWord) words.emplace_back(wordStart, to - wordStart);
}

void FillerBatch::prepare() {
  decodeColumns(input, text);
  words.clear();
  // A paragraph's lines one at a time: a word ends with its line.
  std::size_t nextEnd = 0;
  for (Item& item : items) {
    std::size_t from = item.firstWord;
    const std::size_t to = item.endWord;
    item.firstWord = words.size();
    for (; nextEnd < lineEnds.size() && lineEnds[nextEnd] <= to; ++nextEnd) {
      if (lineEnds[nextEnd] <= from) continue;
      splitWords(text.data(), from, lineEnds[nextEnd], words);
      from = lineEnds[nextEnd];
    }
    splitWords(text.data(), from, to, words);
    item.endWord = words.size();
  }
}

void setBatch(LineBreaker& breaker, FillerBatch& batch, const LineStore& store) {
  const FillOptions& o = breaker.options();
  thread_local std::vector<Paragraph> paragraphs;
  // Every paragraph's places, one after the other.
  thread_local std::vector<LineBreaker::Candidate> places;
  places.clear();
  std::size_t count = 0;
  for (const auto& item : batch.items) {
    if (item.endWord == item.firstWord) continue;
    if (count == paragraphs.size()) paragraphs.emplace_back();
    Paragraph& p = paragraphs[count++];
    p.words.clear();
    for (std::size_t w = item.firstWord; w < item.endWord; ++w)
      p.words.emplace_back(batch.text.data() + batch.words[w].first, batch.words[w].second);
    p.indent = item.indent;
    std::size_t length = breaker.indentFor(p.words, p.indent) + p.words.size() - 1;
    for (const std::u32string_view word : p.words) length += word.size();
    p.oneLine = length <= static_cast<std::size_t>(std::max(o.width, 1));
    p.gathered.count = 0;
    p.bestHyphens = p.lowHyphens = Paragraph::kUnknown;
    p.noneFrom = std::numeric_limits<double>::infinity();
    p.setCount = 0;
  }
  const std::span<Paragraph> set(paragraphs.data(), count);
  // The prices the search may try among all breaks, from the cheapest to
  // the dearest; a hyphen stays cheaper than a cut.
  const double cheapest = std::max(startingHyphenPrice(o), 0.5);
  const double dearest = o.cutPenalty / 4;
  const bool exactPenalties = exactPrice(o.hyphenRunPenalty) && exactPrice(o.cutPenalty) &&
                              exactPrice(cheapest) && exactPrice(dearest);
  // The paragraph's lines among all breaks at `price`, exactly as
  // breakGathered gives them, but set afresh only when the settings
  // already made do not tell. A paragraph's cost at a price is the least
  // over its ways of a sum that grows with the price by the hyphens each
  // way takes: when the same lines come out at two prices, they come out
  // at every price between (each choice the breaker makes along them stays
  // the first cheapest, the costs being straight lines in the price and
  // the cheapest of them bent the other way). That holds when the sums are
  // exact, as they are for prices in whole fractions of a power of two and
  // costs well below 2^52 of the smallest. The dearest price is tried
  // early, and the cheapest: most paragraphs keep the same lines over the
  // whole range, and are then set twice, not once at every price.
  const auto setAt = [&](Paragraph& p, double price) -> const Paragraph::Setting& {
    if (p.gathered.count == 0) breaker.gather(p.words, p.indent, places, p.gathered);
    const auto solveAt = [&](double at) -> std::size_t {
      std::size_t k = 0;
      while (k < p.setCount && p.sets[k].price < at) ++k;
      if (p.setCount == p.sets.size()) p.sets.emplace_back();
      // The entry past the last in use, with its room, moves to k.
      std::rotate(p.sets.begin() + static_cast<std::ptrdiff_t>(k),
                  p.sets.begin() + static_cast<std::ptrdiff_t>(p.setCount),
                  p.sets.begin() + static_cast<std::ptrdiff_t>(p.setCount + 1));
      ++p.setCount;
      Paragraph::Setting& s = p.sets[k];
      s.price = at;
      breaker.breakGathered(places, p.gathered, at, false, s.lines);
      s.hyphens = breaker.hyphenEnds(p.words, s.lines);
      return k;
    };
    const double largest = static_cast<double>(std::max(o.width, 1)) * std::max(o.width, 1) +
                           std::abs(o.cutPenalty) + std::abs(o.hyphenRunPenalty) + dearest;
    const bool exact = exactPenalties && exactPrice(price) &&
                       static_cast<double>(p.gathered.count) * largest < 34359738368.0;
    // The settings just below and above the price, or setCount for none.
    const auto around = [&](std::size_t& below, std::size_t& above) {
      below = above = p.setCount;
      for (std::size_t k = 0; k < p.setCount; ++k) {
        if (p.sets[k].price < price) below = k;
        if (p.sets[k].price >= price && above == p.setCount) above = k;
      }
    };
    std::size_t below = 0, above = 0;
    around(below, above);
    if (above < p.setCount && p.sets[above].price == price) return p.sets[above];
    if (exact && o.reuseSettings && p.setCount > 0) {
      if (above == p.setCount && price < dearest) solveAt(dearest);
      if (below == p.setCount && price > cheapest) solveAt(cheapest);
      around(below, above);
      if (below < p.setCount && above < p.setCount && exactPrice(p.sets[below].price) &&
          exactPrice(p.sets[above].price) && sameLines(p.sets[below].lines, p.sets[above].lines))
        return p.sets[above];
    }
    return p.sets[solveAt(price)];
  };
  // Sets every paragraph at `price`; true when the share is kept. Between
  // the prices of `low` and `best` when `between`.
  const auto setAll = [&](double price, bool tolerant, bool between) {
    std::size_t lines = 0, hyphens = 0;
    for (Paragraph& p : set) {
      if (p.oneLine) {
        p.trial.assign(1, LineBreaker::Span{0, 0, p.words.size() - 1, p.words.back().size(),
                                            LineEnd::paragraph});
        p.trialHyphens = 0;
      } else if (!tolerant && price >= p.noneFrom) {
        p.trial = p.none;
        p.trialHyphens = 0;
      } else if (between && p.lowHyphens == p.bestHyphens) {
        p.trial = p.best;
        p.trialHyphens = p.bestHyphens;
      } else {
        if (tolerant) {
          if (p.gathered.count == 0) breaker.gather(p.words, p.indent, places, p.gathered);
          breaker.breakGathered(places, p.gathered, price, tolerant, p.trial);
          p.trialHyphens = breaker.hyphenEnds(p.words, p.trial);
        } else {
          const Paragraph::Setting& s = setAt(p, price);
          p.trial = s.lines;
          p.trialHyphens = s.hyphens;
        }
        if (p.trialHyphens == 0 && !tolerant && price < p.noneFrom) {
          p.noneFrom = price;
          p.none = p.trial;
        }
      }
      lines += p.trial.size();
      hyphens += p.trialHyphens;
    }
    return o.linesPerHyphen <= 0 || hyphens * static_cast<std::size_t>(o.linesPerHyphen) <= lines;
  };
  // The lines at the price tried stand above the price sought, or below.
  const auto keep = [&] {
    for (Paragraph& p : set) {
      p.best.swap(p.trial);
      p.bestHyphens = p.trialHyphens;
    }
  };
  const auto lower = [&] {
    for (Paragraph& p : set) {
      p.low.swap(p.trial);
      p.lowHyphens = p.trialHyphens;
    }
  };
  double cheap = startingHyphenPrice(o);
  if (setAll(cheap, true, false)) {
    keep();
  } else {
    // The price stays below a cut's, so a word too long for the column is
    // still hyphenated rather than cut where it can be.
    cheap = cheapest;
    double dear = cheap;
    bool kept = false;
    while (!kept && dear < dearest) {
      cheap = dear;
      dear = std::min(dear * 4, dearest);
      kept = setAll(dear, false, false);
      // The fewest hyphens so far, whether kept or not; and, when not,
      // what the price below the one sought takes.
      if (!kept) {
        for (Paragraph& p : set) p.low = p.trial;
        for (Paragraph& p : set) p.lowHyphens = p.trialHyphens;
      }
      keep();
    }
    for (int step = 0; kept && step < 4; ++step) {
      const double middle = (cheap + dear) / 2;
      if (setAll(middle, false, true)) {
        dear = middle;
        keep();
      } else {
        cheap = middle;
        lower();
      }
    }
  }
  std::size_t next = 0;
  FilledLine line;
  for (const auto& item : batch.items) {
    if (item.endWord == item.firstWord) {
      batch.add(FilledLine{}, store);
      continue;
    }
    Paragraph& p = set[next++];
    const std::size_t indent = breaker.indentFor(p.words, p.indent);
    for (const LineBreaker::Span& span : p.best) {
      breaker.spell(p.words, indent, span, line);
      batch.add(line, store);
    }
  }
}

BatchQueue::BatchQueue(const FillOptions& options, const LineStore& store)
    : options_(options), store_(store) {
  // Enough to keep every thread busy while the reader takes the lines of
  // the first or stops a while (a batch set slowly, a transliteration
  // made ready), and a bound on memory however many threads are asked for:
  // a batch waiting holds its bytes and its lines, some 75 KB.
  constexpr std::size_t kAheadPerThread = 8;
  constexpr std::size_t kMostAhead = 96;
  ahead_ = std::min(kAheadPerThread * static_cast<std::size_t>(std::max(options_.threads, 1)),
                    kMostAhead);
}

void BatchQueue::setOne(FillerBatch& batch, LineBreaker& breaker, Scratch& scratch) {
  // The characters and words are needed only while the batch is set: they
  // are the setting thread's, lent to the batch, not held by every batch
  // that waits.
  batch.text.swap(scratch.text);
  batch.words.swap(scratch.words);
  batch.prepare();
  setBatch(breaker, batch, store_);
  batch.text.swap(scratch.text);
  batch.words.swap(scratch.words);
}

BatchQueue::~BatchQueue() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  workReady_.notify_all();
  for (std::thread& t : workers_) t.join();
}

std::unique_ptr<FillerBatch> BatchQueue::spare() {
  if (spare_.empty()) return std::make_unique<FillerBatch>();
  std::unique_ptr<FillerBatch> batch = std::move(spare_.back());
  spare_.pop_back();
  batch->clear();
  return batch;
}

void BatchQueue::work() {
  LineBreaker breaker(options_);
  Scratch scratch;
  std::unique_lock lock(mutex_);
  for (;;) {
    if (!stopping_ && work_.empty()) {
      ++sleeping_;
      workReady_.wait(lock, [&] { return stopping_ || !work_.empty(); });
      --sleeping_;
    }
    if (stopping_) return;
    FillerBatch* batch = work_.front();
    work_.pop_front();
    lock.unlock();
    setOne(*batch, breaker, scratch);
    batch->set.store(true, std::memory_order_release);
    lock.lock();
    // Only a wait for this batch is woken.
    if (waitingFor_ == batch) batchSet_.notify_one();
  }
}

void BatchQueue::submit(std::unique_ptr<FillerBatch> owned, LineBreaker& breaker) {
  FillerBatch* batch = owned.get();
  queue_.push_back(std::move(owned));
  const auto threads = static_cast<std::size_t>(std::max(options_.threads, 1));
  if (threads == 1) {
    setOne(*batch, breaker, scratch_);
    batch->set.store(true, std::memory_order_relaxed);
    return;
  }
  if (workers_.empty()) {
    // Signals stay with the thread that waits for the printer.
    for (std::size_t k = 0; k < threads; ++k)
      workers_.push_back(threadWithoutSignals([this] { work(); }));
  }
  std::unique_lock lock(mutex_);
  work_.push_back(batch);
  // More waiting than the awake workers take next.
  if (sleeping_ > 0 && work_.size() > workers_.size() - sleeping_) workReady_.notify_one();
  // Some batches ahead, no more: what waits to be taken stays small.
  if (queue_.size() > ahead_) waitSet(*queue_.front(), lock);
}

void BatchQueue::push(std::unique_ptr<FillerBatch> batch) {
  batch->set.store(true, std::memory_order_relaxed);
  queue_.push_back(std::move(batch));
}

void BatchQueue::wakeAll() {
  for (std::size_t k = std::min(sleeping_, work_.size()); k > 0; --k) workReady_.notify_one();
}

void BatchQueue::waitSet(const FillerBatch& batch, std::unique_lock<std::mutex>& lock) {
  // The batch waited for, and those before it, are not left waiting for a
  // worker to wake.
  wakeAll();
  waitingFor_ = &batch;
  batchSet_.wait(lock, [&] { return batch.set.load(std::memory_order_acquire); });
  waitingFor_ = nullptr;
}

void BatchQueue::waitReady() {
  if (queue_.empty() || queue_.front()->set.load(std::memory_order_acquire)) return;
  std::unique_lock lock(mutex_);
  waitSet(*queue_.front(), lock);
}

bool BatchQueue::lineReadySlow() {
  if (queue_.empty()) return false;
  // On one thread every batch is set as it is submitted.
  if (workers_.empty()) return frontSet_ = true;
  // Once the text has ended there is nothing to do but wait for its lines.
  if (textEnded_) waitReady();
  frontSet_ = queue_.front()->set.load(std::memory_order_acquire);
  return frontSet_;
}

const FillerBatch& BatchQueue::takeFront(std::size_t& index) {
  index = taken_;
  if (++taken_ < queue_.front()->lines.size()) return *queue_.front();
  // The batch is done with, but what was taken from it is read still; the
  // one before is kept for another (as many as may be ahead: allocations
  // are spared).
  if (spent_ && spare_.size() < ahead_) spare_.push_back(std::move(spent_));
  spent_ = std::move(queue_.front());
  queue_.pop_front();
  taken_ = 0;
  frontSet_ = false;
  return *spent_;
}

}  // namespace gw
