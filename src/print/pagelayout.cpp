#include "print/pagelayout.hpp"

#include <algorithm>
#include <string_view>

#include "core/program.hpp"
#include "print/nationaltext.hpp"
#include "print/pageheading.hpp"
#include "print/printitems.hpp"

namespace gw {

namespace {

// The form feed and the printer reset that end every page, as three items.
SendResult sendPageEnd(PrinterStream& s) {
  return Items(s).text("\f").text("\x1b").text("@").result();
}

// The program is asked to end while a page is open: the page ends as a key
// would end it, right after the line in flight, unless the printer has
// stopped taking bytes (then the wait for it was given up and what it took
// stays as it is).
void endPageForTermination(PrinterStream& s) {
  try {
    if (!s.lastFailure()) (void)sendPageEnd(s);
    (void)s.closePrinter();
  } catch (const TerminationRequest&) {
    (void)s.closePrinter();  // failed by now: sends nothing
  }
}

PageOutcome printerFailed(Program& p) {
  // The stream drops whatever it still held; the next job opens it afresh.
  p.printer.closePrinter();
  return PageOutcome::printerFailed;
}

// A key pressed while the page is sent stops it: the page is ended as an
// aborted one and the key is kept for the menu.
[[gnu::noinline]] void stopThePage(Program& p) {
  p.lastKey = p.keyboard.pollKey();
  abortPrinting(p);
}

inline bool keyStopsThePage(Program& p) {
  if (p.keyboard.loopPollFindsNothing()) {
    if (!p.lastKey.empty()) p.lastKey.clear();
    return false;
  }
  stopThePage(p);
  return true;
}

// The rows of the page in newspaper order. False when a key abandoned the
// job (abortPrinting has run); a printer failure comes back in `failure`.
bool sendRows(Program& p, SendResult& failure) {
  PrinterStream& s = p.printer;
  const int columns = p.settings.geometry.columnCount;
  const int rows = p.rowsPerColumn;
  const int margin = p.settings.geometry.leftMargin;
  const bool national = rowsUseNationalSets(p);
  // Other text goes as it is, in the set the printer starts in.
  if (!national && (failure = s.settleNationalSet())) return true;
  if (national || rowsNeedMarkedCells(p)) {
    // Each cell a tab move and its line (as national text) with its print
    // modes: the set in force runs on from cell to cell along the row.
    for (int r = 1; r <= rows; ++r) {
      for (int c = 0; c < columns; ++c) {
        const int n = rows * c + r;
        failure = sendMarkedCell(p, p.columnPitch * c + margin, p.lines.line(n).view(),
                                 p.lines.marks(n), national);
        if (failure) return true;
        if (keyStopsThePage(p)) return false;
      }
    }
    return true;
  }
  // Where every line goes to the printer as it is made, a line's write may
  // wait, and a key pressed meanwhile is seen by the poll right after it:
  // the lines after the one in flight are not sent.
  const bool rowsWhole = !s.handsOnEveryItem();
  // The page's lines lie in order in the buffer, from line 1.
  const LineSlot* const first = &p.lines.line(1);
  const int pitch = p.columnPitch;
  // Captured by value: the rows' bytes written between two cells could
  // otherwise be the values, read again for every cell.
  auto cellAt = [first, rows, pitch, margin](int r, int c) {
    const LineSlot& line = first[rows * c + r];
    return PrinterStream::Cell{pitch * c + margin, line.data(), line.size()};
  };
  for (int r = 0; r < rows;) {
    // Rows whose polls after each line cannot find a key go whole, as many
    // at once as the polls allow (a page, for the print command), the
    // polls counted off at once.
    const int quiet = rowsWhole ? p.keyboard.quietLoopPolls() : 0;
    if (quiet >= columns) {
      const int batch = std::min(rows - r, quiet / columns);
      int sent = 0;
      failure = s.sendRowsPadded(
          batch, columns, [cellAt, r](int b, int c) { return cellAt(r + b, c); }, sent);
      p.keyboard.skipLoopPolls(sent);
      if (failure) return true;
      if (!p.lastKey.empty()) p.lastKey.clear();
      r += batch;
      continue;
    }
    for (int c = 0; c < columns; ++c) {
      const PrinterStream::Cell cell = cellAt(r, c);
      failure = s.sendCellPadded(cell.column, cell.text, cell.length);
      if (failure) return true;
      if (keyStopsThePage(p)) return false;
    }
    ++r;
  }
  return true;
}

// The rows laid out beforehand (the parallel road): sent whole, then the
// keyboard is polled once.
bool sendLaidOutRows(Program& p, const LaidOutRows& rows, SendResult& failure) {
  if ((failure = p.printer.settleNationalSet())) return true;
  if ((failure = p.printer.sendLaidOutRows(rows.bytes, rows.lineEnds, rows.lineEndCount)))
    return true;
  return !keyStopsThePage(p);
}

}  // namespace

void abortPrinting(Program& p) {
  p.state.endOfInput = false;
  p.state.titleLine1.clear();
  p.state.titleLine2.clear();
  if (p.inputHeldByRoad) {
    p.closeInputAfterRoad = true;
  } else {
    p.input.closeInput();
  }
  // Right after the last line sent: no line end, no page-number line. The
  // printer has a stop's grace to take it; one that takes nothing is given
  // up.
  PrinterPort* port = p.printer.port();
  IoWaiter* waiter = port ? port->waiter() : nullptr;
  if (waiter) waiter->keyStopsTheJob();
  const bool endSent = !sendPageEnd(p.printer);
  const bool taken = !p.printer.closePrinter() && endSent;
  // Once the page's end is taken the stop is honoured: a command still at
  // work on what it was sent (a slow lpr handing it on) is waited for as at
  // any job's end, where a key gives it up, rather than ended after the
  // grace and the pages it holds lost.
  if (taken && waiter) waiter->jobOver();
  p.view->backToMenu(p);
}

namespace {

PageOutcome printPageBody(Program& p, const LaidOutRows* laidOut) {
  const PageGeometry& g = p.settings.geometry;
  p.printer.useNationalSets(titlesUseNationalSets(p) ? &nationalSwitching(p.settings.printerModel)
                                                     : nullptr);
  if (beginPage(p)) return printerFailed(p);

  // A chunk never holds more than its format's columns of rows, and every
  // format fits the buffer (core/settingstables.hpp checks it).
  p.rowsPerColumn = g.columnCount > 0 ? p.lines.lineCount / g.columnCount : 0;

  SendResult failure;
  if (!(laidOut ? sendLaidOutRows(p, *laidOut, failure) : sendRows(p, failure))) {
    // A key stopped the job. The closing bytes of the abandoned page can
    // still meet a printer failure, which the job reports.
    return p.printer.lastFailure() ? PageOutcome::printerFailed : PageOutcome::jobEnded;
  }
  if (failure) return printerFailed(p);

  PrinterStream& s = p.printer;
  if (p.settings.paginate) {
    failure = Items(s)
                  .tab(g.lineWidth / 2 - 4)
                  .text("PAGE ")
                  .number(p.state.pageNumber)
                  .lineEnd()
                  .result();
    if (failure) return printerFailed(p);
  }
  if (sendPageEnd(s)) return printerFailed(p);
  if (s.closePrinter()) return PageOutcome::printerFailed;

  p.lines.lineCount = 0;
  p.view->pagePrinted(p);

  if (!p.state.endOfInput) return PageOutcome::nextChunk;
  p.input.closeInput();
  p.view->backToMenu(p);
  return PageOutcome::jobEnded;
}

}  // namespace

PageOutcome printPage(Program& p, const LaidOutRows* laidOut) {
  try {
    return printPageBody(p, laidOut);
  } catch (const TerminationRequest&) {
    if (p.printer.isOpen()) endPageForTermination(p.printer);
    throw;
  }
}

}  // namespace gw
