/*
 * Runs a print job from the command line with the same Program the interactive menu drives, but
 * with its settings filled straight from the options. Parsing fills a PrintOptions, and a callback
 * checks the rules that span several options. runPrintCommand then stacks the ports, so that bytes
 * pass from the Program through an optional page filter and a watching port to the destination,
 * with the watcher copying accepted bytes to the preview. Messages come from a report object while
 * the job runs, and the way the job ended decides the exit status. The helper objects are borrowed
 * by pointer and must live until the job is over.
 */
#include "app/printcommand.hpp"

#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

#include "app/destinationoption.hpp"
#include "app/jobreading.hpp"
#include "app/stopsignals.hpp"
#include "app/textoptions.hpp"
#include "core/jobsettings.hpp"
#include "core/program.hpp"
#include "devices/clock.hpp"
#include "devices/console.hpp"
#include "devices/keyboard.hpp"
#include "devices/messages.hpp"
#include "devices/speaker.hpp"
#include "dialogs/titleentry.hpp"
#include "ports/printerports.hpp"
#include "preview/previewentries.hpp"
#include "print/jobrun.hpp"
#include "print/printjob.hpp"
#include "text/conditioning.hpp"
#include "text/wrapreader.hpp"

namespace gw {

namespace {

constexpr std::size_t kTitleLength = 28;  // the title field's cells

// A title line as the field editor would leave it: trailing blanks dropped,
// at most 28 characters, each a printable ASCII character.
CLI::Validator titleLine() {
  // Has to be attached with transform(), because check() would test the text and throw the
  // trimming away.
  return CLI::Validator(
      [](std::string& text) -> std::string {
        const std::size_t end = text.find_last_not_of(' ');
        // "AB  " has its last non-blank at 1 and is cut from 2 on; a line of blanks finds none and
        // is cut from 0, leaving it empty.
        text.erase(end == std::string::npos ? 0 : end + 1);
        if (text.size() > kTitleLength)
          return "a title line holds at most 28 characters, not " + std::to_string(text.size());
        // Unsigned, so a byte above 127 is reported by its real code: a UTF-8 "é" is refused with
        // code 195, not a negative number.
        for (unsigned char c : text) {
          if (c < 32 || c > 126)
            return "a title line holds characters of codes 32 to 126 only (found code " +
                   std::to_string(c) + ")";
        }
        return {};
      },
      "");
}

// Passes every call on to the real port and notes what the job needs to
// know afterwards: the first failure. For --preview every byte the port
// accepted is drawn as it goes.
class WatchingPort final : public PrinterPort {
 public:
  // Neither the port nor the preview is owned; both must outlive this object, and a null preview
  // means nothing is drawn.
  WatchingPort(PrinterPort& inner, PreviewSession* preview) : inner_(inner), preview_(preview) {}
  std::string_view name() const override { return inner_.name(); }
  PortStatus open() override { return note(inner_.open()); }
  PortStatus write(std::string_view bytes) override {
    // If 60 of 100 bytes are accepted, the first 60 are drawn; the other 40 are drawn when a later
    // write gets them through. The feed comes before status is moved away.
    PortStatus status = inner_.write(bytes);
    if (preview_) preview_->feed(bytes.substr(0, std::min(status.accepted, bytes.size())));
    return note(std::move(status));
  }
  PortStatus pageEnd() override { return note(inner_.pageEnd()); }
  void close() override { inner_.close(); }
  PortStatus endJob() override { return note(inner_.endJob()); }
  std::optional<FileIdentity> outputFile() const override { return inner_.outputFile(); }
  bool intoNullDevice() const override { return inner_.intoNullDevice(); }
  bool writesNeverWait() const override { return inner_.writesNeverWait(); }

  const std::optional<PortStatus>& firstFailure() const { return failure_; }

