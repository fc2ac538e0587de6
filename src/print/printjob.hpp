#pragma once
// The job engine that both front ends run: an open file read and printed
// page by page until the job ends, whichever way. What a person sees of it
// goes through the Program's view.
#include "core/outcomes.hpp"

namespace gw {
struct Program;

// True when the printer's bytes would land in the open input file itself
// (the printer is that file, or standard output appends to it): the file
// would grow under the reader for as long as the job runs, so such a job is
// refused before a byte is sent.
bool printsIntoItsInput(const Program& p);

// Three names for three sizes of job. The menu's job (dialogs' runPrintJob)
// asks for the file and reports on screen, then prints it here:
//
// printOpenFile: a job of one open file, the reading screen, then chunk
// after chunk read and printed until the job ends. The screens that report
// a failure are left to the caller; the printer's job is finished on every
// way out.
JobEnd printOpenFile(Program& p);
// printFileOfJob: one open file of a job of several files or copies
// (printJobFiles, jobrun.hpp), the printer's job left open for the next:
// the file's first bytes settle how it is read, then chunk after chunk is
// read and printed.
JobEnd printFileOfJob(Program& p);
// The chunk loop from the outcome of a fillChunk: a check of a job goes on
// past a line that does not fit.
JobEnd continueOpenFile(Program& p, ChunkOutcome outcome);

}  // namespace gw
