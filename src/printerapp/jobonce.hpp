#pragma once
// One run of a job's document, however many threads the server starts for
// the job.
//
// libpappl 1.3 starts a job in a thread of its own and marks the printer
// busy only once that thread runs: a second look for pending jobs in
// between (another client's document arriving, or the end of the job
// before) starts the same job a second time. Both runs would end the job
// (the second closes the device the first is writing to, and files the job
// twice among the completed ones, to be freed twice). So the first run to
// reach the printing callback prints; a second, started while the first
// has not yet ended the job, ends its thread there, before the server's own
// end of the job. A second started only after the first ended the job has
// already set the job going again; it is let through, printing nothing, so
// that the server's end of the job makes the printer idle again.
#include <pappl/pappl.h>

namespace gw {

enum class JobRun {
  first,     // print the document
  lateCopy,  // print nothing and report success
};

// Called at the start of a job thread's printing callback. Returns only for
// the run that prints and for a late copy; an early copy's thread ends in
// it. Never call it from a thread the server did not start for the job.
JobRun claimJobRun(pappl_job_t* job);

// What claimJobRun decides for a run that finds the job already begun,
// given what the job says of itself: the time it was completed (0 while it
// is not) read first, and its state read after.
enum class CopyFate { endThread, letThrough };
CopyFate fateOfCopy(time_t completedBefore, ipp_jstate_t stateAfter);

}  // namespace gw
