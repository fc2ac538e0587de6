#pragma once
// --wrap's filler: the text's lines in, filled lines out, in three stages.
// The paragraph stream (here) finds the paragraphs of the lines as they
// come and gathers them into batches; the batches are set on threads
// (text/fillerbatches.hpp), each paragraph by the breaker
// (text/linebreaker.hpp).
#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "text/fillerbatches.hpp"
#include "text/linebreaker.hpp"

namespace gw {

// Turns the lines of a text into filled lines: a blank line ends a
// paragraph and is kept; a line that begins with blanks starts one and
// lends it its indent; the other lines' words join the paragraph they
// follow. Paragraphs are set a batch at a time (some thousands of
// characters), the hyphen share kept over each batch with one price of a
// hyphen for all its paragraphs, so that a short paragraph may take a
// hyphen that a long one spares. With `threads` above one the batches are
// set on threads of their own, and the lines come out the same. A
// paragraph of very many words or characters is filled a stretch at a time,
// so memory does not grow with it: a run without blanks as long as the
// whole text is cut at the column's edge as it comes.
class ParagraphFiller {
 public:
  explicit ParagraphFiller(FillOptions options);
  ~ParagraphFiller();
  ParagraphFiller(const ParagraphFiller&) = delete;
  ParagraphFiller& operator=(const ParagraphFiller&) = delete;
  const FillOptions& options() const { return breaker_.options(); }

  // A line as bytes, one a character, as decodeColumns reads them (the
  // reader's), or as those characters.
  void addLine(std::string_view line) { addPiece(line, false); }
  void addLine(std::u32string_view line) { addPiece(line, false); }
  // A piece of a line; `goesOn`: the line goes on in the next piece, and a
  // word the piece ends in goes on with it.
  void addPiece(std::string_view piece, bool goesOn);
  // Characters each of which decodeColumns makes of a byte.
  void addPiece(std::u32string_view piece, bool goesOn);
  // The text has ended: the last paragraph is filled.
  void endText();
  // The next filled line, when one is ready. After endText the lines are
  // waited for: every line comes before takeLine says false.
  bool takeLine(FilledLine& line);
  // What a caller keeps of a line instead of its characters (a LineStore).
  // Set before any text is added; the lines are then taken by takeStored
  // (not takeLine), as bytes that stay valid until the next take.
  using Store = LineStore;
  void setStore(Store store) { store_ = std::move(store); }
  bool takeStored(std::string_view& bytes);
  bool lineReady() { return batches_.lineReady(); }
  // True while lines are being set that have not been taken; waitReady
  // waits until the first of them are set.
  bool pending() const { return batches_.pending(); }
  void waitReady();

  // Words, or characters, held before a stretch of the paragraph is filled.
  static constexpr std::size_t kStretchWords = 4096;
  static constexpr std::size_t kStretchCharacters = 1 << 15;
  // Characters (or blank lines) of whole paragraphs set as one batch.
  static constexpr std::size_t kBatchCharacters = FillerBatch::kCharacters;

 private:
  // `look`: whether what is held is looked at after it.
  void addBlock(std::string_view piece, bool goesOn, bool look);
  void finishParagraph();
  // The paragraph in hand: its characters so far, and (counted only once
  // they are enough to hold a stretch's words) its words.
  std::size_t paragraphCharacters() const { return gathering_->input.size() - from_; }
  std::size_t paragraphWords();
  void fillStretch();
  // How many of a stretch's lines are settled.
  std::size_t settledLines(std::span<const LineBreaker::Span> spans) const;
  // The batch gathered so far goes to be set.
  void submit();

  LineBreaker breaker_;
  Store store_;
  // The paragraph in hand is gathered straight into the batch, after the
  // whole paragraphs before it: its bytes from from_ in the batch's input,
  // the ends of its lines from firstLineEnd_ in the batch's line ends.
  std::size_t from_ = 0;
  std::size_t firstLineEnd_ = 0;
  // Its words counted up to `counted_` in the batch's input (the line ends
  // up to countedEnds_), the last perhaps going on; none yet when
  // countAgain_.
  bool countAgain_ = true;
  std::size_t counted_ = 0;
  std::size_t countedEnds_ = 0;
  std::size_t countedWords_ = 0;
  bool countedInWord_ = false;
  // A stretch's characters and words, and what it leaves of the paragraph.
  std::u32string stretchText_;
  std::vector<std::pair<std::size_t, std::size_t>> stretchWords_;
  std::string keptInput_;
  std::vector<std::size_t> keptEnds_;
  std::string encoded_;  // a piece given as characters, as bytes
  std::vector<std::u32string_view> views_;
  std::vector<LineBreaker::Span> spans_;
  std::size_t indent_ = 0;
  // The line in hand goes on in the next piece; only blanks of it so far
  // (their width so far); the last word held goes on in the next piece.
  bool lineOpen_ = false;
  bool leading_ = true;
  std::size_t lineIndent_ = 0;
  bool wordOpen_ = false;
  std::size_t lineOffset_ = 0;  // characters of the line in hand so far

  // The batches being set, and the one being gathered. (Declared after
  // store_, which the queue reads.)
  BatchQueue batches_;
  std::unique_ptr<FillerBatch> gathering_;
};

}  // namespace gw
