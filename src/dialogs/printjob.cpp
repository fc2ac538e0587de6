#include "dialogs/printjob.hpp"

#include "print/pagelayout.hpp"
#include "shell/program.hpp"
#include "text/chunkreader.hpp"

namespace gw {

JobEnd printOpenFile(Program& p) {
  p.linesRead = 0;
  drawReadingScreen(p);
  ChunkOutcome outcome = fillChunk(p, true);
  JobEnd end = JobEnd::completed;
  for (;;) {
    if (outcome == ChunkOutcome::chunkFull || outcome == ChunkOutcome::inputEnded) {
      const PageOutcome page = printPage(p);
      if (page == PageOutcome::nextChunk) {
        outcome = fillChunk(p, false);
        continue;
      }
      // A key while printing ends the job like its last page does; the menu
      // is drawn again either way.
      end = page == PageOutcome::printerFailed ? JobEnd::printerFailed
            : p.lastKey.empty()                ? JobEnd::completed
                                               : JobEnd::aborted;
    } else if (outcome == ChunkOutcome::aborted) {
      end = JobEnd::aborted;
    } else if (outcome == ChunkOutcome::lineTooLong) {
      end = JobEnd::lineTooLong;
    } else {
      end = JobEnd::readFailed;
    }
    break;
  }
  // A command's or spooler's job ends here whichever way the job ended; a
  // failure that only shows now (a command's exit status) still counts.
  if (p.printer.endJob() && end == JobEnd::completed) end = JobEnd::printerFailed;
  return end;
}

// The dialogs arrive with the field editor.
void runPrintJob(Program&) {}

}  // namespace gw
