#include "text/filler.hpp"

#include <algorithm>
#include <atomic>
#include <bit>
#include <limits>

#include "devices/vectorbytes.hpp"
#include "ports/threadsignals.hpp"
#include "text/hyphenation.hpp"

namespace gw {

namespace {

constexpr double kUnreachable = std::numeric_limits<double>::infinity();
constexpr char32_t kHyphen = U'-';
constexpr double kRaggedGaps = 4;

bool endsHyphenated(LineEnd end) { return end == LineEnd::hyphen || end == LineEnd::dash; }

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

}  // namespace

// Ragged, a line's cost is a quarter's square of what it lacks, and a
// hyphen weighs as much less against it.
static double startingPrice(const FillOptions& o) {
  return o.justify ? o.hyphenPenalty : o.hyphenPenalty / (kRaggedGaps * kRaggedGaps / 4);
}

std::int64_t fillTolerance(int width) { return std::max<std::int64_t>(width / 3, 6); }

std::size_t LineBreaker::indentFor(std::span<const std::u32string_view> words,
                                   std::size_t indent) const {
  const auto width = static_cast<std::size_t>(std::max(options_.width, 1));
  if (words.empty()) return std::min(indent, width);
  const std::size_t first = words.front().size();
  // The first word keeps its place beside the indent when it fits in the
  // column at all; a longer one is broken anyway and keeps half the line.
  return std::min(indent, first <= width ? width - first : width / 2);
}

// Fields set one by one in place: a whole record built aside and copied in
// stalls on its way through the store buffer.
void LineBreaker::addCandidate(std::uint32_t word, std::uint32_t offset, std::int64_t endColumn,
                               std::int64_t nextColumn, std::uint32_t nextWord, LineEnd kind,
                               bool showsHyphen) {
  if (candidateCount_ == candidates_.size()) candidates_.resize(candidates_.size() * 2 + 64);
  Candidate& c = candidates_[candidateCount_++];
  c.word = word;
  c.offset = offset;
  c.endColumn = endColumn;
  c.nextColumn = nextColumn;
  c.nextWord = nextWord;
  c.kind = kind;
  c.showsHyphen = showsHyphen || endsHyphenated(kind);
}

void LineBreaker::gatherCandidates(std::span<const std::u32string_view> words, std::size_t indent) {
  // Node 0 is the paragraph's start, as if a break between words came
  // before it.
  candidateCount_ = 0;
  addCandidate(0, 0, 0, 0, 0, LineEnd::space);
  const auto width = static_cast<std::size_t>(std::max(options_.width, 1));
  std::int64_t column = static_cast<std::int64_t>(indent);
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::u32string_view word = words[i];
    const std::size_t length = word.size();
    const auto w = static_cast<std::uint32_t>(i);

    std::span<const std::uint16_t> points;
    if (options_.hyphenator && length >= kLettersBeforeHyphen + kLettersAfterHyphen)
      points = options_.hyphenator->points(word);
    const bool hasHyphen = length >= 4 && word.find(kHyphen, 1) != std::u32string_view::npos;
    if (!hasHyphen && length <= width) {
      // The usual word: its hyphenation points, in order.
      for (const std::uint16_t at : points) {
        const std::int64_t c = column + at;
        addCandidate(w, at, c, c, w, LineEnd::hyphen);
      }
    } else {
      inner_.clear();
      for (const std::uint16_t at : points) inner_.emplace_back(at, LineEnd::hyphen);
      // After a hyphen of the word's own, with something on either side.
      if (hasHyphen && word[0] != kHyphen) {
        for (std::size_t at = 2; at + 2 <= length; ++at) {
          if (word[at - 1] == kHyphen && word[at] != kHyphen)
            inner_.emplace_back(at, LineEnd::dash);
        }
      }
      if (length > width) {
        for (std::size_t at = 1; at < length; ++at) inner_.emplace_back(at, LineEnd::cut);
      }
      std::sort(inner_.begin(), inner_.end());
      inner_.erase(std::unique(inner_.begin(), inner_.end()), inner_.end());
      for (const auto& [at, kind] : inner_) {
        const std::int64_t c = column + static_cast<std::int64_t>(at);
        addCandidate(w, static_cast<std::uint32_t>(at), c, c, w, kind);
      }
    }

    const std::int64_t end = column + static_cast<std::int64_t>(length);
    const bool last = i + 1 == words.size();
    // A line that ends after a word ending in a hyphen ("well-", "--")
    // shows one as much as a hyphenated line does.
    addCandidate(w, static_cast<std::uint32_t>(length), end, end + 1, w + 1,
                 last ? LineEnd::paragraph : LineEnd::space, !last && word.back() == kHyphen);
    column = end + 1;
  }
}

