#include "commands/printcommand.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <memory>
#include <variant>

#include "commands/destinationoption.hpp"
#include "commands/printguards.hpp"
#include "commands/stopsignals.hpp"
#include "commands/textoptions.hpp"
#include "core/jobsettings.hpp"
#include "core/program.hpp"
#include "devices/keyboard.hpp"
#include "devices/messages.hpp"
#include "ports/printerports.hpp"
#include "ports/watchedport.hpp"
#include "preview/previewentries.hpp"
#include "print/jobreading.hpp"
#include "print/jobrun.hpp"
#include "print/printjob.hpp"
#include "text/conditioning.hpp"
#include "text/wrapreader.hpp"

namespace gw {

namespace {

constexpr std::size_t kTitleLength = 28;  // the title field's cells

// A title line as typed: trailing blanks dropped, at most 28 characters of
// text in UTF-8, none a control character. It prints as a line of a file
// does (applyPrintOptions).
CLI::Validator titleLine() {
  return CLI::Validator(
      [](std::string& text) -> std::string {
        const std::size_t end = text.find_last_not_of(' ');
        text.erase(end == std::string::npos ? 0 : end + 1);
        std::size_t characters = 0;
        for (std::size_t i = 0; i < text.size(); ++characters) {
          const auto c = static_cast<unsigned char>(text[i]);
          if (c < 32 || c == 127)
            return "a title line holds no control characters (found code " + std::to_string(c) +
                   ")";
          const std::size_t length = c < 0x80   ? 1
                                     : c < 0xC2 ? 0
                                     : c < 0xE0 ? 2
                                     : c < 0xF0 ? 3
                                     : c < 0xF5 ? 4
                                                : 0;
          bool valid = length > 0 && i + length <= text.size();
          for (std::size_t k = 1; valid && k < length; ++k)
            valid = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
          if (!valid)
            return "a title line is text in UTF-8 (found the byte " + std::to_string(c) + ")";
          i += length;
        }
        if (characters > kTitleLength)
          return "a title line holds at most 28 characters, not " + std::to_string(characters);
        return {};
      },
      "");
}

// The job's port, its first failure noted for the report; for --preview
// every byte the printer accepted is drawn as it goes.
class WatchingPort final : public WatchedPort {
 public:
  WatchingPort(PrinterPort& inner, PreviewSession* preview)
      : WatchedPort(inner), preview_(preview) {}

 private:
  void accepted(std::string_view bytes) override {
    if (preview_) preview_->feed(bytes);
  }
  PreviewSession* preview_;
};

// Where the bytes go when only the preview is wanted.
class DiscardingPort final : public PrinterPort {
 public:
  std::string_view name() const override { return "preview"; }
  PortStatus open() override { return {}; }
  PortStatus write(std::string_view bytes) override { return PortStatus{bytes.size(), {}, {}}; }
};

// One line on standard error while a large input is printed: how much has
// been read and how many pages sent, at most ten times a second.
class ProgressLine final : public JobView {
 public:
  explicit ProgressLine(std::uint64_t total) : total_(total) {}
  ~ProgressLine() override { clear(); }

  void pagePrinted(Program& p) override {
    ++pages_;
    const auto now = std::chrono::steady_clock::now();
    if (shown_ && now - last_ < std::chrono::milliseconds(100)) return;
    last_ = now;
    shown_ = true;
    const double mib = 1024.0 * 1024.0;
    std::fprintf(stderr, "\rgridweaver: %.1f of %.1f MiB read, %ld page%s sent\033[K",
                 static_cast<double>(p.inputPrinted ? *p.inputPrinted : p.input.bytesRead()) / mib,
                 static_cast<double>(total_) / mib, pages_, pages_ == 1 ? "" : "s");
    std::fflush(stderr);
  }
  void clear() {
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

constexpr std::uint64_t kProgressThreshold = 1 << 20;

// What -c takes: the formats' column counts.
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
  cmd.add_option("--pages", o.pages,
                 "Send only these pages of the job, N-M, N or N-, or a list of them as lp -P "
                 "takes it (1,3,5-6), numbered as the job numbers them; the others are read "
                 "and laid out but not sent");
  cmd.add_option("--copies", o.copies, "Print the whole job this many times")
      ->check(CLI::Range(1, 999))
      ->capture_default_str();
  cmd.add_flag("--check", o.check,
               "Read and lay out the whole job and report what would fail, sending nothing; "
               "exit 0 when the job would print whole");
}

void checkJobOptions(PrintOptions& o) {
  if (std::count(o.files.begin(), o.files.end(), "-") > 1)
    throw CLI::ValidationError("FILE", "standard input (-) can be named once only");
  if (!o.pages.empty()) {
    std::string error;
    o.pageRange = parsePageRange(o.pages, error);
    if (!o.pageRange) throw CLI::ValidationError("--pages", error);
  }
}

// The messages of a job from the command line, as they happen: failures
// and warnings, each at its level.
class CommandReport final : public JobFilesReport {
 public:
  CommandReport(const TextOptions& text, const HintWords& hints) : text_(text), hints_(hints) {}
  void cannotRead(const std::string& file, const std::string& why) override {
    complain(file + ": " + why);
  }
  void lineTooLong(const std::string& file, long line, std::size_t length,
                   int columnWidth) override {
    // The first says what else can be done with such a file.
    complain(lineTooLongText(file, line, length, columnWidth,
                             tooLong++ == 0 ? hints_.longLines : std::string()));
  }
  void longLines(const std::string& file, LongLines rule, long count, long firstLine,
                 int columnWidth) override {
    warn(longLinesText(file, rule, count, firstLine, columnWidth));
  }
  void fileRead(const std::string& file, const ConditioningCounts& c,
                const TextPlan& plan) override {
    if (c.invalidSequences > 0) undecodable = true;
    for (const std::string& note :
         readingNotes(file, c, plan, text_.charset, hints_.encoding, icuMissingTold))
      warn(note);
  }
  bool undecodable = false;
  bool icuMissingTold = false;
  long tooLong = 0;  // lines that stopped the job, or would

