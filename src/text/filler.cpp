#include "text/filler.hpp"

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

std::size_t LineBreaker::indentFor(std::span<const std::u32string_view> words,
                                   std::size_t indent) const {
  const auto width = static_cast<std::size_t>(std::max(options_.width, 1));
  if (words.empty()) return std::min(indent, width);
  const std::size_t first = words.front().size();
  // The first word keeps its place beside the indent when it fits in the
  // column at all; a longer one is broken anyway and keeps half the line.
  return std::min(indent, first <= width ? width - first : width / 2);
}

void LineBreaker::gatherCandidates(std::span<const std::u32string_view> words, std::size_t indent) {
  candidates_.clear();
  // Node 0 is the paragraph's start, as if a break between words came
  // before it.
  candidates_.push_back(Candidate{0, 0, LineEnd::space, 0, 0, 0});
  const auto width = static_cast<std::size_t>(std::max(options_.width, 1));
  std::int64_t column = static_cast<std::int64_t>(indent);
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::u32string_view word = words[i];
    const std::size_t length = word.size();

    inner_.clear();
    if (options_.hyphenator && length >= kLettersBeforeHyphen + kLettersAfterHyphen) {
      for (std::uint16_t at : options_.hyphenator->points(word))
        inner_.emplace_back(at, LineEnd::hyphen);
    }
    // After a hyphen of the word's own, with something on either side.
    if (length >= 4 && word[0] != kHyphen) {
      for (std::size_t at = 2; at + 2 <= length; ++at) {
        if (word[at - 1] == kHyphen && word[at] != kHyphen) inner_.emplace_back(at, LineEnd::dash);
      }
    }
    if (length > width) {
      for (std::size_t at = 1; at < length; ++at) inner_.emplace_back(at, LineEnd::cut);
    }
    if (inner_.size() > 1) {
      std::sort(inner_.begin(), inner_.end());
      inner_.erase(std::unique(inner_.begin(), inner_.end()), inner_.end());
    }
    for (const auto& [at, kind] : inner_) {
      const std::int64_t c = column + static_cast<std::int64_t>(at);
      candidates_.push_back(Candidate{i, at, kind, c, c, i});
    }

    const std::int64_t end = column + static_cast<std::int64_t>(length);
    const bool last = i + 1 == words.size();
    candidates_.push_back(
        Candidate{i, length, last ? LineEnd::paragraph : LineEnd::space, end, end + 1, i + 1});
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
  const double perGap = missing / static_cast<double>(gaps);
  return perGap * perGap;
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

void LineBreaker::breakLines(std::span<const std::u32string_view> words, std::size_t indent,
                             std::vector<Span>& lines) {
  lines.clear();
  if (words.empty()) return;
  indent = indentFor(words, indent);
  gatherCandidates(words, indent);
  if (costTable_.empty()) buildCostTable();

  const std::int64_t width = std::max(options_.width, 1);
  const std::size_t runs = static_cast<std::size_t>(std::max(options_.longestHyphenRun, 0)) + 1;
  const std::size_t nodes = candidates_.size();
  cost_.assign(nodes * runs, kUnreachable);
  from_.assign(nodes * runs, -1);
  cost_[0] = 0;
  cheapest_.assign(nodes, kUnreachable);
  cheapestRun_.assign(nodes, 0);
  cheapest_[0] = 0;
  const Candidate* c = candidates_.data();
  const double* table = costTable_.data();

  for (std::size_t b = 1; b < nodes; ++b) {
    const Candidate& to = c[b];
    const std::int64_t added = to.kind == LineEnd::hyphen ? 1 : 0;
    const bool hyphenated = endsHyphenated(to.kind);
    const bool last = to.kind == LineEnd::paragraph;
    double* best = &cost_[b * runs];
    std::int32_t* bestFrom = &from_[b * runs];
    for (std::size_t a = b; a-- > 0;) {
      const std::int64_t text = to.endColumn - c[a].nextColumn;
      const std::int64_t length = text + added;
      if (length > width) break;  // earlier starts only make it longer
      if (text <= 0) continue;    // two breaks at one place
      const std::size_t gaps = to.word - c[a].nextWord;
      const double line = last ? 0.0
                               : table[static_cast<std::size_t>(width - length) * costStride_ +
                                       std::min(gaps, costStride_ - 1)];
      if (hyphenated) {
        const double* before = &cost_[a * runs];
        for (std::size_t run = 0; run + 1 < runs; ++run) {
          if (before[run] >= kUnreachable) continue;
          const double total = before[run] + line + options_.hyphenPenalty +
                               (run > 0 ? options_.hyphenRunPenalty : 0.0);
          if (total < best[run + 1]) {
            best[run + 1] = total;
            bestFrom[run + 1] = static_cast<std::int32_t>(a * runs + run);
          }
        }
      } else {
        const double total =
            cheapest_[a] + line + (to.kind == LineEnd::cut ? options_.cutPenalty : 0.0);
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

  // The cheapest way to the paragraph's end, walked back.
  std::size_t state = (nodes - 1) * runs;
  for (std::size_t run = 1; run < runs; ++run) {
    if (cost_[(nodes - 1) * runs + run] < cost_[state]) state = (nodes - 1) * runs + run;
  }
  while (state != 0) {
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

void LineBreaker::spell(std::span<const std::u32string_view> words, std::size_t indent,
                        const Span& span, FilledLine& line) const {
  line.text.clear();
  if (span.firstWord == 0 && span.firstOffset == 0) line.text.append(indent, U' ');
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

void ParagraphFiller::addLine(std::u32string_view line) {
  std::size_t indent = 0;
  std::size_t i = 0;
  for (; i < line.size() && isWordSpace(line[i]); ++i) {
    indent = line[i] == U'\t' ? (indent / kIndentTab + 1) * kIndentTab : indent + 1;
  }
  if (i == line.size()) {
    // A blank line: the paragraph before it ends, and the line is kept.
    finishParagraph();
    ready_.emplace_back();
    return;
  }
  if (indent > 0 || words_.empty()) {
    finishParagraph();
    indent_ = indent;
  }
  while (i < line.size()) {
    const std::size_t start = i;
    while (i < line.size() && !isWordSpace(line[i])) ++i;
    words_.emplace_back(text_.size(), i - start);
    text_.append(line.substr(start, i - start));
    while (i < line.size() && isWordSpace(line[i])) ++i;
  }
  if (words_.size() >= kStretchWords) fillStretch();
}

void ParagraphFiller::endText() { finishParagraph(); }

bool ParagraphFiller::takeLine(FilledLine& line) {
  if (next_ >= ready_.size()) return false;
  line = std::move(ready_[next_]);
  if (++next_ == ready_.size()) {
    ready_.clear();
    next_ = 0;
  }
  return true;
}

void ParagraphFiller::collectViews() {
  views_.clear();
  for (const auto& [start, length] : words_) views_.emplace_back(text_.data() + start, length);
}

void ParagraphFiller::finishParagraph() {
  if (words_.empty()) return;
  collectViews();
  breaker_.fill(views_, indent_, ready_);
  words_.clear();
  text_.clear();
  indent_ = 0;
}

// A paragraph too long to hold: its lines are settled up to a few lines
// before the words held so far end, at a line that follows a break between
// words, and the words after it wait for the rest of the paragraph. Breaks
// so far from the end of the words are what the whole paragraph would have
// chosen, or very near it.
void ParagraphFiller::fillStretch() {
  constexpr std::size_t kLinesKept = 4;
  collectViews();
  breaker_.breakLines(views_, indent_, spans_);
  std::size_t settled = 0;
  for (std::size_t k = spans_.size() > kLinesKept ? spans_.size() - kLinesKept : 0; k > 0; --k) {
    if (spans_[k - 1].end == LineEnd::space) {
      settled = k;
      break;
    }
  }
  // Without such a line (words longer than the column, one after another)
  // all lines but the last are settled.
  if (settled == 0 && spans_.size() > 1) settled = spans_.size() - 1;
  if (settled == 0) return;
  const std::size_t indent = breaker_.indentFor(views_, indent_);
  for (std::size_t k = 0; k < settled; ++k) {
    ready_.emplace_back();
    breaker_.spell(views_, indent, spans_[k], ready_.back());
  }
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
