#pragma once
// gridweaver print: a print job from the command line, for scripts. The job
// is the interactive one: the same option handlers set it up, the same
// reading and page printing send it, so the bytes are the same.
#include <optional>
#include <string>
#include <vector>

#include "core/settingstables.hpp"
#include "print/jobreading.hpp"
#include "print/jobrequest.hpp"
#include "print/pagerange.hpp"
#include "text/conditioning.hpp"

namespace CLI {
class App;
}

namespace gw {

struct Program;

// What a job's hints call the options that would change what happened: the
// print command's own by default; a door of its own (the CUPS filter) gives
// the words its users type.
struct HintWords {
  // After a line that does not fit its column.
  std::string longLines = "--wrap fills paragraphs, --long-lines fold or cut prints such lines";
  // After a file read in a guessed encoding.
  std::string encoding =
      "--encoding names the file's encoding, --encoding raw sends its bytes as they are";
  // Before the range of pages asked for, when it names none of the job's.
  std::string pages = "--pages";
  ReadingWords reading;
};

struct PrintOptions {
  std::vector<std::string> files;  // in order, one job; "-" reads standard input
  std::string printer{rowOf(kDefaultPrinterModel).word};  // epson | gemini | panasonic
  int columns = 2;                                        // 2, 3 or 4
  bool condensed = false;                                 // with 2 columns: two condensed columns
  bool noJustify = false;
  std::optional<std::string> title;   // at most 28 characters of UTF-8 text,
  std::optional<std::string> title2;  // trailing blanks dropped
  bool bold = false;
  bool noPageNumbers = false;
  int startPage = 1;         // 1..99
  std::string output = "-";  // a printer destination; "-" is standard output
  bool quiet = false;
  int printerTimeout = 30;  // seconds
  std::string preview;      // OUT.pdf or OUT.png: draw the job as well
  TextOptions text;         // how the files are read
  std::string pages;        // N-M: only these pages are sent
  std::optional<PageRange> pageRange;
  int copies = 1;
  int jobs = 0;                            // threads; 0: the cores this process may use, at most 8
  bool check = false;                      // read and lay out, send nothing
  bool wrap = false;                       // fill paragraphs into the column's lines
  std::string language{kDefaultLanguage};  // hyphenation patterns for --wrap
  HintWords hints;                         // not an option: set by the door
};

// Exit statuses: 0 printed; 1 the input, the printer or the preview failed
// or a line did not fit; 2 the command was used wrongly; 141 standard output
// was closed before the job's end.
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;
// Standard output was closed by its reader (a pipe into head): the status a
// shell shows for cat or pr ended by SIGPIPE, 128 + 13, with no message.
inline constexpr int kExitBrokenPipe = 141;

CLI::App* addPrintCommand(CLI::App& app, PrintOptions& options);
int runPrintCommand(const PrintOptions& options);
// What -p takes: each printer's word, "epson", "gemini", "panasonic".
std::vector<std::string> printerWords();

// The words of a job's messages, one wording for every door. `hint`, when
// not empty, follows in parentheses.
std::string lineTooLongText(const std::string& file, long line, std::size_t length, int columnWidth,
                            const std::string& hint);
std::string longLinesText(const std::string& file, LongLines rule, long count, long firstLine,
                          int columnWidth);

// The job these options ask for: the one place where the command line's
// words become the job's settings.
JobRequest jobRequestFor(const PrintOptions& options);
// Sets the job up on `p` as the menu would for these options
// (setUpJobRequest). `p` must be fresh (no job run on it yet).
void applyPrintOptions(Program& p, const PrintOptions& options);

}  // namespace gw
