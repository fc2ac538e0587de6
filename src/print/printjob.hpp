#pragma once
// Menu option 7: the dialogs, then reading and printing page by page until
// the job ends, whichever way.
#include "text/chunkreader.hpp"

namespace gw {
struct Program;

void runPrintJob(Program& p);
// The file prompt; true when the file is open.
bool askFileName(Program& p);
// The one screen for every failure of a job, then the menu.
void showFileError(Program& p);
// A line that does not fit its column; `position` is its place in the chunk.
void showLineTooLong(Program& p, int position);

enum class JobEnd { completed, aborted, lineTooLong, readFailed, printerFailed };

// True when the printer's bytes would land in the open input file itself
// (the printer is that file, or standard output appends to it): the file
// would grow under the reader for as long as the job runs, so such a job is
// refused before a byte is sent.
bool printsIntoItsInput(const Program& p);

// The road of an open file: the reading screen, then chunk after chunk read
// and printed until the job ends. The screens that report a failure are left
// to the caller; the printer's job is finished on every way out.
JobEnd printOpenFile(Program& p);
// The same road without finishing the printer's job, for a job of several
// files: the file's first bytes settle how it is read, then chunk after
// chunk is read and printed.
JobEnd runOpenFile(Program& p);
// The chunk loop from the outcome of a fillChunk: a check of a job goes on
// past a line that does not fit.
JobEnd continueOpenFile(Program& p, ChunkOutcome outcome);

}  // namespace gw
