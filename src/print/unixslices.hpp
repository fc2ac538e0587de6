#pragma once
// The parallel road's pieces for a file read through the conditioning
// (line feeds end its lines under the unix reading; carriage returns by
// the DOS line rule, devices/dosline.hpp, otherwise): where its pages end
// under the unix reading, and a worker's reading of one page through the
// conditioning of its own.
//
// The workers lay out only the pages the one thread road would read the
// same way from their bytes alone: every line ends within the page and
// fits its column (no line folded; one cut to it is as the chunk reader
// cuts it), with no backspace overstrike; a form
// feed ends a page as it does on one thread. What the conditioning met on a page (controls dropped,
// sequences invalid, "?" put) is counted by the page and added to the
// file's counts in page order, so every message, and the first line it
// names, is the one thread road's. At the first page that is not so, the
// one thread road takes over.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/linebuffer.hpp"
#include "text/conditioning.hpp"

namespace gw {

// Counts the line feeds of a stream of bytes handed over in growing pieces,
// and says where every `linesPerPage` lines end: right after the line feed
// of the page's last line, when a byte follows it. (A carriage return
// right before a line feed ends the same line; a lone one is a line end
// the count leaves out, and the worker finds its page does not end where
// the count says: the one thread road reads it.)
class UnixLineCounter {
 public:
  // `model`: the file's conditioning; a UTF-16 or UTF-32 file's lines end
  // at a line feed's code unit, on a unit's boundary from the first byte.
  explicit UnixLineCounter(int linesPerPage, const LineConditioner* model = nullptr);

  // As dosline::LineCounter::next: scans d[at, size), true with `end` when
  // a page ends there and more input follows; d stays readable 64 bytes
  // past `size`. d[0] lies on a code unit's boundary.
  bool next(const char* d, std::size_t& at, std::size_t size, std::size_t& end);
  // The lines counted since the last page end (all of them, for a count
  // of more lines than it is given: the parallel road counts a block so,
  // one without form feeds).
  int lines() const { return lines_; }
  // Where a count stands, for one that goes on from there (the parallel
  // road's blocks): the lines since the last page end (all the page's
  // while its end is still to be told), and the line end a form feed
  // still swallows (0 none, 1 a line end, 2 a line feed after its CR).
  struct State {
    int lines = 0;
    int swallow = 0;
  };
  UnixLineCounter(int linesPerPage, const LineConditioner* model, State from);
  State state() const { return {lines_, static_cast<int>(swallow_)}; }

 private:
  // The code units, 2 or 4 bytes, that are line feeds among d[i, i + 64).
  std::uint64_t wideLineFeeds(const char* d) const;
  bool nextWide(const char* d, std::size_t& at, std::size_t size, std::size_t& end);
  // The form feed at d[i]: ends the page after a line of it, its line end
  // swallowed, as the conditioning reads it. Steps i past it.
  void formFeed(const char* d, std::size_t& i);
  enum class Swallow { none, lineEnd, lineFeed };
  Swallow swallow_ = Swallow::none;

  int wanted_;
  int lines_ = 0;
  std::size_t unit_ = 1;
  std::size_t lineFeedAt_ = 0;  // the line feed's byte in its unit
};

// A page whose rows the printer stream lays out itself, cell by cell (its
// lines hold letters of the printer's national sets: the set in force runs
// on from cell to cell along a row): the worker keeps its lines, stored as
// the chunk reader stores them, in the room of the page's rows, and the
// main thread gives them to the line buffer to be printed as the one
// thread prints a page. Each line is its length in a byte, then its bytes;
// a page of lines of at most 254 bytes, fewer than the rows' room holds
// (every column's line ends short of the printer's line).
void keepLines(char* room, const std::vector<LineSlot>& lines);
void restoreLines(const char* room, LineBuffer& to, int count);

// A worker's reading of pages, with its conditioning kept from page to
// page (and the transliterator's store of printed words with it).
class UnixPageReader {
 public:
  // The page's `lines` as the chunk reader stores them, from d[from, end),
  // read as `model` reads the file; `fileStart` when the page is the
  // file's first. False when the one thread road must read it.
  bool readPage(const LineConditioner& model, const char* d, std::size_t from, std::size_t end,
                std::vector<LineSlot>& lines, std::size_t columnWidth, bool justify,
                bool fileStart = false);
  // The last page read: the file's lines it took (a form feed's page has
  // fewer than its places) and what its reading met, its line numbers from
  // 1 at the page's first line; for LineConditioner::pageReadElsewhere.
  using Notes = LineConditioner::SliceNotes;
  const Notes& notes() const { return notes_; }

 private:
  LineConditioner conditioner_;
  Notes notes_;
};

}  // namespace gw
