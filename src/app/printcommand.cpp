#include "app/printcommand.hpp"

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <memory>

#include "app/destinationoption.hpp"
#include "app/stopsignals.hpp"
#include "dialogs/printjob.hpp"
#include "dialogs/titleentry.hpp"
#include "platform/clock.hpp"
#include "platform/console.hpp"
#include "platform/keyboard.hpp"
#include "platform/messages.hpp"
#include "platform/printerports.hpp"
#include "platform/speaker.hpp"
#include "preview/preview.hpp"
#include "shell/jobsettings.hpp"
#include "shell/options.hpp"
#include "shell/program.hpp"
#include "text/hyphenation.hpp"
#include "text/wrapreader.hpp"

namespace gw {

namespace {

constexpr std::size_t kTitleLength = 28;  // the title field's cells

// A title line as the field editor would leave it: trailing blanks dropped,
// at most 28 characters, each a printable ASCII character.
CLI::Validator titleLine() {
  return CLI::Validator(
      [](std::string& text) -> std::string {
        const std::size_t end = text.find_last_not_of(' ');
        text.erase(end == std::string::npos ? 0 : end + 1);
        if (text.size() > kTitleLength)
          return "a title line holds at most 28 characters, not " + std::to_string(text.size());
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
// know afterwards: the first failure, and (for --preview) every byte the
// port accepted.
class WatchingPort final : public PrinterPort {
 public:
  WatchingPort(PrinterPort& inner, std::string* capture) : inner_(inner), capture_(capture) {}
  std::string_view name() const override { return inner_.name(); }
  PortStatus open() override { return note(inner_.open()); }
  PortStatus write(std::string_view bytes) override {
    PortStatus status = inner_.write(bytes);
    if (capture_) capture_->append(bytes.substr(0, std::min(status.accepted, bytes.size())));
    return note(std::move(status));
  }
  PortStatus pageEnd() override { return note(inner_.pageEnd()); }
  void close() override { inner_.close(); }
  PortStatus endJob() override { return note(inner_.endJob()); }
  std::optional<FileIdentity> outputFile() const override { return inner_.outputFile(); }

  const std::optional<PortStatus>& firstFailure() const { return failure_; }

 private:
  PortStatus note(PortStatus status) {
    if (!status.ok() && !failure_) failure_ = status;
    return status;
  }
  PrinterPort& inner_;
  std::string* capture_;
  std::optional<PortStatus> failure_;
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
class ProgressLine final : public JobObserver {
 public:
  explicit ProgressLine(std::uint64_t total) : total_(total) {}
  ~ProgressLine() override { clear(); }

  void pagePrinted(const Program& p) override {
    ++pages_;
    const auto now = std::chrono::steady_clock::now();
    if (shown_ && now - last_ < std::chrono::milliseconds(100)) return;
    last_ = now;
    shown_ = true;
    const double mib = 1024.0 * 1024.0;
    std::fprintf(stderr, "\rgridweaver: %.1f of %.1f MiB read, %ld page%s sent\033[K",
                 static_cast<double>(p.input.bytesRead()) / mib, static_cast<double>(total_) / mib,
                 pages_, pages_ == 1 ? "" : "s");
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

}  // namespace

int printerModelFor(const std::string& printer) {
  if (printer == "gemini") return 2;
  if (printer == "panasonic") return 3;
  return 1;
}

int columnFormatFor(int columns, bool condensed) {
  if (columns == 3) return 3;
  if (columns == 4) return 4;
  return condensed ? 2 : 1;
}

CLI::App* addPrintCommand(CLI::App& app, PrintOptions& o) {
  CLI::App* cmd = app.add_subcommand(
      "print",
      "Print a text file from the command line: the same job and the same printer bytes as the "
      "interactive program");
  cmd->add_option("FILE", o.file, "The text file (- reads standard input)")->required();
  cmd->add_option("-p,--printer", o.printer, "Printer model")
      ->transform(CLI::IsMember({"epson", "gemini", "panasonic"}, CLI::ignore_case))
      ->capture_default_str();
  cmd->add_option("-c,--columns", o.columns, "Column format")
      ->check(CLI::IsMember({2, 3, 4}))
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
  cmd->footer(
      "Exit status: 0 every page printed; 1 the input, the printer or the preview failed, or a "
      "line did\nnot fit its column; 2 wrong use; 141 standard output was closed by its reader "
      "(| head), as\nfor cat.\n");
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
    if (o.condensed && o.columns != 2)
      throw CLI::ValidationError("--condensed",
                                 "goes with 2 columns only, not " + std::to_string(o.columns));
  });
  return cmd;
}

void applyPrintOptions(Program& p, const PrintOptions& o) {
  setStartUpTexts(p.settings);
  runFirstHandlerPass(p);
  const int model = printerModelFor(o.printer);
  while (p.settings.printerModel != model) choosePrinter(p);
  const int format = columnFormatFor(o.columns, o.condensed);
  while (p.settings.columnFormat != format) chooseColumnFormat(p);
  if (o.noJustify) chooseRightJustify(p);
  const bool titled = o.title || o.title2;
  if (!titled) choosePrintTitle(p);
  if (o.bold) choosePrintQuality(p);
  if (o.noPageNumbers) choosePaginate(p);

  // What the title entry leaves after "Y", and the starting page entry after
  // its number.
  if (titled) {
    p.titleInput1 = o.title.value_or("");
    p.titleInput2 = o.title2.value_or("");
    p.state.titleTab1 = titleTab(p.titleInput1);
    p.state.titleTab2 = titleTab(p.titleInput2);
    p.state.titleLine1 = p.titleInput1;
    p.state.titleLine2 = p.titleInput2;
  }
  if (p.settings.paginate == 1) {
    p.settings.startPage = o.startPage;
    p.state.pageNumber = o.startPage - 1;
  }
  p.lines.lineCount = 0;
  p.printer.resetPrinterState();
  p.screenShown = false;
}

int runPrintCommand(const PrintOptions& o) {
  const bool toStdout = o.output == "-";
  const bool stdoutIsTerminal = toStdout && ::isatty(STDOUT_FILENO) == 1;
  if (stdoutIsTerminal && o.preview.empty()) {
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
  KeyboardInput keyboard(&stop);

  // Without -o and with a terminal as standard output only the preview is
  // made.
  std::unique_ptr<PrinterPort> destination =
      stdoutIsTerminal ? std::make_unique<DiscardingPort>()
                       : makePrinterPort(o.output, PortOptions{o.printerTimeout});
  std::string sent;
  destination->setWaiter(&stop);
  WatchingPort port(*destination, o.preview.empty() ? nullptr : &sent);
  auto program = std::make_unique<Program>(screen, keyboard, speaker, &port);
  Program& p = *program;
  applyPrintOptions(p, o);

  const bool fromStdin = o.file == "-";
  const std::string inputName = fromStdin ? "standard input" : shownName(o.file);
  p.fileName = o.file;
  if (!(fromStdin ? p.input.openStandardInput() : p.input.openInput(o.file))) {
    complain(inputName + ": " + p.input.errorText());
    return kExitFailure;
  }
  if (printsIntoItsInput(p)) {
    complain(inputName + ": the input file is also the output (" + std::string(port.name()) +
             "); nothing printed");
    return kExitFailure;
  }

  std::unique_ptr<Hyphenator> hyphenator;
  std::unique_ptr<WrapReader> wrap;
  if (o.wrap) {
    std::string error;
    hyphenator = Hyphenator::load(o.language, error);
    if (!hyphenator) {
      complain("--language: " + error);
      return kExitUsage;
    }
    wrap = std::make_unique<WrapReader>(hyphenator.get());
    p.wrap = wrap.get();
  }

  std::unique_ptr<ProgressLine> progress;
  const std::optional<std::uint64_t> size = p.input.size();
  if (!o.quiet && ::isatty(STDERR_FILENO) == 1 && size && *size > kProgressThreshold) {
    progress = std::make_unique<ProgressLine>(*size);
    p.observer = progress.get();
  }

  p.input.setWaiter(&stop);
  JobEnd end;
  try {
    end = printOpenFile(p);
  } catch (const TerminationRequest& t) {
    // The open page has had its end sent where the printer still took
    // bytes; the printer's job ends as after any job.
    if (progress) progress->clear();
    p.printer.closePrinter();
    p.printer.endJob();
    p.input.closeInput();
    return 128 + t.signal;
  }
  if (progress) progress->clear();
  p.input.closeInput();

  int status = 0;
  switch (end) {
    case JobEnd::completed:
      break;
    case JobEnd::lineTooLong: {
      const std::string& line = p.lines.line(p.lines.lineCount);
      complain(inputName + ":" + std::to_string(p.linesRead) + ": line is " +
               std::to_string(line.size()) + " characters; a column holds " +
               std::to_string(p.settings.geometry.columnWidth));
      status = kExitFailure;
      break;
    }
    case JobEnd::readFailed:
      complain(inputName + ": " + p.input.errorText());
      status = kExitFailure;
      break;
    case JobEnd::printerFailed: {
      const std::string destinationName = shownName(port.name());
      if (const auto& f = port.firstFailure(); toStdout && f && f->error == EPIPE) {
        // Whoever read standard output has had enough (| head): as cat and
        // pr do, stop without a word.
        status = kExitBrokenPipe;
        break;
      } else if (f && f->failure) {
        complain(destinationName + ": " + std::string(failureText(*f->failure)) +
                 (f->reason.empty() ? "" : " (" + f->reason + ")"));
      } else {
        complain(destinationName + ": " + std::string(failureText(PrinterFailure::printerIoError)) +
                 (p.printer.failureReason().empty() ? "" : " (" + p.printer.failureReason() + ")"));
      }
      status = kExitFailure;
      break;
    }
    case JobEnd::aborted:
      // No key can arrive without a keyboard; should the job end this way
      // all the same, it did not finish.
      complain(inputName + ": the job was stopped before its end");
      status = kExitFailure;
      break;
  }

  if (!o.preview.empty() && !sent.empty()) {
    PreviewSettings settings;
    settings.printer = o.printer;
    settings.output = o.preview;
    const PreviewResult drawn = renderPreview(sent, settings);
    if (!drawn.ok) {
      complain(drawn.error.empty() ? shownName(o.preview) + ": the preview could not be drawn"
                                   : drawn.error);
      status = kExitFailure;
    }
  }
  return status;
}

}  // namespace gw