double LineBreaker::lineCost(std::int64_t length, std::int64_t gaps, bool last) const {
  if (last) return 0;
  const auto missing = static_cast<double>(options_.width - length);
  if (missing <= 0) return 0;
  // Ragged, the blanks a line is short of are weighed as if a line's usual
  // four gaps shared them, so a hyphen weighs against them as it does
  // against widened gaps.
  if (!options_.justify) return (missing / kRaggedGaps) * (missing / kRaggedGaps);
  // A line without a gap is not widened: it ends short, a hole in the
  // straight edge.
  if (gaps == 0) return missing * missing;
  // The blanks exactly as the justification adds them: every gap the same
  // share, the first gaps one more for what is left over; each gap weighs
  // the square of what it gets.
  const std::int64_t blanks = options_.width - length;
  const std::int64_t each = blanks / gaps;
  const std::int64_t over = blanks % gaps;
  return static_cast<double>(gaps * each * each + over * (2 * each + 1));
}

void LineBreaker::buildCostTable() {
  const auto width = static_cast<std::size_t>(std::max(options_.width, 1));
  costStride_ = width + 1;
  costTable_.resize(costStride_ * costStride_);
  for (std::size_t length = 0; length <= width; ++length) {
    for (std::size_t gaps = 0; gaps <= width; ++gaps) {
      costTable_[(width - length) * costStride_ + gaps] =
          lineCost(static_cast<std::int64_t>(length), static_cast<std::int64_t>(gaps), false);
    }
  }
}

