#include "text/filler.hpp"

#include <algorithm>
#include <bit>

#include "devices/vectorbytes.hpp"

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

}  // namespace

ParagraphFiller::ParagraphFiller(FillOptions options)
    : breaker_(options), batches_(breaker_.options(), store_), gathering_(batches_.spare()) {
  gathering_->reserveGathering();
}

ParagraphFiller::~ParagraphFiller() = default;

void ParagraphFiller::submit() {
  if (gathering_->items.empty()) return;
  batches_.submit(std::move(gathering_), breaker_);
  gathering_ = batches_.spare();
  gathering_->reserveGathering();
  firstCharacter_ = 0;
  firstWord_ = 0;
}

bool ParagraphFiller::lineReady() { return batches_.lineReady(); }

void ParagraphFiller::waitReady() { batches_.waitReady(); }

bool ParagraphFiller::takeLine(FilledLine& line) {
  if (!lineReady()) return false;
  std::size_t index = 0;
  const FillerBatch& first = batches_.takeFront(index);
  const FillerBatch::Line& taken = first.lines[index];
  line.text.assign(first.lineText, taken.offset, taken.length);
  line.end = taken.end;
  return true;
}

bool ParagraphFiller::takeStored(std::string_view& bytes) {
  if (!lineReady()) return false;
  std::size_t index = 0;
  const FillerBatch& first = batches_.takeFront(index);
  const FillerBatch::Line& taken = first.lines[index];
  bytes = std::string_view(first.bytes).substr(taken.offset, taken.length);
  return true;
}

void ParagraphFiller::addPiece(std::u32string_view piece, bool goesOn) {
  batches_.textEnded(false);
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
    if (lineIndent_ > 0 || paragraphWords() == 0) {
      finishParagraph();
      indent_ = lineIndent_;
    }
  }
  // The line goes into the paragraph's text whole; its words are marked.
  std::u32string& text = gathering_->text;
  std::vector<std::pair<std::size_t, std::size_t>>& words = gathering_->words;
  const std::size_t base = text.size() - i;
  text.append(line.substr(i));
  // Found by where a run of word characters or of spaces begins, 64
  // characters at a time: no branch on every character.
  const char32_t* t = line.data();
  const std::size_t n = line.size();
  bool inWord = false;
  std::size_t wordStart = 0;      // in the batch's text
  std::uint64_t spaceBefore = 1;  // line[i] begins a word
  if (wordOpen_) {
    // The word the last piece ended in goes on.
    inWord = true;
    wordStart = words.back().first;
    words.pop_back();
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
        words.emplace_back(wordStart, base + at - wordStart);
      }
      inWord = !inWord;
    }
  }
  if (inWord) words.emplace_back(wordStart, base + n - wordStart);
  // The last word held goes on when the piece ends inside it.
  // (An empty piece leaves it as it was.)
  wordOpen_ = goesOn && (n > i ? !isWordSpace(line[n - 1]) : wordOpen_);
  if (look && (paragraphWords() >= kStretchWords || paragraphCharacters() >= kStretchCharacters))
    fillStretch();
}

void ParagraphFiller::endText() {
  batches_.textEnded(true);
  lineOpen_ = false;
  wordOpen_ = false;
  finishParagraph();
  submit();
}

void ParagraphFiller::collectViews() {
  views_.clear();
  const FillerBatch& batch = *gathering_;
  for (std::size_t w = firstWord_; w < batch.words.size(); ++w)
    views_.emplace_back(batch.text.data() + batch.words[w].first, batch.words[w].second);
}

void ParagraphFiller::finishParagraph() {
  if (paragraphWords() == 0) return;
  // The paragraph, gathered in the batch already, becomes one of its items.
  FillerBatch& batch = *gathering_;
  batch.items.push_back({firstWord_, batch.words.size(), indent_});
  firstWord_ = batch.words.size();
  firstCharacter_ = batch.text.size();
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
  if (wordOpen_ && paragraphWords() > 0) {
    const std::size_t last = paragraphWords() - 1;
    const std::size_t length = gathering_->words.back().second;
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
  std::unique_ptr<FillerBatch> batch = batches_.spare();
  const std::size_t indent = breaker_.indentFor(views_, indent_);
  FilledLine line;
  for (std::size_t k = 0; k < settled; ++k) {
    breaker_.spell(views_, indent, spans_[k], line);
    batch->add(line, store_);
  }
  // The words not yet set are kept, the first perhaps without the
  // characters already set; the paragraphs before go to be set without
  // the paragraph, and what is kept of it goes on in the next batch.
  FillerBatch& gathered = *gathering_;
  const std::size_t firstKept = firstWord_ + spans_[settled].firstWord;
  const std::size_t textFrom = gathered.words[firstKept].first + spans_[settled].firstOffset;
  keptText_.assign(gathered.text, textFrom);
  // Kept words' starts in keptText_, for now.
  std::vector<std::pair<std::size_t, std::size_t>>& kept = keptWords_;
  kept.assign(gathered.words.begin() + static_cast<std::ptrdiff_t>(firstKept),
              gathered.words.end());
  kept.front().second -= spans_[settled].firstOffset;
  kept.front().first = textFrom;
  for (auto& w : kept) w.first -= textFrom;
  gathered.text.resize(firstCharacter_);
  gathered.words.resize(firstWord_);
  submit();
  batches_.push(std::move(batch));
  FillerBatch& next = *gathering_;
  firstCharacter_ = next.text.size();
  firstWord_ = next.words.size();
  next.text += keptText_;
  for (const auto& [start, length] : kept) next.words.emplace_back(firstCharacter_ + start, length);
  indent_ = 0;
}

}  // namespace gw
