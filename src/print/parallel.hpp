#pragma once
// The job engine's road over several threads, for a job nobody watches (the
// command line). A reading thread reads the file into batches and finds
// where their pages end; worker threads (or, with two threads in all, the
// reading thread itself) lay out the batches, every line
// trimmed, justified and put in its place in the page's rows; the main
// thread only sends the pages in order through printPage, heading and page
// end as always, and gives each batch back to be filled again. The pieces
// are the one thread road's own: the line rule (devices/dosline.hpp), the
// chunk reader's storing of a line (storeDosLine) and the printer stream's
// row layout (devices/rowlayout.hpp), so a slice prints as the whole would.
//
// It prints only pages it can be sure of: a full page with more input after
// it and no line too long for its column. At the first page it cannot (the
// last page, a line too long, a read error, a page too large for a batch),
// it puts every byte it has not printed back into the input and the one
// thread road goes on from that page, so the bytes, the messages and the
// state at the end are the one thread road's.
#include "print/pagelayout.hpp"

namespace gw {
struct Program;

// More than one thread is allowed, no key can come (only signals), the file
// is read as it stands (a DOS file: no conditioning, no --wrap), it is a
// regular file of at least jobThreads.smallestInput bytes, and the page
// geometry is one whose rows never reach the end of the printer's line.
bool takesParallelRoad(const Program& p);

struct ParallelRun {
  int pages = 0;  // printed
  // nextChunk: the one thread road goes on with fillChunk(p, pages == 0);
  // otherwise how the last page printed ended the job.
  PageOutcome last = PageOutcome::nextChunk;
};

ParallelRun printInParallel(Program& p);

}  // namespace gw
