#include "print/jobrequest.hpp"

#include <sched.h>

#include <algorithm>
#include <thread>

#include "core/jobsettings.hpp"
#include "core/program.hpp"
#include "devices/messages.hpp"
#include "text/transliterate.hpp"

namespace gw {

namespace {

constexpr std::size_t kTitleLength = 28;  // the title field's cells

// A title line as it prints, transliterated as the body is; cut to the
// title's 28 characters, with a word, should its letters take more.
std::string printedTitle(const std::string& typed, PrinterCharset charset, PrinterModel printer,
                         const std::string& name) {
  std::string printed = printedText(typed, charset, nullptr, printer);
  if (printed.size() > kTitleLength) {
    warn(name + ": " + shownName(typed) + " prints as " + std::to_string(printed.size()) +
         " characters (\"" + shownPrinted(printed, charset) + "\"); cut to the title's 28");
    printed.resize(kTitleLength);
  }
  const std::size_t end = printed.find_last_not_of(' ');
  printed.erase(end == std::string::npos ? 0 : end + 1);
  return printed;
}

std::string trimmed(std::string_view text) {
  std::size_t begin = 0, end = text.size();
  while (begin < end && text[begin] == ' ') ++begin;
  while (end > begin && text[end - 1] == ' ') --end;
  return std::string(text.substr(begin, end - begin));
}

// The longest start of `text` of at most 28 characters that ends before a
// blank, and what follows it; a text without such a blank is cut at 28.
std::pair<std::string, std::string> breakLine(const std::string& text) {
  if (text.size() <= kTitleLength) return {text, ""};
  const std::size_t blank = text.rfind(' ', kTitleLength);
  const std::size_t cut = blank == std::string::npos || blank == 0 ? kTitleLength : blank;
  return {trimmed(text.substr(0, cut)), trimmed(text.substr(cut))};
}

}  // namespace

int usableCores(int most) {
  cpu_set_t set;
  CPU_ZERO(&set);
  int n = 0;
  if (::sched_getaffinity(0, sizeof set, &set) == 0) n = CPU_COUNT(&set);
  if (n < 1) n = static_cast<int>(std::thread::hardware_concurrency());
  return std::clamp(n, 1, most);
}

void setUpJobRequest(Program& p, const JobRequest& r) {
  // The choices straight into the settings, as the menu's presses would
  // leave them.
  const bool titled = r.title1 || r.title2;
  setChoices(p.settings, r.printer, r.format, r.justify, titled, r.quality, r.pageNumbers);
  clearTitle(p.state);

  // What the title entry leaves after "Y", and the starting page entry after
  // its number.
  if (titled) {
    p.titleInput1 =
        printedTitle(r.title1.value_or(""), r.text.charset, r.printer, r.titleNames.first);
    p.titleInput2 =
        printedTitle(r.title2.value_or(""), r.text.charset, r.printer, r.titleNames.second);
    p.state.titleTab1 = titleTab(p.titleInput1);
    p.state.titleTab2 = titleTab(p.titleInput2);
    p.state.titleLine1 = p.titleInput1;
    p.state.titleLine2 = p.titleInput2;
  }
  if (p.settings.paginate) {
    p.settings.startPage = r.startPage;
    p.state.pageNumber = r.startPage - 1;
  }
  p.lines.lineCount = 0;
  p.printer.resetPrinterState();
  p.jobThreads.count = r.threads > 0 ? r.threads : usableCores(8);
}

JobFilesResult runJobRequest(Program& p, const JobRequest& r, JobFilesReport& report) {
  return printJobFiles(p, r.files, report);
}

std::pair<std::string, std::string> fitTitle(std::string_view jobTitle, bool* cut) {
  // Transliterated as the body is: "Caf\u00e9" prints as "Cafe".
  const std::string printed = printedText(jobTitle, PrinterCharset::ascii);
  std::string text;
  bool inSequence = false;  // within the trailing bytes of a UTF-8 character
  for (const unsigned char c : printed) {
    const bool trailing = c >= 0x80 && c < 0xC0;
    if (trailing && inSequence) continue;
    inSequence = c >= 0xC0;
    char out = static_cast<char>(c);
    if (c >= 0x80) out = '?';
    if (c < 32 || c == 127) out = ' ';
    if (out == ' ' && (text.empty() || text.back() == ' ')) continue;
    text += out;
  }
  text = trimmed(text);
  auto [line1, rest] = breakLine(text);
  auto [line2, beyond] = breakLine(rest);
  if (cut) *cut = !beyond.empty();
  return {line1, line2};
}

}  // namespace gw
