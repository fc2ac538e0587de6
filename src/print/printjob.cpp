#include "print/printjob.hpp"

#include "core/program.hpp"
#include "print/pagelayout.hpp"
#include "print/parallel.hpp"
#include "print/chunkreader.hpp"
#include "text/conditioning.hpp"

namespace gw {

JobEnd printFileOfJob(Program& p) {
  p.linesRead = 0;
  p.view->readingStarted(p);
  // How the file is read is settled from its first bytes.
  if (!p.conditioning->begin(p.input, *p.textOptions, p.settings.printerModel))
    return JobEnd::readFailed;
  // A file read as its writer writes gets every page into the printer's
  // file as it is printed; a file that is there whole lets pages share a
  // write.
  p.printer.holdPages(p.input.size().has_value());
  if (takesParallelRoad(p)) {
    // It prints the pages it can; the rest of the file goes the usual way.
    const ParallelRun run = printInParallel(p);
    if (run.last == PageOutcome::printerFailed) return JobEnd::printerFailed;
    if (run.last == PageOutcome::jobEnded)
      return p.lastKey.empty() ? JobEnd::completed : JobEnd::aborted;
    return continueOpenFile(p, fillChunk(p, run.pages == 0));
  }
  return continueOpenFile(p, fillChunk(p, true));
}

JobEnd continueOpenFile(Program& p, ChunkOutcome outcome) {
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
  return end;
}

JobEnd printOpenFile(Program& p) {
  JobEnd end = printFileOfJob(p);
  // A command's or spooler's job ends here whichever way the job ended; a
  // failure that only shows now (a command's exit status) still counts.
  if (p.printer.endJob() && end == JobEnd::completed) end = JobEnd::printerFailed;
  if (PrinterPort* port = p.printer.port(); port && port->waiter()) port->waiter()->jobOver();
  return end;
}

bool printsIntoItsInput(const Program& p) {
  const PrinterPort* port = p.printer.port();
  return port && sameFile(p.input.identity(), port->outputFile());
}

}  // namespace gw
