#pragma once
// The first stage of --wrap's filler, the breaker: a paragraph's words
// into lines of a column's width. The breaks of a whole paragraph are
// chosen together, so that the blanks the justification adds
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
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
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
  // A batch's paragraph is set again at a price only where the settings
  // made at other prices do not tell its lines; false: at every price
  // (the same lines, more slowly: for tests).
  bool reuseSettings = true;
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
  // A paragraph's places, gathered once for setting it at several prices:
  // `count` of them from `first` on in a pool that several paragraphs'
  // places share (0: none gathered yet).
  struct Gathered {
    std::size_t first = 0;
    std::size_t count = 0;
  };
  void gather(std::span<const std::u32string_view> words, std::size_t indent,
              std::vector<Candidate>& pool, Gathered& out);
  void breakGathered(const std::vector<Candidate>& pool, const Gathered& gathered, double price,
                     bool tolerant, std::vector<Span>& lines);

 private:
  void addCandidate(std::uint32_t word, std::uint32_t offset, std::int64_t endColumn,
                    std::int64_t nextColumn, std::uint32_t nextWord, LineEnd kind,
                    bool showsHyphen = false);
  // Room for `more` candidates past those in use.
  void roomFor(std::size_t more);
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
  // The places solve works on: candidates_, or a gathered paragraph's.
  const Candidate* solving_ = nullptr;
  // A line's cost by the blanks it is short of and its gaps.
  std::vector<double> costTable_;
  std::size_t costStride_ = 0;
  std::vector<double> cost_;
  std::vector<std::int32_t> from_;
  std::vector<double> cheapest_;
  std::vector<std::uint8_t> cheapestRun_;
  std::vector<std::int64_t> startKey_;  // a start's part of a line's cost entry
  std::vector<std::uint16_t> points_;
  std::vector<Span> kept_;  // the best lines so far while the price is sought
};

// How many columns a line (but a paragraph's last) may be short of the
// width and still be considered at first: a third of it, at least six. Only
// when a paragraph cannot be set so (a long word after a short line) are the
// breaks chosen among all.
std::int64_t fillTolerance(int width);

// What a hyphen costs a paragraph's first setting.
double startingHyphenPrice(const FillOptions& o);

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
