#pragma once
// The job engine's road over several threads, for a job nobody watches (the
// command line). The rest of the file is mapped (print/mappedinput.hpp)
// and cut into blocks; each thread free (the workers, and the main thread
// while it waits) takes the next block, counts its lines, takes the count
// at the block's start from the block before (the one step in order), and
// lays out the pages that start in the block, every line trimmed,
// justified and put in its place in the page's rows; the main thread only
// sends the pages in order through printPage, heading and page end as
// always. The pieces are the one thread road's own: the line rule
// (devices/dosline.hpp), the chunk reader's storing of a line
// (storeDosLine) and the printer stream's row layout
// (devices/rowlayout.hpp), so a slice prints as the whole would.
//
// It prints only pages it can be sure of: a full page with more input after
// it, no line too long for its column, read while the file was as long as
// it. At the first page it cannot (the last page, a line too long, a file
// cut short, a Ctrl-Z), the input is moved on to that page and the one
// thread road goes on from there, so the bytes, the messages and the state
// at the end are the one thread road's.
#include "print/pagelayout.hpp"

namespace gw {
struct Program;

// More than one thread is allowed, no key can come (only signals), the file
// is read as it stands (a DOS file: no conditioning, no --wrap), it is a
// regular file of at least jobThreads.smallestInput bytes, and the page
// geometry is one whose rows never reach the end of the printer's line.
// (printInParallel prints nothing when the file cannot be mapped, or is
// read through a read function of a test's.)
bool takesParallelRoad(const Program& p);

struct ParallelRun {
  int pages = 0;  // printed
  // nextChunk: the one thread road goes on with fillChunk(p, pages == 0);
  // otherwise how the last page printed ended the job.
  PageOutcome last = PageOutcome::nextChunk;
};

ParallelRun printInParallel(Program& p);

}  // namespace gw