bool LineBreaker::solve(std::int64_t tolerance, double penalty, bool fullCuts, bool boundRuns) {
  const std::int64_t width = std::max(options_.width, 1);
  const std::size_t runs = static_cast<std::size_t>(std::max(options_.longestHyphenRun, 1)) + 1;
  const std::size_t nodes = candidateCount_;
  // Every node's entries are set as it is reached: the first node's here,
  // the others' at the top of the loop.
  if (cost_.size() < nodes * runs) {
    cost_.resize(nodes * runs);
    from_.resize(nodes * runs);
  }
  if (cheapest_.size() < nodes) {
    cheapest_.resize(nodes);
    cheapestRun_.resize(nodes);
  }
  std::fill_n(cost_.begin(), runs, kUnreachable);
  std::fill_n(from_.begin(), runs, -1);
  cost_[0] = 0;
  cheapest_[0] = 0;
  cheapestRun_[0] = 0;
  const Candidate* c = candidates_.data();
  const double* table = costTable_.data();

  std::size_t nearest = 0;  // the latest start of a line long enough to b
  for (std::size_t b = 1; b < nodes; ++b) {
    const Candidate& to = c[b];
    while (nearest + 1 < b && to.endColumn - c[nearest + 1].nextColumn + 1 >= width - tolerance)
      ++nearest;
    const std::int64_t added = to.kind == LineEnd::hyphen ? 1 : 0;
    const bool hyphenated = to.showsHyphen;
    const bool last = to.kind == LineEnd::paragraph;
    double* best = &cost_[b * runs];
    std::int32_t* bestFrom = &from_[b * runs];
    for (std::size_t r = 0; r < runs; ++r) {
      best[r] = kUnreachable;
      bestFrom[r] = -1;
    }
    // The starts of lines to b, latest first: each kind of break scanned by
    // a loop of its own, the same sums in the same order as one loop.
    const std::size_t stride = costStride_;
    const auto lineCostAt = [&](std::int64_t length, std::size_t a) {
      const std::size_t gaps = to.word - c[a].nextWord;
      return table[static_cast<std::size_t>(width - length) * stride + std::min(gaps, stride - 1)];
    };
    if (last) {
      // The paragraph's last line costs nothing and may be as short as it likes.
      for (std::size_t a = b; a-- > 0;) {
        const std::int64_t text = to.endColumn - c[a].nextColumn;
        if (text > width) break;
        if (text <= 0) continue;
        if (hyphenated) {
          const double* before = &cost_[a * runs];
          for (std::size_t run = 0; run + 1 < runs; ++run) {
            if (before[run] >= kUnreachable) continue;
            const double total =
                before[run] + 0.0 + penalty + (run > 0 ? options_.hyphenRunPenalty : 0.0);
            if (total < best[run + 1]) {
              best[run + 1] = total;
              bestFrom[run + 1] = static_cast<std::int32_t>(a * runs + run);
            }
          }
        } else if (cheapest_[a] < best[0]) {
          best[0] = cheapest_[a];
          bestFrom[0] = static_cast<std::int32_t>(a * runs + cheapestRun_[a]);
        }
      }
    } else if (hyphenated) {
      const double runPenalty = options_.hyphenRunPenalty;
      for (std::size_t a = nearest + 1; a-- > 0;) {
        const std::int64_t text = to.endColumn - c[a].nextColumn;
        const std::int64_t length = text + added;
        if (length > width) break;  // earlier starts only make it longer
        if (width - length > tolerance || text <= 0)
          continue;  // too short; two breaks at one place
        const double line = lineCostAt(length, a);
        const double* before = &cost_[a * runs];
        if (before[0] < kUnreachable) {
          const double total = before[0] + line + penalty;
          if (total < best[1]) {
            best[1] = total;
            bestFrom[1] = static_cast<std::int32_t>(a * runs);
          }
        }
        for (std::size_t run = 1; run + 1 < runs; ++run) {
          if (before[run] >= kUnreachable) continue;
          const double total = before[run] + line + penalty + runPenalty;
          if (total < best[run + 1]) {
            best[run + 1] = total;
            bestFrom[run + 1] = static_cast<std::int32_t>(a * runs + run);
          }
        }
        // Unbounded, a run as long as the bound goes on at its top.
        if (!boundRuns && runs > 1 && before[runs - 1] < kUnreachable) {
          const double total = before[runs - 1] + line + penalty + runPenalty;
          if (total < best[runs - 1]) {
            best[runs - 1] = total;
            bestFrom[runs - 1] = static_cast<std::int32_t>(a * runs + runs - 1);
          }
        }
      }
    } else if (to.kind == LineEnd::cut) {
      for (std::size_t a = nearest + 1; a-- > 0;) {
        const std::int64_t text = to.endColumn - c[a].nextColumn;
        const std::int64_t length = text + added;
        if (length > width) break;
        if (width - length > tolerance || text <= 0) continue;
        // A word cut at the column's edge, never short of it: the lines
        // joined give the word back as it was.
        if (fullCuts && length != width) continue;
        const double total = cheapest_[a] + lineCostAt(length, a) + options_.cutPenalty;
        if (total < best[0]) {
          best[0] = total;
          bestFrom[0] = static_cast<std::int32_t>(a * runs + cheapestRun_[a]);
        }
      }
    } else {
      for (std::size_t a = nearest + 1; a-- > 0;) {
        const std::int64_t text = to.endColumn - c[a].nextColumn;
        const std::int64_t length = text + added;
        if (length > width) break;
        if (width - length > tolerance || text <= 0) continue;
        const double total = cheapest_[a] + lineCostAt(length, a);
        if (total < best[0]) {
          best[0] = total;
          bestFrom[0] = static_cast<std::int32_t>(a * runs + cheapestRun_[a]);
        }
      }
    }
    // The cheapest way to b whatever the hyphens before it, for the breaks
    // after it that end without one.
    std::size_t run = 0;
    for (std::size_t r = 1; r < runs; ++r) {
      if (best[r] < best[run]) run = r;
    }
    cheapest_[b] = best[run];
    cheapestRun_[b] = static_cast<std::uint8_t>(run);
  }

  return cheapest_[nodes - 1] < kUnreachable;
}

