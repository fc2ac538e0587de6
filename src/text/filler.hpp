#pragma once
// Filling paragraphs into lines of a column's width. The breaks of a whole
// paragraph are chosen together, so that the blanks the justification adds
// are spread as evenly as the words allow (or, with justification off, so
// that the ragged edge is even): the sum over the widened lines' gaps of the
// square of the blanks the justification adds to each (ragged: over the
// lines, of the blanks short of the width) is made as small as it can be, a
// hyphen costing a penalty and two in a row more (among the breaks that
// leave no line very short, when there are such). Hyphens are bounded, not
// only weighed: a paragraph that would end more than one line in five with
// one is set again with a dearer hyphen, the cheapest price that keeps to
// the share. The last line of a paragraph is never widened. Text is a
// sequence of characters, one character one column.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace gw {

class Hyphenator;

struct FillOptions {
  int width = 28;
  // True: breaks chosen for lines that the justification widens; false: for
  // an even ragged right edge.
  bool justify = true;
  // Null: words are broken only after a hyphen of their own, and a word
  // longer than the column at its edge.
  const Hyphenator* hyphenator = nullptr;
  // What a hyphenated line end costs at first, in the units of a gap's
  // squared blanks added, and what a second one right after another costs
  // on top. The first price is raised for a paragraph that would exceed
  // the share below.
  double hyphenPenalty = 2;
  double hyphenRunPenalty = 3;
  // Hyphenated line ends in a row, at most.
  int longestHyphenRun = 2;
  // At most one line in this many of a paragraph ends in a hyphen (added or
  // the word's own); 0: no bound but the price.
  int linesPerHyphen = 5;
  // Threads that set paragraphs at once (1: the caller's own).
  int threads = 1;
  // A word longer than the column broken at the edge: dearer than any
  // ordinary break, so it is taken only when nothing else fits. The piece
  // before such a break fills its line to the last column.
  double cutPenalty = 10000;
};

// How a filled line ends.
enum class LineEnd : std::uint8_t {
  paragraph,  // the paragraph's last line (or a blank line between them)
  space,      // between two words
  hyphen,     // inside a word, at a hyphenation point; the hyphen is added
  dash,       // inside a word, after a hyphen of its own; nothing added
  cut,        // inside a word longer than the column; nothing added
};

struct FilledLine {
  std::u32string text;  // the indent, the words, the added hyphen
  LineEnd end = LineEnd::paragraph;
  // Every line of a paragraph but its last is widened.
  bool widen() const { return end != LineEnd::paragraph; }
};

// Breaks paragraphs. Keeps its scratch space from one paragraph to the next.
class LineBreaker {
 public:
  explicit LineBreaker(FillOptions options) : options_(options) {}
  const FillOptions& options() const { return options_; }

  // One line of the result, by where it starts and ends in the words.
  struct Span {
    std::size_t firstWord;
    std::size_t firstOffset;  // characters of firstWord on the line before
    std::size_t lastWord;
    std::size_t endOffset;  // characters of lastWord on the line
    LineEnd end;
  };
  // The lines of a paragraph of `words` (none empty, none holding a blank),
  // the first line indented by `indent` blanks. The indent is narrowed when
  // the first word would not fit beside it. The hyphen share is kept over
  // the first `bounded(lines)` lines (all, by default).
  void breakLines(std::span<const std::u32string_view> words, std::size_t indent,
                  std::vector<Span>& lines,
                  const std::function<std::size_t(std::span<const Span>)>& bounded = {});
  // The cheapest lines at one price of a hyphen, among lines not very short
  // first when `tolerant`; no bound on the share.
  void breakAt(std::span<const std::u32string_view> words, std::size_t indent, double price,
               bool tolerant, std::vector<Span>& lines);
  // How many of `lines` (of `words`) end in a hyphen: added, the word's own
  // inside it, or at its end.
  std::size_t hyphenEnds(std::span<const std::u32string_view> words,
                         std::span<const Span> lines) const;
  // True when at most one line in linesPerHyphen of `lines` ends so.
  bool withinHyphenShare(std::span<const std::u32string_view> words,
                         std::span<const Span> lines) const;
  // The indent the first line gets, as breakLines narrows it.
  std::size_t indentFor(std::span<const std::u32string_view> words, std::size_t indent) const;
  // The same lines as text, appended to `out`.
  void fill(std::span<const std::u32string_view> words, std::size_t indent,
            std::vector<FilledLine>& out);
  void spell(std::span<const std::u32string_view> words, std::size_t indent, const Span& span,
             FilledLine& line) const;

  // A place a line may end.
  struct Candidate {
    std::uint32_t word;
    std::uint32_t offset;
    std::int64_t endColumn;   // where the text before the break ends
    std::int64_t nextColumn;  // where the next line's text starts
    std::uint32_t nextWord;
    LineEnd kind;
    bool showsHyphen;  // the line ends in a hyphen, added or the text's own
  };
  // A paragraph's places, gathered once for setting it at several prices.
  struct Gathered {
    std::vector<Candidate> candidates;
    std::size_t count = 0;
  };
  void gather(std::span<const std::u32string_view> words, std::size_t indent, Gathered& out);
  void breakGathered(Gathered& gathered, double price, bool tolerant, std::vector<Span>& lines);