 private:
  const TextOptions& text_;
  const HintWords& hints_;
};

}  // namespace

std::string lineTooLongText(const std::string& file, long line, std::size_t length, int columnWidth,
                            const std::string& hint) {
  return file + ":" + std::to_string(line) + ": line is " + std::to_string(length) +
         " characters; a column holds " + std::to_string(columnWidth) +
         (hint.empty() ? "" : " (" + hint + ")");
}

std::string longLinesText(const std::string& file, LongLines rule, long count, long firstLine,
                          int columnWidth) {
  return file + ": " + counted(count, "line longer than a column", "lines longer than a column") +
         " of " + std::to_string(columnWidth) + " characters " +
         (rule == LongLines::cut ? "cut at its edge" : "folded") + ", the first on line " +
         std::to_string(firstLine);
}

std::vector<std::string> printerWords() {
  std::vector<std::string> words;
  for (const PrinterModelRow& row : kPrinterModels) words.emplace_back(row.word);
  return words;
}

CLI::App* addPrintCommand(CLI::App& app, PrintOptions& o) {
  CLI::App* cmd = app.add_subcommand(
      "print",
      "Print a text file from the command line: the same job and the same printer bytes as the "
      "interactive program");
  cmd->add_option("FILE", o.files,
                  "The text files, printed in order as one job, each from a new page "
                  "(- reads standard input)")
      ->required();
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
                  "(at most 28 characters, printed as the body's are)")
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
  cmd->add_option("-j,--jobs", o.jobs,
                  "Threads to lay pages out on (default: the cores this process may use, at most "
                  "8): a large regular file takes them (the man page says which); with --wrap the "
                  "paragraphs are set on them, the lines the same on any number; any other job "
                  "runs on one")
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
  cmd->callback([&o] {
    checkJobOptions(o);
    if (!columnFormatFor(o.columns, o.condensed))
      throw CLI::ValidationError("--condensed",
                                 "goes with 2 columns only, not " + std::to_string(o.columns));
  });
  return cmd;
}

JobRequest jobRequestFor(const PrintOptions& o) {
  // The command line's own checks have let through only words the tables
  // know.
  JobRequest r;
  r.printer = printerModelNamed(o.printer).value_or(kDefaultPrinterModel);
  r.format = columnFormatFor(o.columns, o.condensed).value_or(ColumnFormat::twoPica);
  r.justify = !o.noJustify;
  r.quality = o.bold ? PrintQuality::bold : PrintQuality::draft;
  r.pageNumbers = !o.noPageNumbers;
  r.startPage = o.startPage;
  r.title1 = o.title;
  r.title2 = o.title2;
  r.text = o.text;
  r.wrap = o.wrap;
  r.language = o.language;
  r.files.files = o.files;
  r.files.copies = o.check ? 1 : o.copies;
  r.files.check = o.check;
  r.threads = o.jobs;
  return r;
}

void applyPrintOptions(Program& p, const PrintOptions& o) { setUpJobRequest(p, jobRequestFor(o)); }

namespace {

// What one run of the print command holds from its first step to its last:
// the devices it prints with, and the Program that runs the job on them. It
// builds no screen: nobody would see one.
struct PrintRun {
  explicit PrintRun(const PrintOptions& options)
      : o(options), request(jobRequestFor(options)), textOptions(options.text) {}