void LineBreaker::solveLines(double penalty, bool tolerant, std::vector<Span>& lines) {
  const std::int64_t width = std::max(options_.width, 1);
  const std::size_t runs = static_cast<std::size_t>(std::max(options_.longestHyphenRun, 1)) + 1;
  const std::size_t nodes = candidateCount_;
  // Very short lines are left out first, which saves looking at most
  // pairs of breaks; a paragraph that cannot do without one is set again.
  // Words that end in a hyphen of their own and each fill a line (a rule
  // of dashes) may leave no way within the bound on hyphens in a row: the
  // bound is then given up rather than the words.
  if (!(tolerant && solve(fillTolerance(options_.width), penalty, true, true)) &&
      !solve(width, penalty, true, true) && !solve(width, penalty, false, true) &&
      !solve(width, penalty, true, false))
    solve(width, penalty, false, false);
  const Candidate* c = candidates_.data();

  // The cheapest way to the paragraph's end, walked back.
  lines.clear();
  std::size_t state = (nodes - 1) * runs;
  for (std::size_t run = 1; run < runs; ++run) {
    if (cost_[(nodes - 1) * runs + run] < cost_[state]) state = (nodes - 1) * runs + run;
  }
  while (state != 0 && from_[state] >= 0) {
    const std::size_t b = state / runs;
    const auto previous = static_cast<std::size_t>(from_[state]);
    const Candidate& from = c[previous / runs];
    const Candidate& to = c[b];
    const std::size_t firstOffset = from.kind == LineEnd::space ? 0 : from.offset;
    lines.push_back(Span{from.nextWord, firstOffset, to.word, to.offset, to.kind});
    state = previous;
  }
  std::reverse(lines.begin(), lines.end());
}

std::size_t LineBreaker::hyphenEnds(std::span<const std::u32string_view> words,
                                    std::span<const Span> lines) const {
  std::size_t hyphens = 0;
  for (const Span& s : lines) {
    const bool own =
        s.end == LineEnd::space && s.endOffset > 0 && words[s.lastWord][s.endOffset - 1] == kHyphen;
    hyphens += endsHyphenated(s.end) || own ? 1 : 0;
  }
  return hyphens;
}

bool LineBreaker::withinHyphenShare(std::span<const std::u32string_view> words,
                                    std::span<const Span> lines) const {
  if (options_.linesPerHyphen <= 0) return true;
  return hyphenEnds(words, lines) * static_cast<std::size_t>(options_.linesPerHyphen) <=
         lines.size();
}

void LineBreaker::gather(std::span<const std::u32string_view> words, std::size_t indent,
                         Gathered& out) {
  std::swap(candidates_, out.candidates);
  gatherCandidates(words, indentFor(words, indent));
  out.count = candidateCount_;
  std::swap(candidates_, out.candidates);
}

void LineBreaker::breakGathered(Gathered& gathered, double price, bool tolerant,
                                std::vector<Span>& lines) {
  lines.clear();
  if (gathered.count == 0) return;
  if (costTable_.empty()) buildCostTable();
  std::swap(candidates_, gathered.candidates);
  const std::size_t count = candidateCount_;
  candidateCount_ = gathered.count;
  solveLines(price, tolerant, lines);
  candidateCount_ = count;
  std::swap(candidates_, gathered.candidates);
}

void LineBreaker::breakAt(std::span<const std::u32string_view> words, std::size_t indent,
                          double price, bool tolerant, std::vector<Span>& lines) {
  lines.clear();
  if (words.empty()) return;
  gatherCandidates(words, indentFor(words, indent));
  if (costTable_.empty()) buildCostTable();
  solveLines(price, tolerant, lines);
}

void LineBreaker::breakLines(std::span<const std::u32string_view> words, std::size_t indent,
                             std::vector<Span>& lines,
                             const std::function<std::size_t(std::span<const Span>)>& bounded) {
  lines.clear();
  if (words.empty()) return;
  indent = indentFor(words, indent);
  gatherCandidates(words, indent);
  if (costTable_.empty()) buildCostTable();

  const auto within = [&](const std::vector<Span>& set) {
    const std::span<const Span> all(set);
    return withinHyphenShare(words, all.first(bounded ? bounded(all) : all.size()));
  };
  double price = startingPrice(options_);
  solveLines(price, true, lines);
  if (within(lines)) return;

  // Too many hyphens: the price is raised until the share is kept, then
  // lowered again as far as it still is (a hyphen's price moves the count
  // of hyphens the cheapest breaks take one way only, or nearly so), among
  // all breaks: a short line may be what saves a hyphen. The price stays
  // below a cut's, so a word too long for the column is still
  // hyphenated rather than cut where it can be.
  const double dearest = options_.cutPenalty / 4;
  double cheap = std::max(price, 0.5);
  double dear = cheap;
  bool kept = false;
  while (!kept && dear < dearest) {
    cheap = dear;
    dear = std::min(dear * 4, dearest);
    solveLines(dear, false, kept_);
    kept = within(kept_);
  }
  if (!kept) {
    // Not even so (hyphens a word too long for the column needs): the
    // fewest the prices found.
    lines.swap(kept_);
    return;
  }
  for (int step = 0; step < 4; ++step) {
    const double middle = (cheap + dear) / 2;
    solveLines(middle, false, lines);
    if (within(lines)) {
      dear = middle;
      kept_.swap(lines);
    } else {
      cheap = middle;
    }
  }
  lines.swap(kept_);
}