 private:
  // Keeps the first failure, since later ones are often just its consequences, and hands the
  // status back unchanged so the caller still reacts to it.
  PortStatus note(PortStatus status) {
    if (!status.ok() && !failure_) failure_ = status;
    return status;
  }
  PrinterPort& inner_;
  PreviewSession* preview_;
  std::optional<PortStatus> failure_;
};

// Where the bytes go when only the preview is wanted.
class DiscardingPort final : public PrinterPort {
 public:
  std::string_view name() const override { return "preview"; }
  PortStatus open() override { return {}; }
  // Claims every byte as accepted, so the preview behind WatchingPort gets the full stream. A
  // --check job uses this port too, without a preview.
  PortStatus write(std::string_view bytes) override { return PortStatus{bytes.size(), {}, {}}; }
};

// One line on standard error while a large input is printed: how much has
// been read and how many pages sent, at most ten times a second.
class ProgressLine final : public JobView {
 public:
  explicit ProgressLine(std::uint64_t total) : total_(total) {}
  // Wipes the line also when the function is left by a path that did not call clear().
  ~ProgressLine() override { clear(); }

  void pagePrinted(Program& p) override {
    // Counted before the time test, so a skipped redraw loses no page: pages at 0, 40 and 120 ms
    // draw at 0 and 120, and the second drawing says 3 pages.
    ++pages_;
    const auto now = std::chrono::steady_clock::now();
    if (shown_ && now - last_ < std::chrono::milliseconds(100)) return;
    last_ = now;
    shown_ = true;
    const double mib = 1024.0 * 1024.0;
    // inputPrinted, when set, is shown in place of the bytes read. The carriage return overwrites
    // the line in place, and the closing escape sequence erases what is left of a longer one.
    std::fprintf(stderr, "\rgridweaver: %.1f of %.1f MiB read, %ld page%s sent\033[K",
                 static_cast<double>(p.inputPrinted ? *p.inputPrinted : p.input.bytesRead()) / mib,
                 static_cast<double>(total_) / mib, pages_, pages_ == 1 ? "" : "s");
    std::fflush(stderr);
  }
  void clear() {
    // Without this a second call, or one before the first page, would erase a line that is not
    // ours.
    if (!shown_) return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    shown_ = false;
  }