  const PrintOptions& o;
  const JobRequest request;
  // SIGINT, SIGTERM and SIGHUP stop the job after the line in flight.
  StopSignals stop;
  KeyboardInput keyboard{&stop};
  std::unique_ptr<PrinterPort> destination;
  // With --preview: the sheets drawn as the bytes go, or why they cannot be.
  std::unique_ptr<PreviewSession> preview;
  std::string previewError;
  std::unique_ptr<WatchingPort> port;
  TextOptions textOptions;
  LineConditioner conditioning;
  std::unique_ptr<Program> program;
  std::optional<PageRangePort> range;
  JobReading reading;
  std::unique_ptr<ProgressLine> progress;
};

bool toTerminal(const PrintOptions& o) { return o.output == "-" && ::isatty(STDOUT_FILENO) == 1; }

// Guards: what refuses the job before anything is opened; an exit status
// when it is refused.
std::optional<int> refuseOptions(const PrintOptions& o) {
  if (toTerminal(o) && o.preview.empty() && !o.check) {
    complain(
        "standard output is a terminal; printer bytes would garble it.\n"
        "Name a destination with -o (a file, a printer device or |COMMAND), or redirect "
        "standard output.");
    return kExitUsage;
  }
  // A destination that plainly cannot be opened is refused before a byte
  // of the input is read, as the preview's folder is; a check opens none.
  if (!o.check && !toTerminal(o))
    if (auto refused = refuseDestinationPlace(o.output)) return refused;
  return refusePreview(o.preview, o.files, o.output, o.check);
}

// The destination: without -o and with a terminal as standard output only
// the preview is made; a check opens no destination at all. The preview is
// drawn as the bytes go; one that cannot be drawn at all (no preview module)
// does not keep the pages from the printer.
void makeDestination(PrintRun& run) {
  const PrintOptions& o = run.o;
  run.destination = toTerminal(o) || o.check
                        ? std::make_unique<DiscardingPort>()
                        : makePrinterPort(o.output, PortOptions{o.printerTimeout});
  if (!o.preview.empty() && !o.check) {
    PreviewSettings settings;
    settings.printer = o.printer;
    settings.output = o.preview;
    run.preview = startPreviewThroughModule(settings, run.previewError);
    if (!run.preview && run.previewError.empty())
      run.previewError = "the preview could not be drawn";
  }
  run.destination->setWaiter(&run.stop);
  run.port = std::make_unique<WatchingPort>(*run.destination, run.preview.get());
}

// Options to settings: the job set up on a Program of its own, as the menu
// would set it up; the pages sent through the --pages filter.
void setUpJob(PrintRun& run) {
  const PrintOptions& o = run.o;
  run.program = std::make_unique<Program>(run.keyboard, run.port.get());
  Program& p = *run.program;
  setUpJobRequest(p, run.request);
  // Code page 437 asked of a printer whose upper half is something else.
  if (!o.check)
    if (const std::string why = charsetWarning(o.text.charset, p.settings.printerModel);
        !why.empty())
      complain(why);
  p.textOptions = &run.textOptions;
  p.conditioning = &run.conditioning;
  if (o.pageRange && !o.check) {
    run.range.emplace(*run.port, *o.pageRange, p.state.pageNumber);
    p.printer.setPort(&*run.range);
  }
  p.fileName = o.files.empty() ? std::string() : o.files.front();
}

// Guards on the destination: no file of the job may be the file the bytes
// go to; refused before a byte is written.
std::optional<int> refuseDestination(const PrintRun& run) {
  const auto output = run.port->outputFile();
  if (!output) return std::nullopt;
  for (const std::string& f : run.o.files) {
    const auto input = f == "-" ? regularFileOn(STDIN_FILENO) : regularFileAt(f);
    if (sameFile(input, output)) {
      complain((f == "-" ? std::string("standard input") : shownName(f)) +
               ": the input file is also the output (" + shownName(run.port->name()) +
               "); nothing printed");
      return kExitFailure;
    }
  }
  return std::nullopt;
}

// The reading of --wrap; false when its patterns cannot be had.
bool loadReading(PrintRun& run) {
  run.reading.words = run.o.hints.reading;
  if (!run.reading.load(run.request.wrap, run.request.language)) return false;
  run.program->wrap = run.reading.wrap.get();
  return true;
}

// The progress line follows one input, of a known size, on a terminal.
void showProgress(PrintRun& run) {
  const PrintOptions& o = run.o;
  if (o.quiet || o.check || ::isatty(STDERR_FILENO) != 1 || o.files.size() != 1) return;
  struct stat st {};
  const bool known = o.files.front() == "-" ? ::fstat(STDIN_FILENO, &st) == 0
                                            : ::stat(o.files.front().c_str(), &st) == 0;
  if (!known || !S_ISREG(st.st_mode) ||
      static_cast<std::uint64_t>(st.st_size) <= kProgressThreshold)
    return;
  run.progress = std::make_unique<ProgressLine>(static_cast<std::uint64_t>(st.st_size));
  run.program->view = run.progress.get();
}

// The job: every file, every copy. A signal ends it with 128 + the signal's
// number, once the open page has had its end sent where the printer still
// took bytes and the printer's job has ended as after any job.
std::variant<JobFilesResult, int> runJob(PrintRun& run, CommandReport& report) {
  Program& p = *run.program;
  p.input.setWaiter(&run.stop);
  JobFilesResult result;
  try {
    result = runJobRequest(p, run.request, report);
  } catch (const TerminationRequest& t) {
    if (run.progress) run.progress->clear();
    p.printer.closePrinter();
    p.printer.endJob();
    p.input.closeInput();
    return 128 + t.signal;
  }
  if (run.progress) run.progress->clear();
  p.input.closeInput();
  return result;
}

// Report: the exit status of the way the job ended. The reading's failures
// were said as they happened, naming the file; the printer's is said here.
int statusOf(const PrintRun& run, const JobFilesResult& result) {
  const PrintOptions& o = run.o;
  switch (result.end) {
    case JobEnd::completed:
      return 0;
    case JobEnd::lineTooLong:
    case JobEnd::readFailed:
      return kExitFailure;
    case JobEnd::printerFailed: {
      const std::string destinationName = shownName(run.port->name());
      const auto& f = run.port->firstFailure();
      // Whoever read standard output has had enough (| head): as cat and pr
      // do, stop without a word.
      if (o.output == "-" && f && f->error == EPIPE) return kExitBrokenPipe;
      if (f && f->failure) {
        complain(destinationName + ": " + std::string(failureText(*f->failure)) +
                 (f->reason.empty() ? "" : " (" + f->reason + ")"));
      } else {
        const std::string& reason = run.program->printer.failureReason();
        complain(destinationName + ": " + std::string(failureText(PrinterFailure::printerIoError)) +
                 (reason.empty() ? "" : " (" + reason + ")"));
      }
      return kExitFailure;
    }
    case JobEnd::aborted:
      // No key can arrive without a keyboard; should the job end this way
      // all the same, it did not finish.
      complain(
          std::string(o.files.size() == 1 && o.files.front() != "-" ? o.files.front() : "the job") +
          ": the job was stopped before its end");
      return kExitFailure;
  }
  return kExitFailure;
}

// Report of a check: whether the job would print whole.
int reportCheck(const JobFilesResult& result, const CommandReport& report, int status) {
  if (report.undecodable) status = kExitFailure;
  if (status == 0)
    std::printf("%s, numbered %d to %d: the job would print whole\n",
                counted(result.pages, "page", "pages").c_str(), result.firstPage, result.lastPage);
  else if (report.tooLong > 0)
    std::printf(
        "the job would not print as written: %s\n",
        counted(report.tooLong, "line does not fit its column", "lines do not fit their column")
            .c_str());
  else
    std::printf("the job would not print as written\n");
  return status;
}

// Report of --pages that named none of the job's pages.
int reportPagesSent(const PrintRun& run, const JobFilesResult& result, int status) {
  if (status != 0 || !run.range || run.range->pagesSent() > 0) return status;
  complain(run.o.hints.pages + " " + run.o.pages + ": the job has pages " +
           std::to_string(result.firstPage) + " to " + std::to_string(result.lastPage) +
           " only; nothing was sent");
  return kExitFailure;
}

// Report of the preview: its last sheets drawn and the file closed.
int finishPreview(PrintRun& run, int status) {
  if (run.preview) {
    const PreviewResult drawn = run.preview->finish();
    if (drawn.ok) return status;
    complain(drawn.error.empty() ? shownName(run.o.preview) + ": the preview could not be drawn"
                                 : drawn.error);
    return kExitFailure;
  }
  if (run.previewError.empty()) return status;
  complain(run.previewError);
  return kExitFailure;
}

}  // namespace

int runPrintCommand(const PrintOptions& o) {
  if (const auto refused = refuseOptions(o)) return *refused;
  PrintRun run(o);
  makeDestination(run);
  setUpJob(run);
  if (const auto refused = refuseDestination(run)) return *refused;
  if (!loadReading(run)) return kExitUsage;
  showProgress(run);

  CommandReport report(o.text, o.hints);
  const auto ended = runJob(run, report);
  if (const int* signalled = std::get_if<int>(&ended)) return *signalled;
  const JobFilesResult& result = std::get<JobFilesResult>(ended);

  const int status = statusOf(run, result);
  if (o.check) return reportCheck(result, report, status);
  return finishPreview(run, reportPagesSent(run, result, status));
}

}  // namespace gw