void LineBreaker::spell(std::span<const std::u32string_view> words, std::size_t indent,
                        const Span& span, FilledLine& line) const {
  line.text.clear();
  if (span.firstWord == 0 && span.firstOffset == 0) line.text.append(indent, U' ');
  // Words that lie one blank apart, as a text's words mostly do, are
  // copied in one piece.
  bool together = true;
  for (std::size_t w = span.firstWord; together && w < span.lastWord; ++w) {
    const std::u32string_view word = words[w];
    together =
        words[w + 1].data() == word.data() + word.size() + 1 && word.data()[word.size()] == U' ';
  }
  if (together) {
    const char32_t* from = words[span.firstWord].data() + span.firstOffset;
    const char32_t* to = words[span.lastWord].data() + span.endOffset;
    line.text.append(from, static_cast<std::size_t>(to - from));
    if (span.end == LineEnd::hyphen) line.text.push_back(kHyphen);
    line.end = span.end;
    return;
  }
  for (std::size_t w = span.firstWord; w <= span.lastWord; ++w) {
    const std::size_t from = w == span.firstWord ? span.firstOffset : 0;
    const std::size_t to = w == span.lastWord ? span.endOffset : words[w].size();
    if (w != span.firstWord) line.text.push_back(U' ');
    line.text.append(words[w].substr(from, to - from));
  }
  if (span.end == LineEnd::hyphen) line.text.push_back(kHyphen);
  line.end = span.end;
}

void LineBreaker::fill(std::span<const std::u32string_view> words, std::size_t indent,
                       std::vector<FilledLine>& out) {
  std::vector<Span> lines;
  breakLines(words, indent, lines);
  indent = indentFor(words, indent);
  for (const Span& s : lines) {
    out.emplace_back();
    spell(words, indent, s, out.back());
  }
}

struct ParagraphFiller::Batch {
  std::u32string text;
  std::vector<std::pair<std::size_t, std::size_t>> words;  // start, length in text
  struct Item {
    std::size_t firstWord;
    std::size_t endWord;  // firstWord: a blank line
    std::size_t indent;
  };
  std::vector<Item> items;
  // The lines set, their text one after the other in lineText: a batch's
  // lines are a few blocks of memory, not one each.
  struct Line {
    std::size_t offset;
    std::size_t length;
    LineEnd end;
  };
  std::u32string lineText;
  // With a store the lines are kept as the bytes it makes, in `bytes`.
  std::string bytes;
  std::vector<Line> lines;
  // Lines holds the result: stored by the thread that set the batch once
  // it has, read by the one that takes its lines without a lock.
  std::atomic<bool> set{false};
  void add(const FilledLine& line, const ParagraphFiller::Store& store) {
    if (store) {
      thread_local std::string stored;
      store(line, stored);
      lines.push_back(Line{bytes.size(), stored.size(), line.end});
      bytes += stored;
      return;
    }
    lines.push_back(Line{lineText.size(), line.text.size(), line.end});
    lineText += line.text;
  }
  // Empty again, the room kept.
  void clear() {
    text.clear();
    words.clear();
    items.clear();
    lineText.clear();
    bytes.clear();
    lines.clear();
    set.store(false, std::memory_order_relaxed);
  }
  // Room for a batch's paragraphs as they are gathered, so that they are
  // not moved as it grows.
  void reserveGathering() {
    text.reserve(2 * ParagraphFiller::kBatchCharacters);
    words.reserve(ParagraphFiller::kBatchCharacters / 4);
  }
};

namespace {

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
};

