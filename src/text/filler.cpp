#include "text/filler.hpp"

#include <algorithm>

#include "text/wrapreader.hpp"

namespace gw {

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
  from_ = 0;
  firstLineEnd_ = 0;
}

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
  encodeColumns(piece, encoded_);
  addPiece(std::string_view(encoded_), goesOn);
}

void ParagraphFiller::addPiece(std::string_view piece, bool goesOn) {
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

void ParagraphFiller::addBlock(std::string_view line, bool goesOn, bool look) {
  lineOffset_ += line.size();
  if (!lineOpen_) {
    leading_ = true;
    lineIndent_ = 0;
    wordOpen_ = false;
  }
  lineOpen_ = goesOn;
  std::size_t i = 0;
  if (leading_) {
    for (; i < line.size() && isWordSpace(static_cast<unsigned char>(line[i])); ++i) {
      lineIndent_ = line[i] == '\t' ? (lineIndent_ / kIndentTab + 1) * kIndentTab : lineIndent_ + 1;
    }
    if (i == line.size()) {
      if (goesOn) return;
      // A blank line: the paragraph before it ends, and the line is kept.
      finishParagraph();
      const std::size_t at = gathering_->input.size();
      gathering_->items.push_back({at, at, 0});
      if (gathering_->items.size() >= kBatchCharacters) submit();
      return;
    }
    leading_ = false;
    // (A paragraph holds a word as soon as it holds a character: each of
    // its lines begins with one.)
    if (lineIndent_ > 0 || paragraphCharacters() == 0) {
      finishParagraph();
      indent_ = lineIndent_;
    }
  }
  // The line goes into the paragraph whole; its words are found by the
  // thread that sets it, which is told where the line ends.
  FillerBatch& batch = *gathering_;
  batch.input.append(line.substr(i));
  if (!goesOn) batch.lineEnds.push_back(batch.input.size());
  // The last word held goes on when the piece ends inside it.
  // (An empty piece leaves it as it was.)
  wordOpen_ = goesOn &&
              (line.size() > i ? !isWordSpace(static_cast<unsigned char>(line.back())) : wordOpen_);
  // No more words than characters: only a long paragraph's are counted.
  if (look && paragraphCharacters() >= kStretchWords &&
      (paragraphCharacters() >= kStretchCharacters || paragraphWords() >= kStretchWords))
    fillStretch();
}

std::size_t ParagraphFiller::paragraphWords() {
  const FillerBatch& batch = *gathering_;
  if (countAgain_) {
    countAgain_ = false;
    counted_ = from_;
    countedEnds_ = firstLineEnd_;
    countedWords_ = 0;
    countedInWord_ = false;
  }
  for (; counted_ < batch.input.size(); ++counted_) {
    for (; countedEnds_ < batch.lineEnds.size() && batch.lineEnds[countedEnds_] <= counted_;
         ++countedEnds_)
      countedInWord_ = false;
    const bool space = isWordSpace(static_cast<unsigned char>(batch.input[counted_]));
    countedWords_ += !space && !countedInWord_;
    countedInWord_ = !space;
  }
  return countedWords_;
}

void ParagraphFiller::endText() {
  batches_.textEnded(true);
  lineOpen_ = false;
  wordOpen_ = false;
  finishParagraph();
  submit();
}

void ParagraphFiller::finishParagraph() {
  if (paragraphCharacters() == 0) return;
  // The paragraph, gathered in the batch already, becomes one of its items.
  FillerBatch& batch = *gathering_;
  batch.items.push_back({from_, batch.input.size(), indent_});
  from_ = batch.input.size();
  firstLineEnd_ = batch.lineEnds.size();
  countAgain_ = true;
  indent_ = 0;
  if (batch.input.size() >= kBatchCharacters || batch.items.size() >= kBatchCharacters) submit();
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
  if (wordOpen_ && !stretchWords_.empty()) {
    const std::size_t last = stretchWords_.size() - 1;
    const std::size_t length = stretchWords_.back().second;
    while (settled > 0) {
      const LineBreaker::Span& s = spans[settled - 1];
      if (s.lastWord < last || (s.lastWord == last && s.endOffset + kOpenMargin <= length)) break;
      --settled;
    }
  }
  return settled;
}

void ParagraphFiller::fillStretch() {
  // The paragraph's characters and words, as the thread that sets a batch
  // finds them.
  FillerBatch& gathered = *gathering_;
  decodeColumns(std::string_view(gathered.input).substr(from_), stretchText_);
  stretchWords_.clear();
  std::size_t lineFrom = 0;
  for (std::size_t e = firstLineEnd_; e < gathered.lineEnds.size(); ++e) {
    const std::size_t end = gathered.lineEnds[e] - from_;
    if (end <= lineFrom) continue;
    splitWords(stretchText_.data(), lineFrom, end, stretchWords_);
    lineFrom = end;
  }
  splitWords(stretchText_.data(), lineFrom, stretchText_.size(), stretchWords_);
  views_.clear();
  for (const auto& [start, length] : stretchWords_)
    views_.emplace_back(stretchText_.data() + start, length);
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
  const std::size_t firstKept = spans_[settled].firstWord;
  const std::size_t keptFrom = stretchWords_[firstKept].first + spans_[settled].firstOffset;
  keptInput_.assign(gathered.input, from_ + keptFrom);
  keptEnds_.clear();
  for (std::size_t e = firstLineEnd_; e < gathered.lineEnds.size(); ++e) {
    if (gathered.lineEnds[e] > from_ + keptFrom)
      keptEnds_.push_back(gathered.lineEnds[e] - (from_ + keptFrom));
  }
  gathered.input.resize(from_);
  gathered.lineEnds.resize(firstLineEnd_);
  submit();
  batches_.push(std::move(batch));
  FillerBatch& next = *gathering_;
  from_ = next.input.size();
  firstLineEnd_ = next.lineEnds.size();
  next.input += keptInput_;
  for (const std::size_t end : keptEnds_) next.lineEnds.push_back(from_ + end);
  countAgain_ = true;
  indent_ = 0;
}

}  // namespace gw