 private:
  void addCandidate(std::uint32_t word, std::uint32_t offset, std::int64_t endColumn,
                    std::int64_t nextColumn, std::uint32_t nextWord, LineEnd kind,
                    bool showsHyphen = false);
  void gatherCandidates(std::span<const std::u32string_view> words, std::size_t indent);
  double lineCost(std::int64_t length, std::int64_t gaps, bool last) const;
  void buildCostTable();
  // The cheapest breaks of the gathered candidates with a hyphen at
  // `penalty`, lines short by at most `tolerance` columns (the last
  // excepted), a line before a cut full when `fullCuts`, at most
  // longestHyphenRun hyphenated ends in a row when `boundRuns`; false when
  // there are none.
  bool solve(std::int64_t tolerance, double penalty, bool fullCuts, bool boundRuns);
  // solve (first among lines not very short when `tolerant`), the loose
  // forms when the strict find nothing, and the lines of the result walked
  // back.
  void solveLines(double penalty, bool tolerant, std::vector<Span>& lines);

  FillOptions options_;
  std::vector<Candidate> candidates_;  // the first candidateCount_ in use
  std::size_t candidateCount_ = 0;
  // A line's cost by the blanks it is short of and its gaps.
  std::vector<double> costTable_;
  std::size_t costStride_ = 0;
  std::vector<double> cost_;
  std::vector<std::int32_t> from_;
  std::vector<double> cheapest_;
  std::vector<std::uint8_t> cheapestRun_;
  std::vector<std::uint16_t> points_;
  std::vector<std::pair<std::size_t, LineEnd>> inner_;
  std::vector<Span> kept_;  // the best lines so far while the price is sought
};

// How many columns a line (but a paragraph's last) may be short of the
// width and still be considered at first: a third of it, at least six. Only
// when a paragraph cannot be set so (a long word after a short line) are the
// breaks chosen among all.
std::int64_t fillTolerance(int width);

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

  void addLine(std::u32string_view line) { addPiece(line, false); }
  // A piece of a line; `goesOn`: the line goes on in the next piece, and a
  // word the piece ends in goes on with it.
  void addPiece(std::u32string_view piece, bool goesOn);
  // The text has ended: the last paragraph is filled.
  void endText();
  // The next filled line, when one is ready. After endText the lines are
  // waited for: every line comes before takeLine says false.
  bool takeLine(FilledLine& line);
  // What a caller keeps of a line instead of its characters: `store` turns
  // a filled line into bytes, and is called on the thread that set the
  // line (it must be safe to call from several at once). Set before any
  // text is added; the lines are then taken by takeStored (not takeLine),
  // as bytes that stay valid until the next take.
  using Store = std::function<void(const FilledLine& line, std::string& out)>;
  void setStore(Store store) { store_ = std::move(store); }
  bool takeStored(std::string_view& bytes);
  bool lineReady();
  // True while lines are being set that have not been taken; waitReady
  // waits until the first of them are set.
  bool pending() const { return !queue_.empty(); }
  void waitReady();

  // Words, or characters, held before a stretch of the paragraph is filled.
  static constexpr std::size_t kStretchWords = 4096;
  static constexpr std::size_t kStretchCharacters = 1 << 15;
  // Characters (or blank lines) of whole paragraphs set as one batch.
  static constexpr std::size_t kBatchCharacters = 1 << 14;

  // Paragraphs set together, and the lines they make.
  struct Batch;

 private:
  // `look`: whether what is held is looked at after it.
  void addBlock(std::u32string_view piece, bool goesOn, bool look);
  void finishParagraph();
  void fillStretch();
  void collectViews();
  // How many of a stretch's lines are settled.
  std::size_t settledLines(std::span<const LineBreaker::Span> spans) const;
  // The batch gathered so far goes to be set.
  void submit();
  void work(std::size_t index);
  // The front batch's next line, once lineReady said so.
  const Batch& takeFront(std::size_t& index);
  // Waits, `lock` held, until `batch` is set.
  void waitSet(const Batch& batch, std::unique_lock<std::mutex>& lock);

  LineBreaker breaker_;
  Store store_;
  std::u32string text_;  // the paragraph's words, one after the other
  std::vector<std::pair<std::size_t, std::size_t>> words_;  // start, length in text_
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

  std::unique_ptr<Batch> gathering_;
  // In the order of the text; the lines of the first are taken.
  std::deque<std::unique_ptr<Batch>> queue_;
  std::unique_ptr<Batch> spent_;               // the batch the last line taken came from
  std::vector<std::unique_ptr<Batch>> spare_;  // done with, to be used again
  static constexpr std::size_t kSpareBatches = 4;
  std::unique_ptr<Batch> newBatch();
  std::size_t taken_ = 0;
  bool frontSet_ = false;  // the first batch is known to be set
  bool textEnded_ = false;
  // The threads and what they share.
  std::vector<std::thread> workers_;
  std::mutex mutex_;
  std::condition_variable workReady_;
  std::condition_variable batchSet_;
  std::deque<Batch*> work_;
  const Batch* waitingFor_ = nullptr;  // the batch the caller waits for
  bool stopping_ = false;
};

// True for the characters that part words: blank, tab and the other white
// space controls.
constexpr bool isWordSpace(char32_t c) {
  // Most characters are above the blank: one test for them.
  return c <= U' ' &&
         (c == U' ' || c == U'\t' || c == U'\n' || c == U'\r' || c == U'\v' || c == U'\f');
}

// Tab stops every eight columns for the indent of a line.
inline constexpr std::size_t kIndentTab = 8;

}  // namespace gw
