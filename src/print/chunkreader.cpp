#include "print/chunkreader.hpp"

#include <algorithm>
#include <optional>
#include <string_view>
#include <vector>

#include "core/program.hpp"
#include "print/justify.hpp"
#include "text/conditioning.hpp"
#include "text/wrapreader.hpp"

namespace gw {

namespace {

constexpr std::string_view kFillLine = " ";

// A line is justified straight from the input's view of it, which stays
// readable kViewSlack bytes past its end.
static_assert(kJustifySlack <= TextInputFile::kViewSlack);

bool isDroppable(const LineSlot& line) { return line.empty() || line == kFillLine; }

// Every line the reader hands over fits a slot, widened or not.
static_assert(TextInputFile::kMaxLine <= LineSlot::kLongest);
static_assert(LineSlot::kRoom >= LineSlot::kLongest + kJustifyOvershoot);

}  // namespace

void finishInput(Program& p) {
  p.state.endOfInput = true;
  LineBuffer& b = p.lines;
  while (b.lineCount >= 1 && isDroppable(b.line(b.lineCount))) --b.lineCount;
  const int chunkLines = p.settings.geometry.chunkLines;
  while (b.lineCount < chunkLines) {
    ++b.lineCount;
    b.line(b.lineCount).assign(kFillLine);
    b.marks(b.lineCount).any = false;
  }
}

void abortReading(Program& p) {
  p.state.endOfInput = false;
  p.state.titleLine1.clear();
  p.state.titleLine2.clear();
  p.input.closeInput();
  p.view->backToMenu(p);
}

namespace {

// The marks of the overstruck letters among bytes [from, from + n) of
// `text`, `marks` placed in `text`, as the letters' places among the
// piece's bytes that are not blanks.
void storeMarks(LineMarks& to, std::string_view text, const std::vector<OverstrikeMark>& marks,
                std::size_t from, std::size_t n) {
  to.any = false;
  // The places of the piece's bytes that are not blanks.
  thread_local std::vector<std::uint16_t> placeOf;
  placeOf.assign(n, 0);
  std::uint16_t place = 0;
  for (std::size_t k = 0; k < n; ++k) {
    placeOf[k] = place;
    if (text[from + k] != ' ') ++place;
  }
  for (const OverstrikeMark& m : marks) {
    for (std::size_t at = m.at; at < std::size_t{m.at} + m.length; ++at) {
      if (at < from || at >= from + n || text[at] == ' ') continue;
      const std::size_t letter = placeOf[at - from];
      if (letter >= to.bold.size()) continue;
      if (!to.any) {
        to.any = true;
        to.bold.reset();
        to.underline.reset();
      }
      if (m.kind == OverstrikeMark::bold) to.bold.set(letter);
      if (m.kind == OverstrikeMark::underline) to.underline.set(letter);
    }
  }
}

// A line read, put in its slot as it will be printed and shown. False, with
// the line kept as read, when it is too long for its column: measured as
// read, since trimming must not let a long line through.
template <bool kConditioned>
[[gnu::always_inline]] inline bool storeLine(Program& p, LineSlot& line, std::string_view raw,
                                             std::size_t columnWidth, bool justify, bool echoes,
                                             JobView* view) {
  if (raw.size() > columnWidth) {
    line.assign(raw);
    return false;
  }
  if constexpr (kConditioned) {
    p.conditioning->trim(raw);
    line.setSize(justifyInto(line.room(), raw, justify, static_cast<int>(columnWidth)));
    const std::vector<OverstrikeMark>& marks = p.conditioning->lineMarks();
    if (!marks.empty()) storeMarks(p.lines.marks(p.lines.lineCount), raw, marks, 0, raw.size());
  } else {
    storeDosLine(line, raw, justify, static_cast<int>(columnWidth));
  }
  if (echoes) view->lineRead(p, line);
  return true;
}

// The next piece of a line that goes on past what the reader handed over.
template <bool kConditioned>
bool readMore(Program& p, std::string_view& raw, bool& goesOn) {
  if constexpr (kConditioned) {
    // Within a line: no form feed's padding is owed now.
    if (!p.conditioning->readLine(raw, 1, 1)) return false;
    goesOn = p.conditioning->lineGoesOn();
  } else {
    if (!p.input.readLineView(raw, p.spareLine)) return false;
    goesOn = p.input.lineGoesOn();
  }
  return true;
}

// Stores the next piece of a long line held for folding or cutting: the
// column's width of it, or the rest. A piece is stored as it stands, with
// nothing trimmed or widened: joined again, the pieces give the line back.
// False on a read failure.
template <bool kConditioned>
bool storeLongPiece(Program& p, LineSlot& line, std::size_t columnWidth) {
  LineConditioner::LongLine& held = p.conditioning->longLine;
  std::string_view raw;
  while (held.rest.size() < columnWidth && held.goesOn) {
    if (!readMore<kConditioned>(p, raw, held.goesOn)) return false;
    if constexpr (kConditioned) {
      for (OverstrikeMark m : p.conditioning->lineMarks()) {
        m.at = static_cast<std::uint16_t>(m.at + held.rest.size());
        held.marks.push_back(m);
      }
    }
    held.rest.append(raw);
  }
  const std::size_t n = std::min(columnWidth, held.rest.size());
  line.assign(std::string_view(held.rest).substr(0, n));
  if constexpr (kConditioned) {
    if (!held.marks.empty())
      storeMarks(p.lines.marks(p.lines.lineCount), held.rest, held.marks, 0, n);
  }
  if (p.conditioning->longLines() == LongLines::cut) {
    while (held.goesOn)
      if (!readMore<kConditioned>(p, raw, held.goesOn)) return false;
    held.rest.clear();
    held.marks.clear();
  } else {
    held.rest.erase(0, n);
    if (!held.marks.empty()) {
      std::erase_if(held.marks, [n](const OverstrikeMark& m) { return m.at < n; });
      for (OverstrikeMark& m : held.marks) m.at = static_cast<std::uint16_t>(m.at - n);
    }
  }
  return true;
}

// A line longer than its column, just read, to be folded or cut: held,
// counted, and its first piece stored.
template <bool kConditioned>
bool holdLongLine(Program& p, LineSlot& line, std::string_view raw, std::size_t columnWidth) {
  LineConditioner::LongLine& held = p.conditioning->longLine;
  if (held.count++ == 0) held.firstLine = kConditioned ? p.conditioning->lineNumber() : p.linesRead;
  held.rest.assign(raw);
  held.marks.clear();
  if constexpr (kConditioned) held.marks = p.conditioning->lineMarks();
  held.goesOn = kConditioned ? p.conditioning->lineGoesOn() : p.input.lineGoesOn();
  return storeLongPiece<kConditioned>(p, line, columnWidth);
}

// Loop polls known to find nothing: `left` of the `granted` are still to be
// spent, one a line. The ones spent are counted off the keyboard in one go
// when the count is given up, and however the loop ends.
struct QuietPolls {
  KeyboardInput& keyboard;
  int granted = 0;
  int left = 0;
  ~QuietPolls() { settle(); }
  void renew() { granted = left = keyboard.quietLoopPolls(); }
  void settle() {
    if (granted != left) keyboard.skipLoopPolls(granted - left);
    granted = left = 0;
  }
};

// The reading loop, made twice: straight from the input file for a DOS
// file, through the conditioning for a modern one. A DOS file's loop has
// nothing of the conditioning in it.
//
// After a line read in full, a DOS file's next lines take a short way round
// while each lies whole in the buffer and the key poll before it could not
// find a key: the poll is one of the quiet ones, and the wait and the end
// test cannot fail with a line at hand. Each does what the loop's steps do.
template <bool kConditioned>
ChunkOutcome readChunk(Program& p, bool startWithKeyCheck) {
  LineBuffer& b = p.lines;
  const PageGeometry& g = p.settings.geometry;
  // Every format fits the buffer (core/settingstables.hpp checks it).
  const std::size_t columnWidth = static_cast<std::size_t>(g.columnWidth);
  const int chunkLines = g.chunkLines;
  bool checkKey = startWithKeyCheck;
  JobView* const view = p.view;
  const bool echoes = view->echoesLines();
  const bool justify = p.settings.rightJustify;
  WrapReader* const wrap = p.wrap;
  if (wrap && startWithKeyCheck)
    wrap->startJob(g.columnWidth, justify, p.jobThreads.count, &storeFilledLine);
  // Whether a line too long for its column is folded or cut rather than
  // ending the job.
  const bool keepsLongLines = p.conditioning->longLines() != LongLines::stop;
  QuietPolls quiet{p.keyboard};
  for (;;) {
    std::string_view raw;
    if constexpr (!kConditioned) {
      // The short way round: the steps that cannot fail left out.
      if (quiet.left > 0 && b.lineCount < chunkLines && p.input.takeCommonLine(raw)) [[likely]] {
        --quiet.left;
        ++b.lineCount;
        ++p.linesRead;
        LineSlot& line = b.line(b.lineCount);
        if (raw.size() > columnWidth && keepsLongLines) {
          // Its other pieces come the long way.
          if (!holdLongLine<false>(p, line, raw, columnWidth)) return ChunkOutcome::readFailed;
          if (echoes) view->lineRead(p, line);
          quiet.settle();
          continue;
        }
        if (!storeLine<false>(p, line, raw, columnWidth, justify, echoes, view))
          return ChunkOutcome::lineTooLong;
        continue;
      }
    }
    // The long way round, every step taken.
    quiet.settle();
    if (checkKey) {
      if (!p.keyboard.loopPollFindsNothing()) {
        p.lastKey = p.keyboard.pollKey();
        abortReading(p);
        return ChunkOutcome::aborted;
      }
      if (!p.lastKey.empty()) p.lastKey.clear();
    }
    checkKey = true;

    // The rest of a folded line comes before the file's next line.
    LineConditioner::LongLine& held = p.conditioning->longLine;
    const bool folding = !held.rest.empty() || held.goesOn;
    if (!folding) {
      // A FIFO's writer may be slow: a key pressed meanwhile is seen by
      // the key check, not after the next line arrives.
      const bool waits = !kConditioned || !p.conditioning->holdsBytes();
      if (waits && !p.input.waitForInput()) continue;
      std::optional<bool> atEnd;
      if (wrap) {
        atEnd = kConditioned ? wrap->atEnd(*p.conditioning) : wrap->atEnd(p.input, p.spareLine);
      } else {
        atEnd = kConditioned ? p.conditioning->atEnd() : p.input.atEnd();
      }
      if (!atEnd) return ChunkOutcome::readFailed;
      if (*atEnd) {
        finishInput(p);
        return ChunkOutcome::inputEnded;
      }
    }
    if (b.lineCount >= chunkLines) return ChunkOutcome::chunkFull;

    ++b.lineCount;
    LineSlot& line = b.line(b.lineCount);
    // Marks are kept for a conditioned text's lines only; --wrap's filled
    // lines have none.
    if constexpr (kConditioned) b.marks(b.lineCount).any = false;
    if (folding) {
      if (!storeLongPiece<kConditioned>(p, line, columnWidth)) return ChunkOutcome::readFailed;
      if (echoes) view->lineRead(p, line);
      continue;
    }
    if (wrap) {
      // A filled line fits the column and is conditioned already.
      wrap->takeLine(line);
      if (echoes) view->lineRead(p, line);
      continue;
    }
    // The line is conditioned straight from the reader's buffer into the
    // line buffer: one copy, none read back while it is still being written.
    const bool read = kConditioned ? p.conditioning->readLine(raw, b.lineCount, chunkLines)
                                   : p.input.readLineView(raw, p.spareLine);
    if (!read) return ChunkOutcome::readFailed;
    ++p.linesRead;
    if (raw.size() > columnWidth && keepsLongLines) {
      if (!holdLongLine<kConditioned>(p, line, raw, columnWidth)) return ChunkOutcome::readFailed;
      if (echoes) view->lineRead(p, line);
      continue;
    }
    if (!storeLine<kConditioned>(p, line, raw, columnWidth, justify, echoes, view))
      return ChunkOutcome::lineTooLong;
    // The polls after it that cannot find a key, for the lines at hand.
    if (!kConditioned && !wrap) quiet.renew();
  }
}

}  // namespace

ChunkOutcome fillChunk(Program& p, bool startWithKeyCheck) {
  return p.conditioning && p.conditioning->active() ? readChunk<true>(p, startWithKeyCheck)
                                                    : readChunk<false>(p, startWithKeyCheck);
}

}  // namespace gw
