#pragma once
// Two races in libpappl 1.3, mended from the printer application itself.
//
// The library reaches both functions below through its symbol table, so a
// definition in the program (papplfixes.cpp, linked into the printer
// application, never into a library) takes the library's place; each calls
// the library's own function in the end.
//
// Job threads. The library looks for a pending job without holding the
// printer, starts a thread for it, and marks the printer busy only once
// that thread runs. Two looks in between (a client's document arriving
// while the last job ends) start the same job twice, or the next job beside
// one still printing: two threads end the same job (the second closes the
// device the first writes to and files the job twice among the completed
// ones, to be freed twice), or two jobs' bytes mix on the paper. Every job
// thread begins in _papplJobProcess: the program's lets one job thread of a
// printer in at a time, and lets it run the job only while the job is still
// pending, so a second start of a job already printed, or of one cancelled
// while it waited, ends before the library touches the job or the device.
// A printer deleted at the end of the job running (its jobs freed with it)
// is marked at its gate (jobgate.hpp), and a thread waiting there leaves.
//
// Answers. The library copies a printer's and a job's attributes into an
// answer by reference (strings and collections shared, not copied). Writing
// a shared collection walks the collection's own place marker, so two
// clients answered at once can each write half of it: an answer shorter
// than its announced length leaves the client waiting for the rest until
// the connection times out, and the shared use counts of a collection go
// wrong. The program's _papplCopyAttributes copies every value.
#include <pappl/pappl.h>

namespace gw {

// Whether the library reaches the program's functions (a build that does
// not export them leaves the races in): the names of any it does not, empty
// when it reaches both.
const char* papplFixesMissing();

}  // namespace gw
