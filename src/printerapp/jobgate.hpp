#pragma once
// Each printer's gate for its job threads: one runs at a time (the printer
// application's replacement of libpappl's job thread holds `oneJob` while
// the library runs the job), and a printer deleted meanwhile is marked, so
// that a thread still waiting at the gate leaves without touching a job the
// deletion has freed.
//
// A job's start and its cancel are one at a time too. The library cancels
// a pending job by filing it among the ended ones at once, and a thread
// that found it pending a moment before would then print it and file it a
// second time. A thread claims its job (`claimJobStart`) only while the job
// is pending, and a cancel of a claimed job (`cancelJob`) waits until the
// library has marked it processing, where its cancel stops the printing.
#include <pappl/pappl.h>

#include <atomic>
#include <mutex>

namespace gw {

struct PrinterGate {
  std::mutex oneJob;
  std::atomic<bool> deleted{false};
};

// The gate of the printer with this id, made at its first use; gates last as
// long as the program (printers are few).
PrinterGate& printerGate(int printerId);

// True, with the job claimed, when it is still pending and its document
// is in the spool; false when it was canceled, started already, or its
// document is still coming in.
bool claimJobStart(pappl_job_t* job);
// The claiming thread is done with the job.
void releaseJobStart(pappl_job_t* job);
// Cancels the job through `libraryCancel`, never between a claim and the
// library's start of the job.
void cancelJob(pappl_job_t* job, void (*libraryCancel)(pappl_job_t*));

}  // namespace gw
