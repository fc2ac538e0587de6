#pragma once
// The CUPS filter's side of a job: a queue's settings (the defaults in its
// PPD, the options of the job) turned into the words of a `gridweaver print`
// command line. The filter then runs the print command itself on those
// words, so a job through CUPS and the same command give the same bytes.
//
// Every setting a queue offers is one row of one table, with the print
// command's words for each of its values; the PPDs in dist/ppd offer the
// same names and values, and a test holds the two together.
#include <functional>
#include <istream>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commands/printcommand.hpp"
#include "devices/messages.hpp"
#include "print/jobrequest.hpp"

namespace gw::cupsfilter {

// One value of a setting and what it adds to the print command. A word
// "%title" stands for the job's title as title options (--title, --title2);
// "%value" for the value itself.
struct FilterChoice {
  std::string_view value;
  std::vector<std::string_view> words;
};

struct FilterOption {
  std::string_view name;          // the PPD's keyword, as `lp -o NAME=VALUE` gives it
  std::string_view defaultValue;  // when neither the PPD nor the job names one
  std::vector<FilterChoice> choices;
  // A whole number from `low` to `high` instead of fixed choices, added as
  // `flag N` unless it is the default.
  std::string_view flag;
  int low = 0;
  int high = 0;
};

// The table, in the order the words are given to the print command.
const std::vector<FilterOption>& filterOptions();

// `NAME=VALUE` pairs as CUPS hands a filter its options (argv[5]): blanks
// between options, quotes and backslashes inside values, a bare NAME as
// NAME=true and a bare noNAME as NAME=false.
std::vector<std::pair<std::string, std::string>> parseCupsOptions(std::string_view text);

// A queue's PPD: its `*DefaultNAME: VALUE` lines, and the printer family
// (`*GridweaverPrinter: "epson"`) as the default of the setting Printer.
// A PPD is read with bounds: a line longer than kPpdLine bytes or a file of
// more than kPpdSize bytes is no PPD (PPD=/dev/zero); then the result is
// empty and `refused`, when given, says why.
inline constexpr std::size_t kPpdLine = 8 * 1024;
inline constexpr std::size_t kPpdSize = 8 * 1024 * 1024;
std::map<std::string, std::string> ppdDefaults(std::istream& ppd, std::string* refused = nullptr);

// Text for one line of the filter's standard error, which CUPS reads line by
// line as messages ("ERROR: ...", "PPD: ..."): every control byte (a line end
// above all) and the backslash written as a C escape, so that a job's title
// or an option's value can never start a line of its own.
std::string logText(std::string_view text);

// The job's title as the two title lines hold it (print/jobrequest.hpp).
using gw::fitTitle;

// What a job's hints say through CUPS: the queue's options as `lp -o`
// takes them (-o Wrap=True, -o LongLines=Fold), not the print command's.
HintWords queueHints();

// A message of the print job as the filter's print job writes it for the
// filter to pass on: each of its lines "ERROR: ", "WARNING: " or "INFO: "
// and the text (passed through safeText), ended by a line end.
std::string levelledLines(MessageLevel level, std::string_view text);

// The filter's side: a line the print job wrote, as CUPS is to read it.
// The level is kept (a line without one, from a library say, is an error);
// the input's name (a spool file, or standard input) becomes the job's
// title; control bytes are escaped (logText). A warning said already in an
// earlier copy of the job is not said again: empty then.
class MessageRelay {
 public:
  MessageRelay(std::string file, std::string title)
      : file_(std::move(file)), title_(std::move(title)) {}
  std::string line(std::string_view printLine);

 private:
  std::string file_;
  std::string title_;
  std::set<std::string> warned_;
};

struct PrintWords {
  std::vector<std::string> words;     // for `gridweaver print`, before the file
  std::vector<std::string> warnings;  // a value no setting has, a setting not built yet
};

// The print command's words for a job: each setting of the table takes the
// job's value, else the PPD's default, else its own. Names and values are
// matched without regard to case; names the table lacks (CUPS's own job
// attributes) are passed over. `known(flag)` says whether the print command
// takes an option.
PrintWords printWords(const std::map<std::string, std::string>& defaults,
                      const std::vector<std::pair<std::string, std::string>>& jobOptions,
                      std::string_view jobTitle,
                      const std::function<bool(std::string_view flag)>& known);

}  // namespace gw::cupsfilter