void setBatch(LineBreaker& breaker, ParagraphFiller::Batch& batch,
              const ParagraphFiller::Store& store) {
  const FillOptions& o = breaker.options();
  thread_local std::vector<Paragraph> paragraphs;
  std::size_t count = 0;
  for (const auto& item : batch.items) {
    if (item.endWord == item.firstWord) continue;
    if (count == paragraphs.size()) paragraphs.emplace_back();
    Paragraph& p = paragraphs[count++];
    p.words.clear();
    for (std::size_t w = item.firstWord; w < item.endWord; ++w)
      p.words.emplace_back(batch.text.data() + batch.words[w].first, batch.words[w].second);
    p.indent = item.indent;
    p.gathered.count = 0;
    p.bestHyphens = p.lowHyphens = Paragraph::kUnknown;
    p.noneFrom = std::numeric_limits<double>::infinity();
  }
  const std::span<Paragraph> set(paragraphs.data(), count);
  // Sets every paragraph at `price`; true when the share is kept. Between
  // the prices of `low` and `best` when `between`.
  const auto setAll = [&](double price, bool tolerant, bool between) {
    std::size_t lines = 0, hyphens = 0;
    for (Paragraph& p : set) {
      if (!tolerant && price >= p.noneFrom) {
        p.trial = p.none;
        p.trialHyphens = 0;
      } else if (between && p.lowHyphens == p.bestHyphens) {
        p.trial = p.best;
        p.trialHyphens = p.bestHyphens;
      } else {
        if (p.gathered.count == 0) breaker.gather(p.words, p.indent, p.gathered);
        breaker.breakGathered(p.gathered, price, tolerant, p.trial);
        p.trialHyphens = breaker.hyphenEnds(p.words, p.trial);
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
  double cheap = startingPrice(o);
  if (setAll(cheap, true, false)) {
    keep();
  } else {
    // The price stays below a cut's, so a word too long for the column is
    // still hyphenated rather than cut where it can be.
    const double dearest = o.cutPenalty / 4;
    cheap = std::max(cheap, 0.5);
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

}  // namespace

ParagraphFiller::ParagraphFiller(FillOptions options)
    : breaker_(options), gathering_(std::make_unique<Batch>()) {
  gathering_->reserveGathering();
}

std::unique_ptr<ParagraphFiller::Batch> ParagraphFiller::newBatch() {
  if (spare_.empty()) return std::make_unique<Batch>();
  std::unique_ptr<Batch> batch = std::move(spare_.back());
  spare_.pop_back();
  batch->clear();
  return batch;
}

ParagraphFiller::~ParagraphFiller() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  workReady_.notify_all();
  for (std::thread& t : workers_) t.join();
}

void ParagraphFiller::work(std::size_t) {
  LineBreaker breaker(breaker_.options());
  std::unique_lock lock(mutex_);
  for (;;) {
    workReady_.wait(lock, [&] { return stopping_ || !work_.empty(); });
    if (stopping_) return;
    Batch* batch = work_.front();
    work_.pop_front();
    lock.unlock();
    setBatch(breaker, *batch, store_);
    batch->set.store(true, std::memory_order_release);
    lock.lock();
    // Only a wait for this batch is woken.
    if (waitingFor_ == batch) batchSet_.notify_one();
  }
}

void ParagraphFiller::submit() {
  if (gathering_->items.empty()) return;
  Batch* batch = gathering_.get();
  queue_.push_back(std::move(gathering_));
  gathering_ = newBatch();
  gathering_->reserveGathering();
  const auto threads = static_cast<std::size_t>(std::max(options().threads, 1));
  if (threads == 1) {
    setBatch(breaker_, *batch, store_);
    batch->set.store(true, std::memory_order_relaxed);
    return;
  }
  if (workers_.empty()) {
    // Signals stay with the thread that waits for the printer.
    for (std::size_t k = 0; k < threads; ++k)
      workers_.push_back(threadWithoutSignals([this, k] { work(k); }));
  }
  std::unique_lock lock(mutex_);
  work_.push_back(batch);
  workReady_.notify_one();
  // Some batches ahead, no more: what waits to be taken stays small.
  if (queue_.size() > 2 * threads) waitSet(*queue_.front(), lock);
}

void ParagraphFiller::waitSet(const Batch& batch, std::unique_lock<std::mutex>& lock) {
  waitingFor_ = &batch;
  batchSet_.wait(lock, [&] { return batch.set.load(std::memory_order_acquire); });
  waitingFor_ = nullptr;
}

void ParagraphFiller::waitReady() {
  if (queue_.empty() || queue_.front()->set.load(std::memory_order_acquire)) return;
  std::unique_lock lock(mutex_);
  waitSet(*queue_.front(), lock);
}

bool ParagraphFiller::lineReady() {
  if (queue_.empty()) return false;
  if (frontSet_ || workers_.empty()) return true;
  // Once the text has ended there is nothing to do but wait for its lines.
  if (textEnded_) waitReady();
  frontSet_ = queue_.front()->set.load(std::memory_order_acquire);
  return frontSet_;
}

const ParagraphFiller::Batch& ParagraphFiller::takeFront(std::size_t& index) {
  index = taken_;
  if (++taken_ < queue_.front()->lines.size()) return *queue_.front();
  // The batch is done with, but what was taken from it is read still; the
  // one before is kept for another (a few are: allocations are spared).
  if (spent_ && spare_.size() < kSpareBatches) spare_.push_back(std::move(spent_));
  spent_ = std::move(queue_.front());
  queue_.pop_front();
  taken_ = 0;
  frontSet_ = false;
  return *spent_;
}

bool ParagraphFiller::takeLine(FilledLine& line) {
  if (!lineReady()) return false;
  std::size_t index = 0;
  const Batch& first = takeFront(index);
  const Batch::Line& taken = first.lines[index];
  line.text.assign(first.lineText, taken.offset, taken.length);
  line.end = taken.end;
  return true;
}

bool ParagraphFiller::takeStored(std::string_view& bytes) {
  if (!lineReady()) return false;
  std::size_t index = 0;
  const Batch& first = takeFront(index);
  const Batch::Line& taken = first.lines[index];
  bytes = std::string_view(first.bytes).substr(taken.offset, taken.length);
  return true;
}

void ParagraphFiller::addPiece(std::u32string_view piece, bool goesOn) {
  textEnded_ = false;
  // What is held is looked at where a line ends and every so many of its
  // characters, wherever the pieces happen to end: the lines do not depend
  // on how the text was handed over.
  constexpr std::size_t kBlock = 1 << 12;
  if (!lineOpen_) lineOffset_ = 0;
  for (;;) {
    const std::size_t toMark = kBlock - lineOffset_ % kBlock;
    if (piece.size() < toMark || (piece.size() == toMark && !goesOn)) break;
    addBlock(piece.substr(0, toMark), true, true);
    piece.remove_prefix(toMark);
  }
  addBlock(piece, goesOn, !goesOn);
}

void ParagraphFiller::addBlock(std::u32string_view line, bool goesOn, bool look) {
  lineOffset_ += line.size();
  if (!lineOpen_) {
    leading_ = true;
    lineIndent_ = 0;
    wordOpen_ = false;
  }
  lineOpen_ = goesOn;
  std::size_t i = 0;
  if (leading_) {
    for (; i < line.size() && isWordSpace(line[i]); ++i) {
      lineIndent_ =
          line[i] == U'\t' ? (lineIndent_ / kIndentTab + 1) * kIndentTab : lineIndent_ + 1;
    }
    if (i == line.size()) {
      if (goesOn) return;
      // A blank line: the paragraph before it ends, and the line is kept.
      finishParagraph();
      const std::size_t at = gathering_->words.size();
      gathering_->items.push_back({at, at, 0});
      if (gathering_->items.size() >= kBatchCharacters) submit();
      return;
    }
    leading_ = false;
    if (lineIndent_ > 0 || words_.empty()) {
      finishParagraph();
      indent_ = lineIndent_;
    }
  }
  // The line goes into the paragraph's text whole; its words are marked.
  const std::size_t base = text_.size() - i;
  text_.append(line.substr(i));
  // Found by where a run of word characters or of spaces begins, 64
  // characters at a time: no branch on every character.
  const char32_t* t = line.data();
  const std::size_t n = line.size();
  bool inWord = false;
  std::size_t wordStart = 0;      // in text_
  std::uint64_t spaceBefore = 1;  // line[i] begins a word
  if (wordOpen_) {
    // The word the last piece ended in goes on.
    inWord = true;
    wordStart = words_.back().first;
    words_.pop_back();
    spaceBefore = 0;
  }
  for (std::size_t block = i; block < n; block += 64) {
    const std::uint64_t space = wordSpaceMask(t + block, std::min<std::size_t>(64, n - block));
    std::uint64_t edges = space ^ ((space << 1) | spaceBefore);
    spaceBefore = space >> 63;
    while (edges != 0) {
      const std::size_t at = block + static_cast<std::size_t>(std::countr_zero(edges));
      edges &= edges - 1;
      if (!inWord) {
        wordStart = base + at;
      } else {
        words_.emplace_back(wordStart, base + at - wordStart);
      }
      inWord = !inWord;
    }
  }
  if (inWord) words_.emplace_back(wordStart, base + n - wordStart);
  // The last word held goes on when the piece ends inside it.
  // (An empty piece leaves it as it was.)
  wordOpen_ = goesOn && (n > i ? !isWordSpace(line[n - 1]) : wordOpen_);
  if (look && (words_.size() >= kStretchWords || text_.size() >= kStretchCharacters)) fillStretch();
}

void ParagraphFiller::endText() {
  textEnded_ = true;
  lineOpen_ = false;
  wordOpen_ = false;
  finishParagraph();
  submit();
}

void ParagraphFiller::collectViews() {
  views_.clear();
  for (const auto& [start, length] : words_) views_.emplace_back(text_.data() + start, length);
}

void ParagraphFiller::finishParagraph() {
  if (words_.empty()) return;
  // The paragraph joins the batch.
  Batch& batch = *gathering_;
  const std::size_t base = batch.text.size();
  const std::size_t first = batch.words.size();
  batch.text += text_;
  for (const auto& [start, length] : words_) batch.words.emplace_back(base + start, length);
  batch.items.push_back({first, batch.words.size(), indent_});
  words_.clear();
  text_.clear();
  indent_ = 0;
  if (batch.text.size() >= kBatchCharacters || batch.items.size() >= kBatchCharacters) submit();
}

// A paragraph too long to hold: its lines are settled up to a few lines
// before the words held so far end, at a line that follows a break between
// words, and the words after it wait for the rest of the paragraph. Breaks
// so far from the end of the words are what the whole paragraph would have
// chosen, or very near it. A word still coming is settled only well before
// its end, where what follows it can no longer change its breaks.
std::size_t ParagraphFiller::settledLines(std::span<const LineBreaker::Span> spans) const {
  constexpr std::size_t kLinesKept = 4;
  // Beyond any hyphenated run of letters (at most 64) and any cut.
  constexpr std::size_t kOpenMargin = 128;
  std::size_t settled = 0;
  for (std::size_t k = spans.size() > kLinesKept ? spans.size() - kLinesKept : 0; k > 0; --k) {
    if (spans[k - 1].end == LineEnd::space) {
      settled = k;
      break;
    }
  }
  // Without such a line (words longer than the column, one after another)
  // all lines but the last are settled.
  if (settled == 0 && spans.size() > 1) settled = spans.size() - 1;
  if (wordOpen_ && !words_.empty()) {
    const std::size_t last = words_.size() - 1;
    const std::size_t length = words_.back().second;
    while (settled > 0) {
      const LineBreaker::Span& s = spans[settled - 1];
      if (s.lastWord < last || (s.lastWord == last && s.endOffset + kOpenMargin <= length)) break;
      --settled;
    }
  }
  return settled;
}

void ParagraphFiller::fillStretch() {
  collectViews();
  breaker_.breakLines(views_, indent_, spans_,
                      [this](std::span<const LineBreaker::Span> s) { return settledLines(s); });
  const std::size_t settled = settledLines(spans_);
  if (settled == 0) return;
  // The lines follow those of the paragraphs before, set as a batch of
  // their own.
  submit();
  std::unique_ptr<Batch> batch = newBatch();
  const std::size_t indent = breaker_.indentFor(views_, indent_);
  FilledLine line;
  for (std::size_t k = 0; k < settled; ++k) {
    breaker_.spell(views_, indent, spans_[k], line);
    batch->add(line, store_);
  }
  batch->set = true;
  queue_.push_back(std::move(batch));
  // The words not yet set move to the front, the first perhaps without the
  // characters already set.
  const std::size_t firstKept = spans_[settled].firstWord;
  const std::size_t textFrom = words_[firstKept].first + spans_[settled].firstOffset;
  words_[firstKept].second -= spans_[settled].firstOffset;
  words_[firstKept].first = textFrom;
  text_.erase(0, textFrom);
  words_.erase(words_.begin(), words_.begin() + static_cast<std::ptrdiff_t>(firstKept));
  for (auto& w : words_) w.first -= textFrom;
  indent_ = 0;
}

}  // namespace gw
