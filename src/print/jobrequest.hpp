#pragma once
// The job a door asks for, in the program's own terms: the settings as
// their enums, how the text is read, the title lines, the first page
// number, the files, copies and pages. The print command fills one from its
// options (and so the CUPS filter, from the words its queue's options
// become); the printer application fills one from a text job's IPP
// attributes. Setting it up and running it is the same for all of them.
#include <optional>
#include <string>
#include <utility>

#include "core/readingchoices.hpp"
#include "core/settingstables.hpp"
#include "print/jobrun.hpp"
#include "text/conditioning.hpp"
#include "text/hyphenation.hpp"

namespace gw {

struct Program;

struct JobRequest {
  PrinterModel printer = kDefaultPrinterModel;
  ColumnFormat format = ColumnFormat::twoPica;
  bool justify = true;
  PrintQuality quality = PrintQuality::draft;
  bool pageNumbers = true;
  int startPage = 1;  // 1..99, with page numbers
  // The title lines as given, text in UTF-8 of at most 28 characters; the
  // job has a title when either is there. They print as a file's lines do.
  std::optional<std::string> title1;
  std::optional<std::string> title2;
  // What messages call the two title lines: the print command's options.
  std::pair<std::string, std::string> titleNames{"--title", "--title2"};
  TextOptions text;
  bool wrap = false;  // fill paragraphs, hyphenated in `language`
  std::string language{kDefaultLanguage};
  JobFiles files;   // the files, copies, and whether only to check
  int threads = 0;  // 0: the cores this process may use, at most 8
};

// The cores this process may run on, from 1 to `most`.
int usableCores(int most);

// Sets the job up on `p` as the menu would set it up: the settings as the
// option handlers leave them, the title and the starting page as their
// entries do. `p` must be fresh (no job run on it yet).
void setUpJobRequest(Program& p, const JobRequest& request);

// Runs the job set up on `p`: every file, every copy.
JobFilesResult runJobRequest(Program& p, const JobRequest& request, JobFilesReport& report);

// A job's title (the spooler's job name) as the two title lines hold it:
// transliterated as a file's text is, at most 28 printable ASCII characters
// each, broken at a blank. `cut`, when given, says whether some of it did
// not fit.
std::pair<std::string, std::string> fitTitle(std::string_view jobTitle, bool* cut = nullptr);

}  // namespace gw
