#include "text/linebreaker.hpp"

#include <algorithm>
#include <limits>

#include "text/hyphenation.hpp"

namespace gw {

namespace {

constexpr double kUnreachable = std::numeric_limits<double>::infinity();
constexpr char32_t kHyphen = U'-';
constexpr double kRaggedGaps = 4;

bool endsHyphenated(LineEnd end) { return end == LineEnd::hyphen || end == LineEnd::dash; }

}  // namespace

// Ragged, a line's cost is a quarter's square of what it lacks, and a
// hyphen weighs as much less against it.
double startingHyphenPrice(const FillOptions& o) {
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
// stalls on its way through the store buffer. The room is made beforehand
// (roomFor).
inline void LineBreaker::addCandidate(std::uint32_t word, std::uint32_t offset,
                                      std::int64_t endColumn, std::int64_t nextColumn,
                                      std::uint32_t nextWord, LineEnd kind, bool showsHyphen) {
  Candidate& c = candidates_[candidateCount_++];
  c.word = word;
  c.offset = offset;
  c.endColumn = endColumn;
  c.nextColumn = nextColumn;
  c.nextWord = nextWord;
  c.kind = kind;
  c.showsHyphen = showsHyphen || endsHyphenated(kind);
}

void LineBreaker::roomFor(std::size_t more) {
  if (candidateCount_ + more > candidates_.size())
    candidates_.resize(std::max(candidates_.size() * 2, candidateCount_ + more) + 64);
}

void LineBreaker::gatherCandidates(std::span<const std::u32string_view> words, std::size_t indent) {
  // Node 0 is the paragraph's start, as if a break between words came
  // before it.
  candidateCount_ = 0;
  roomFor(1);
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
      roomFor(points.size() + 1);
      for (const std::uint16_t at : points) {
        const std::int64_t c = column + at;
        addCandidate(w, at, c, c, w, LineEnd::hyphen);
      }
    } else {
      // The places inside the word in the order of their offsets, and at
      // one offset a hyphenation point before a hyphen of the word's own
      // before a cut: after a hyphen of its own with something on either
      // side, and at every offset of a word longer than the column.
      const bool dashes = hasHyphen && word[0] != kHyphen;
      const bool cuts = length > width;
      roomFor(3 * length + 1);
      std::size_t next = 0;  // the first point not yet passed
      for (std::size_t at = 1; at < length; ++at) {
        const std::int64_t c = column + static_cast<std::int64_t>(at);
        const auto offset = static_cast<std::uint32_t>(at);
        while (next < points.size() && points[next] < at) ++next;
        if (next < points.size() && points[next] == at)
          addCandidate(w, offset, c, c, w, LineEnd::hyphen);
        if (dashes && at >= 2 && at + 2 <= length && word[at - 1] == kHyphen && word[at] != kHyphen)
          addCandidate(w, offset, c, c, w, LineEnd::dash);
        if (cuts) addCandidate(w, offset, c, c, w, LineEnd::cut);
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
  const Candidate* c = solving_;
  const double* table = costTable_.data();
  // A line's entry in the cost table is (width - length) * stride + gaps;
  // with length = endColumn - nextColumn + added and gaps = word - nextWord,
  // that is the end's part plus the start's, the start's kept here. A line
  // not wider than the column has fewer gaps than a row holds, (width - 1)
  // / 2 at most, so no gap count needs bounding.
  const auto stride = static_cast<std::int64_t>(costStride_);
  if (startKey_.size() < nodes) startKey_.resize(nodes);
  std::int64_t* key = startKey_.data();
  for (std::size_t a = 0; a < nodes; ++a)
    key[a] = c[a].nextColumn * stride - static_cast<std::int64_t>(c[a].nextWord);

  // The starts of a line to b that may end there lie in one run: the
  // places are in the order of their columns, and a line from an earlier
  // start is longer. The run's ends move only forward from one b to the
  // next: `longest` is the first start of a line that is not too long
  // without an added hyphen, `shortest` the first whose line is too short
  // (or empty); each is then moved on for the hyphen.
  std::size_t longest = 0;
  std::size_t shortest = 0;
  const double* fullLine = table;  // the cost table's row of full lines
  for (std::size_t b = 1; b < nodes; ++b) {
    const Candidate& to = c[b];
    if (fullCuts && to.kind == LineEnd::cut) {
      // A word cut at the column's edge, never short of it: the lines
      // joined give the word back as it was. Most places of a text full
      // of long words are such cuts (a word longer than the column has
      // one at each of its columns), and only the starts at one column
      // make a line full (a cut, a hyphen or a dash at one place): the
      // first of them is the first start of a line not too long, the
      // others follow it. They are taken latest first as the others are.
      // (The other runs of starts catch up at the next place that needs
      // them.)
      const std::int64_t start = to.endColumn - width;
      while (c[longest].nextColumn < start) ++longest;
      std::size_t past = longest;
      while (past < b && c[past].nextColumn == start) ++past;
      double least = kUnreachable;
      std::size_t leastFrom = 0;
      for (std::size_t a = past; a-- > longest;) {
        const std::size_t gaps = to.word - c[a].nextWord;
        const double total =
            cheapest_[a] + fullLine[std::min(gaps, costStride_ - 1)] + options_.cutPenalty;
        if (total < least) {
          least = total;
          leastFrom = a;
        }
      }
      double* best = &cost_[b * runs];
      std::int32_t* bestFrom = &from_[b * runs];
      best[0] = least;
      bestFrom[0] = least < kUnreachable
                        ? static_cast<std::int32_t>(leastFrom * runs + cheapestRun_[leastFrom])
                        : -1;
      for (std::size_t r = 1; r < runs; ++r) {
        best[r] = kUnreachable;
        bestFrom[r] = -1;
      }
      cheapest_[b] = least;
      cheapestRun_[b] = 0;
      continue;
    }
    const std::int64_t added = to.kind == LineEnd::hyphen ? 1 : 0;
    // length = endColumn - nextColumn + added: not above the width, not
    // short of it by more than the tolerance, and something on the line.
    const std::int64_t fromColumn = to.endColumn - width;
    const std::int64_t toColumn = std::min(fromColumn + tolerance, to.endColumn - 1);
    while (c[longest].nextColumn < fromColumn) ++longest;
    while (c[shortest].nextColumn <= toColumn) ++shortest;
    std::size_t lo = longest;
    std::size_t hi = shortest;
    if (added != 0) {
      while (lo < b && c[lo].nextColumn < fromColumn + added) ++lo;
      const std::int64_t upTo = std::min(toColumn + added, to.endColumn - 1);
      while (hi < b && c[hi].nextColumn <= upTo) ++hi;
    }
    hi = std::max(hi, lo);
    const std::int64_t endKey =
        (width - to.endColumn - added) * stride + static_cast<std::int64_t>(to.word);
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
      if (runs == 3) {
        // Two hyphens in a row at most, the usual bound: the loop below
        // with its inner one unrolled.
        for (std::size_t a = hi; a-- > lo;) {
          const double line = table[endKey + key[a]];
          const double* before = &cost_[a * 3];
          if (before[0] < kUnreachable) {
            const double total = before[0] + line + penalty;
            if (total < best[1]) {
              best[1] = total;
              bestFrom[1] = static_cast<std::int32_t>(a * 3);
            }
          }
          if (before[1] < kUnreachable) {
            const double total = before[1] + line + penalty + runPenalty;
            if (total < best[2]) {
              best[2] = total;
              bestFrom[2] = static_cast<std::int32_t>(a * 3 + 1);
            }
          }
          if (!boundRuns && before[2] < kUnreachable) {
            const double total = before[2] + line + penalty + runPenalty;
            if (total < best[2]) {
              best[2] = total;
              bestFrom[2] = static_cast<std::int32_t>(a * 3 + 2);
            }
          }
        }
      } else {
        for (std::size_t a = hi; a-- > lo;) {
          const double line = table[endKey + key[a]];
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
      }
    } else {
      // A line with no hyphen at its end, from the cheapest way to each
      // break before it, a cut's price added (adding none leaves every
      // total as it is).
      const double extra = to.kind == LineEnd::cut ? options_.cutPenalty : 0.0;
      double least = kUnreachable;
      std::size_t leastFrom = 0;
      const double* cheapest = cheapest_.data();
      for (std::size_t a = hi; a-- > lo;) {
        const double total = cheapest[a] + table[endKey + key[a]] + extra;
        if (total < least) {
          least = total;
          leastFrom = a;
        }
      }
      if (least < kUnreachable) {
        best[0] = least;
        bestFrom[0] = static_cast<std::int32_t>(leastFrom * runs + cheapestRun_[leastFrom]);
      }
      if (to.kind != LineEnd::cut) {
        // A break without a hyphen is reached only with none: the cheapest
        // way to it is that one.
        cheapest_[b] = least;
        cheapestRun_[b] = 0;
        continue;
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
  const Candidate* c = solving_;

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
                         std::vector<Candidate>& pool, Gathered& out) {
  gatherCandidates(words, indentFor(words, indent));
  out.first = pool.size();
  out.count = candidateCount_;
  pool.insert(pool.end(), candidates_.begin(),
              candidates_.begin() + static_cast<std::ptrdiff_t>(candidateCount_));
}

void LineBreaker::breakGathered(const std::vector<Candidate>& pool, const Gathered& gathered,
                                double price, bool tolerant, std::vector<Span>& lines) {
  lines.clear();
  if (gathered.count == 0) return;
  if (costTable_.empty()) buildCostTable();
  const std::size_t count = candidateCount_;
  candidateCount_ = gathered.count;
  solving_ = pool.data() + gathered.first;
  solveLines(price, tolerant, lines);
  candidateCount_ = count;
}

void LineBreaker::breakAt(std::span<const std::u32string_view> words, std::size_t indent,
                          double price, bool tolerant, std::vector<Span>& lines) {
  lines.clear();
  if (words.empty()) return;
  gatherCandidates(words, indentFor(words, indent));
  solving_ = candidates_.data();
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
  solving_ = candidates_.data();
  if (costTable_.empty()) buildCostTable();

  const auto within = [&](const std::vector<Span>& set) {
    const std::span<const Span> all(set);
    return withinHyphenShare(words, all.first(bounded ? bounded(all) : all.size()));
  };
  double price = startingHyphenPrice(options_);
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

}  // namespace gw