 private:
  std::uint64_t total_;
  long pages_ = 0;
  bool shown_ = false;
  std::chrono::steady_clock::time_point last_;
};

// 1 MiB. The size must be above it, so a file of exactly 1048576 bytes gets no progress line.
constexpr std::uint64_t kProgressThreshold = 1 << 20;

// What -p and -c take: the printers' words, the formats' column counts.
std::vector<std::string> printerWords() {
  std::vector<std::string> words;
  for (const PrinterModelRow& row : kPrinterModels) words.emplace_back(row.word);
  return words;
}

// Formats can share a count, as the two kinds of two-column page do, so each count is listed once,
// in table order.
std::vector<int> columnCounts() {
  std::vector<int> counts;
  for (const ColumnFormatRow& row : kColumnFormats)
    if (std::find(counts.begin(), counts.end(), row.columns) == counts.end())
      counts.push_back(row.columns);
  return counts;
}

}  // namespace

namespace {

// How the files are read, which pages are sent and how often, or a check.
void addJobOptions(CLI::App& cmd, PrintOptions& o) {
  addTextOptions(cmd, o.text);
  // Stored as typed; checkJobOptions turns it into pageRange once the command's options have been
  // parsed.
  cmd.add_option("--pages", o.pages,
                 "Send only these pages of the job, N-M, N or N- (numbered as the job numbers "
                 "them); the others are read and laid out but not sent");
  cmd.add_option("--copies", o.copies, "Print the whole job this many times")
      ->check(CLI::Range(1, 999))
      ->capture_default_str();
  cmd.add_flag("--check", o.check,
               "Read and lay out the whole job and report what would fail, sending nothing; "
               "exit 0 when the job would print whole");
}

// Called from the command's callback, still inside the parse, so what it throws is handled there
// like any other mistyped option.
void checkJobOptions(PrintOptions& o) {
  // A pipe read to its end would have nothing left for a second "-".
  if (std::count(o.files.begin(), o.files.end(), "-") > 1)
    throw CLI::ValidationError("FILE", "standard input (-) can be named once only");
  // Without --pages, pageRange stays empty and no page filter is put in place later.
  if (!o.pages.empty()) {
    std::string error;
    o.pageRange = parsePageRange(o.pages, error);
    if (!o.pageRange) throw CLI::ValidationError("--pages", error);
  }
}

// Gives "1 page" but "0 pages" and "3 pages".
std::string counted(long n, const std::string& one, const std::string& many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The messages of a job from the command line, as they happen.
class CommandReport final : public JobFilesReport {
 public:
  // Keeps a reference, so the text options must outlive the report.
  explicit CommandReport(const TextOptions& text) : text_(text) {}
  void cannotRead(const std::string& file, const std::string& why) override {
    complain(file + ": " + why);
  }
  void lineTooLong(const std::string& file, long line, std::size_t length,
                   int columnWidth) override {
    complain(file + ":" + std::to_string(line) + ": line is " + std::to_string(length) +
             " characters; a column holds " + std::to_string(columnWidth));
  }
  void fileRead(const std::string& file, const ConditioningCounts& c,
                const TextPlan& plan) override {
    if (c.controlsDropped > 0)
      complain(file + ": " + counted(c.controlsDropped, "control character", "control characters") +
               " dropped, the first on line " + std::to_string(c.firstControlLine));
    if (c.invalidSequences > 0) {
      // Stays set for the rest of the job. Of the three notices here this is the one that makes
      // --check fail; dropped controls and characters without a printable form are only mentioned.
      undecodable = true;
      // The user's --encoding is quoted when the file was decoded by it; otherwise the message
      // speaks of UTF-8.
      const std::string encoding = plan.decoding == Decoding::named ? text_.encoding : "UTF-8";
      complain(file + ": " +
               counted(c.invalidSequences, "byte sequence that is not " + encoding,
                       "byte sequences that are not " + encoding) +
               " printed as \"?\", the first on line " + std::to_string(c.firstInvalidLine));
    }
    if (c.unknownCharacters > 0)
      complain(file + ": " + counted(c.unknownCharacters, "character", "characters") + " with no " +
               (text_.charset == PrinterCharset::cp437 ? "code page 437 or ASCII" : "ASCII") +
               " form printed as \"?\", the first on line " + std::to_string(c.firstUnknownLine));
  }
  bool undecodable = false;

 private:
  const TextOptions& text_;
};

}  // namespace

// Counts the cores this process is allowed to run on, which may be fewer than the machine has. If
// that query fails, the hardware count is used, and as that may be 0 the result is raised to 1.
// With 12 cores and a limit of 8 the answer is 8. The limit must be at least 1.
int usableCores(int most) {
  cpu_set_t set;
  CPU_ZERO(&set);
  int n = 0;
  if (::sched_getaffinity(0, sizeof set, &set) == 0) n = CPU_COUNT(&set);
  if (n < 1) n = static_cast<int>(std::thread::hardware_concurrency());
  return std::clamp(n, 1, most);
}

// Options write straight into o, which must already hold its defaults, as they are captured for
// the help text here, and must stay alive until parsing ends.
CLI::App* addPrintCommand(CLI::App& app, PrintOptions& o) {
  CLI::App* cmd = app.add_subcommand(
      "print",
      "Print a text file from the command line: the same job and the same printer bytes as the "
      "interactive program");
  cmd->add_option("FILE", o.files,
                  "The text files, printed in order as one job, each from a new page "
                  "(- reads standard input)")
      ->required();
  // As a transform, the match rewrites the word in the table's own spelling, so "EPSON" is stored
  // the way printerModelNamed will look it up later.
  cmd->add_option("-p,--printer", o.printer, "Printer model")
      ->transform(CLI::IsMember(printerWords(), CLI::ignore_case))
      ->capture_default_str();
  cmd->add_option("-c,--columns", o.columns, "Column format")
      ->check(CLI::IsMember(columnCounts()))
      ->capture_default_str();
  cmd->add_flag("--condensed", o.condensed, "With 2 columns: two condensed columns");
  cmd->add_flag("--no-justify", o.noJustify, "Right justification off");
  cmd->add_option("-t,--title", o.title,
                  "Title line 1; a title is printed when either line is given "
                  "(at most 28 characters of codes 32-126)")
      ->transform(titleLine());
  cmd->add_option("--title2", o.title2, "Title line 2")->transform(titleLine());
  cmd->add_flag("--bold", o.bold, "Bold print quality (default draft)");
  CLI::Option* noNumbers =
      cmd->add_flag("--no-page-numbers", o.noPageNumbers, "Page numbering off");
  cmd->add_option("-s,--start-page", o.startPage, "First page number")
      ->check(CLI::Range(1, 99))
      ->capture_default_str()
      ->excludes(noNumbers);
  cmd->add_option("-o,--output", o.output,
                  "Where the printer bytes go: a file (appended to), a printer device, "
                  "|COMMAND, a spooler or network printer, or - for standard output")
      ->capture_default_str()
      ->check(printerDestination());
  cmd->add_option("--printer-timeout", o.printerTimeout,
                  "Seconds a printer may take to accept bytes")
      ->check(CLI::Range(1, 3600))
      ->capture_default_str();
  cmd->add_option("--preview", o.preview, "Also draw the job into OUT.pdf or OUT.png")
      ->check(
          [](const std::string& out) -> std::string {
            // Standard output may carry the printer bytes.
            return out == "-" ? "the preview needs a file name, OUT.pdf or OUT.png" : "";
          },
          "OUT.pdf|OUT.png");
  cmd->add_flag("-q,--quiet", o.quiet, "No progress display");
  cmd->add_option(
         "-j,--jobs", o.jobs,
         "Threads to lay pages out on (default: the cores this process may use, at most "
         "8); only a regular DOS file of 1 MiB or more read without --wrap takes them, any other "
         "job runs on one")
      ->check(CLI::Range(1, 64));
  cmd->footer(
      "Exit status: 0 every page printed; 1 the input, the printer or the preview failed, or a "
      "line did\nnot fit its column; 2 wrong use; 141 standard output was closed by its reader "
      "(| head), as\nfor cat.\n");
  addJobOptions(*cmd, o);
  CLI::Option* wrap = cmd->add_flag(
      "--wrap", o.wrap,
      "Fill each paragraph into the column's lines, hyphenated where it helps; paragraphs end "
      "at a blank line or at a line that begins with blanks");
  cmd->add_option("--language", o.language,
                  "With --wrap: the hyphenation patterns (an installed hyphen-* package: "
                  "en-us, de, fr, ...)")
      ->capture_default_str()
      ->needs(wrap);
  // Runs after this command's options are parsed, which a rule across two of them needs:
  // --condensed may come before or after -c. With 3 or 4 columns no condensed format is found and
  // the choice is refused.
  cmd->callback([&o] {
    checkJobOptions(o);
    if (!columnFormatFor(o.columns, o.condensed))
      throw CLI::ValidationError("--condensed",
                                 "goes with 2 columns only, not " + std::to_string(o.columns));
  });
  return cmd;
}

void applyPrintOptions(Program& p, const PrintOptions& o) {
  // The choices straight into the settings, as the menu's presses would
  // leave them; the command line's own checks have let through only words
  // the tables know.
  const bool titled = o.title || o.title2;
  // The fallbacks matter only to a caller whose options skipped the command line's checks. The
  // "no" flags are inverted, since the settings hold what is switched on.
  setChoices(p.settings, printerModelNamed(o.printer).value_or(PrinterModel::epsonRx80),
             columnFormatFor(o.columns, o.condensed).value_or(ColumnFormat::twoPica), !o.noJustify,
             titled, o.bold ? PrintQuality::bold : PrintQuality::draft, !o.noPageNumbers);
  // Must come before the block below, or it would wipe the title just entered.
  clearTitle(p.state);

  // What the title entry leaves after "Y", and the starting page entry after
  // its number.
  if (titled) {
    // If just one of the two lines was given, the other becomes empty and the title is still
    // printed.
    p.titleInput1 = o.title.value_or("");
    p.titleInput2 = o.title2.value_or("");
    p.state.titleTab1 = titleTab(p.titleInput1);
    p.state.titleTab2 = titleTab(p.titleInput2);
    p.state.titleLine1 = p.titleInput1;
    p.state.titleLine2 = p.titleInput2;
  }
  if (p.settings.paginate) {
    p.settings.startPage = o.startPage;
    // Holds the number before the first page: --start-page 5 stores 4. runPrintCommand passes the
    // same value to the page filter.
    p.state.pageNumber = o.startPage - 1;
  }
  p.lines.lineCount = 0;
  p.printer.resetPrinterState();
  // A count given with --jobs is taken as it is, even above the 8 that limits the default.
  p.jobThreads.count = o.jobs > 0 ? o.jobs : usableCores(8);
}

int runPrintCommand(const PrintOptions& o) {
  const bool toStdout = o.output == "-";
  const bool stdoutIsTerminal = toStdout && ::isatty(STDOUT_FILENO) == 1;
  // With --preview or --check there is still something useful to do, so those go on with a port
  // that discards the bytes.
  if (stdoutIsTerminal && o.preview.empty() && !o.check) {
    complain(
        "standard output is a terminal; printer bytes would garble it.\n"
        "Name a destination with -o (a file, a printer device or |COMMAND), or redirect "
        "standard output.");
    return kExitUsage;
  }

  SteadyClock clock;
  SilentToneSink silence;
  Speaker speaker(clock, silence);
  ConsoleScreen screen(&speaker);  // nobody sees it
  // SIGINT, SIGTERM and SIGHUP stop the job after the line in flight.
  StopSignals stop;
  // The same stop object is the key source here and the waiter of the port and the input below, so
  // a signal is noticed while any of them waits. It is declared first to outlive them.
  KeyboardInput keyboard(&stop);

  // Without -o and with a terminal as standard output only the preview is
  // made; a check opens no destination at all.
  std::unique_ptr<PrinterPort> destination =
      stdoutIsTerminal || o.check ? std::make_unique<DiscardingPort>()
                                  : makePrinterPort(o.output, PortOptions{o.printerTimeout});
  // The preview is drawn as the bytes go; one that cannot be drawn at all
  // (no preview module) does not keep the pages from the printer.
  std::unique_ptr<PreviewSession> preview;
  std::string previewError;
  if (!o.preview.empty() && !o.check) {
    PreviewSettings settings;
    settings.printer = o.printer;
    settings.output = o.preview;
    preview = startPreviewThroughModule(settings, previewError);
    // The end of this function tells a failed start by a non-empty previewError, so a missing
    // reason gets a general one.
    if (!preview && previewError.empty()) previewError = "the preview could not be drawn";
  }
  // Set on the destination itself, because WatchingPort does not pass a waiter on.
  destination->setWaiter(&stop);
  WatchingPort port(*destination, preview.get());
  TextOptions textOptions = o.text;
  LineConditioner conditioning;
  auto program = std::make_unique<Program>(screen, keyboard, speaker, &port);
  Program& p = *program;
  applyPrintOptions(p, o);
  p.textOptions = &textOptions;
  p.conditioning = &conditioning;
  std::optional<PageRangePort> range;
  if (o.pageRange && !o.check) {
    // Sits in front of the watching port, so pages held back reach neither printer nor preview. It
    // must follow applyPrintOptions, which sets the page number it starts counting from.
    range.emplace(port, *o.pageRange, p.state.pageNumber);
    p.printer.setPort(&*range);
  }
  p.fileName = o.files.empty() ? std::string() : o.files.front();

  // No file of the job may be the file the bytes go to: refused before a
  // byte is written.
  if (const auto output = port.outputFile()) {
    for (const std::string& f : o.files) {
      const auto input = f == "-" ? regularFileOn(STDIN_FILENO) : regularFileAt(f);
      // Compares the identities of the files rather than the names as typed; for "-" it is the
      // file standard input was redirected from.
      if (sameFile(input, output)) {
        complain((f == "-" ? std::string("standard input") : shownName(f)) +
                 ": the input file is also the output (" + shownName(port.name()) +
                 "); nothing printed");
        return kExitFailure;
      }
    }
  }

  JobReading reading;
  if (!reading.load(o.wrap, o.language)) return kExitUsage;
  // Borrowed from reading, which must live until the job ends; null without --wrap.
  p.wrap = reading.wrap.get();

  std::unique_ptr<ProgressLine> progress;
  // The progress line follows one input, of a known size.
  if (!o.quiet && !o.check && ::isatty(STDERR_FILENO) == 1 && o.files.size() == 1) {
    struct stat st {};
    const bool known = o.files.front() == "-" ? ::fstat(STDIN_FILENO, &st) == 0
                                              : ::stat(o.files.front().c_str(), &st) == 0;
    if (known && S_ISREG(st.st_mode) &&
        static_cast<std::uint64_t>(st.st_size) > kProgressThreshold) {
      progress = std::make_unique<ProgressLine>(static_cast<std::uint64_t>(st.st_size));
      p.view = progress.get();
    }
  }

  p.input.setWaiter(&stop);
  JobFiles job;
  job.files = o.files;
  // One pass finds all a check can report; more copies would repeat the same messages.
  job.copies = o.check ? 1 : o.copies;
  job.check = o.check;
  CommandReport report(o.text);
  JobFilesResult result;
  try {
    result = runJobFiles(p, job, report);
  } catch (const TerminationRequest& t) {
    // The open page has had its end sent where the printer still took
    // bytes; the printer's job ends as after any job.
    if (progress) progress->clear();
    p.printer.closePrinter();
    p.printer.endJob();
    p.input.closeInput();
    // Follows the shell's custom: SIGINT (2) gives 130 and SIGTERM (15) gives 143. The preview is
    // not finished on this path.
    return 128 + t.signal;
  }
  // Erased first so that the messages below do not run into it.
  if (progress) progress->clear();
  p.input.closeInput();

  int status = 0;
  switch (result.end) {
    case JobEnd::completed:
      break;
    case JobEnd::lineTooLong:
    case JobEnd::readFailed:
      // Said as it happened, naming the file.
      status = kExitFailure;
      break;
    case JobEnd::printerFailed: {
      const std::string destinationName = shownName(port.name());
      // Applies to standard output alone; a broken pipe to a |COMMAND is reported as a printer
      // failure below.
      if (const auto& f = port.firstFailure(); toStdout && f && f->error == EPIPE) {
        // Whoever read standard output has had enough (| head): as cat and
        // pr do, stop without a word.
        status = kExitBrokenPipe;
        break;
      } else if (f && f->failure) {
        complain(destinationName + ": " + std::string(failureText(*f->failure)) +
                 (f->reason.empty() ? "" : " (" + f->reason + ")"));
      } else {
        // The port noted no kind of failure, so a general I/O error is named, with the printer's
        // own reason when it has one.
        complain(destinationName + ": " + std::string(failureText(PrinterFailure::printerIoError)) +
                 (p.printer.failureReason().empty() ? "" : " (" + p.printer.failureReason() + ")"));
      }
      status = kExitFailure;
      break;
    }
    case JobEnd::aborted:
      // No key can arrive without a keyboard; should the job end this way
      // all the same, it did not finish.
      complain(
          std::string(o.files.size() == 1 && o.files.front() != "-" ? o.files.front() : "the job") +
          ": the job was stopped before its end");
      status = kExitFailure;
      break;
  }
  if (o.check) {
    // A job can reach its end with bytes replaced by "?", which a check does not count as printing
    // whole.
    if (report.undecodable) status = kExitFailure;
    if (status == 0)
      std::printf("%s, numbered %d to %d: the job would print whole\n",
                  counted(result.pages, "page", "pages").c_str(), result.firstPage,
                  result.lastPage);
    else
      std::printf("the job would not print as written\n");
    // A check ends here: it set up neither a page filter nor a preview.
    return status;
  }
  // Asked only after success, as a failed job has already said why. With --pages 9-12 and a job of
  // pages 1 to 5, nothing was sent and the user is told which pages exist.
  if (status == 0 && range && range->pagesSent() == 0) {
    complain("--pages " + o.pages + ": the job has pages " + std::to_string(result.firstPage) +
             " to " + std::to_string(result.lastPage) + " only; nothing was sent");
    status = kExitFailure;
  }

  // Reached after a failed job too, so the preview still shows what the port accepted before the
  // failure.
  if (preview) {
    const PreviewResult drawn = preview->finish();
    if (!drawn.ok) {
      complain(drawn.error.empty() ? shownName(o.preview) + ": the preview could not be drawn"
                                   : drawn.error);
      status = kExitFailure;
    }
  } else if (!previewError.empty()) {
    // The preview was asked for but could not start. The pages went out all the same, yet the
    // status reports the failure.
    complain(previewError);
    status = kExitFailure;
  }
  return status;
}

}  // namespace gw
