#pragma once
// A job of several files and copies of it, and a check of a job that sends
// nothing: the road of one open file run file after file. The files make
// one job: each starts on a new page, the page numbers run on from file to
// file, the title heads the job's first page.
#include <string>
#include <vector>

#include "print/printjob.hpp"
#include "text/conditioning.hpp"

namespace gw {
struct Program;

struct JobFiles {
  std::vector<std::string> files;  // "-" is standard input
  int copies = 1;
  // Go on past a line that does not fit and a file that cannot be read, so
  // that every one of them is reported.
  bool check = false;
};

// What the job tells as it goes. `file` is the name to show ("standard
// input" for "-"); line numbers are the file's.
class JobFilesReport {
 public:
  virtual ~JobFilesReport() = default;
  virtual void cannotRead(const std::string& file, const std::string& why) = 0;
  virtual void lineTooLong(const std::string& file, long line, std::size_t length,
                           int columnWidth) = 0;
  // After every file that was opened, with what its conditioning met.
  virtual void fileRead(const std::string&, const ConditioningCounts&, const TextPlan&) {}
  // After every file that had lines longer than their column folded or cut
  // (`rule`): how many, and the file's line number of the first.
  virtual void longLines(const std::string&, LongLines, long, long, int) {}
};

// "1 page", "2 pages".
std::string counted(long n, const std::string& one, const std::string& many);

// The warning for code page 437 asked of a printer whose upper half holds
// something else, naming what it prints there; empty when there is none.
std::string charsetWarning(PrinterCharset charset, PrinterModel printer);

// What reading a file found that the person should be told, a line each,
// naming the file as `file`: text read in a guessed encoding (`guessHint`,
// when not empty, says what can be done, in parentheses), control
// characters dropped, byte sequences not in the file's encoding and
// characters with no form in `charset` printed as "?", and the ICU module
// missing, told once a job (`icuTold` says whether it has been).
std::vector<std::string> readingNotes(const std::string& file, const ConditioningCounts& counts,
                                      const TextPlan& plan, PrinterCharset charset,
                                      const std::string& guessHint, bool& icuTold);

struct JobFilesResult {
  // The first way a file ended short of its end; completed when none did.
  JobEnd end = JobEnd::completed;
  int pages = 0;  // of one copy
  int firstPage = 0;
  int lastPage = 0;
};

// A whole job of files and copies, each file through printFileOfJob
// (printjob.hpp): every copy starts as the first did, the job state as the
// front end left it and a fresh printer; the printer's job is finished once,
// at the end. The print command, the CUPS filter and the printer
// application reach it through runJobRequest (jobrequest.hpp).
JobFilesResult printJobFiles(Program& p, const JobFiles& job, JobFilesReport& report);

// The file's line number and length of the line that did not fit, as
// fillChunk left it.
struct LinePlace {
  long line = 0;
  std::size_t length = 0;
};
LinePlace tooLongLine(const Program& p);

}  // namespace gw
