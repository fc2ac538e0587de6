#include "commands/interactive.hpp"

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <clocale>
#include <cstdio>
#include <exception>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "commands/destinationoption.hpp"
#include "commands/printcommand.hpp"
#include "commands/printguards.hpp"
#include "commands/textoptions.hpp"
#include "commands/windowrun.hpp"
#include "core/program.hpp"
#include "devices/clock.hpp"
#include "devices/console.hpp"
#include "devices/keyboard.hpp"
#include "devices/messages.hpp"
#include "devices/speaker.hpp"
#include "dialogs/screenview.hpp"
#include "ports/printerports.hpp"
#include "ports/watchedport.hpp"
#include "print/jobrun.hpp"
#include "print/printjob.hpp"
#include "shell/mainloop.hpp"
#include "terminal/bell.hpp"
#include "terminal/display.hpp"
#include "terminal/keysource.hpp"
#include "terminal/session.hpp"
#include "text/wrapreader.hpp"

namespace gw {

void addInteractiveOptions(CLI::App& app, InteractiveOptions& o) {
  app.add_option("-o,--output", o.output,
                 "Where the printer byte stream goes: a file (appended to), a printer device, "
                 "|COMMAND, or a spooler or network printer")
      ->capture_default_str()
      ->check(printerDestination());
  app.add_flag("-q,--quiet", o.quiet, "No tones");
  app.add_option("--printer-timeout", o.printerTimeout,
                 "Seconds a printer may take to accept bytes")
      ->capture_default_str()
      ->check(CLI::Range(1, 3600));
  CLI::Option* wrap = app.add_flag(
      "--wrap", o.wrap,
      "Fill each paragraph into the column's lines, hyphenated where it helps; paragraphs end "
      "at a blank line or at a line that begins with blanks");
  app.add_option("--language", o.language,
                 "With --wrap: the hyphenation patterns (an installed hyphen-* package: en-us, "
                 "de, fr, ...)")
      ->capture_default_str()
      ->needs(wrap);
  addTextOptions(app, o.text);
  app.add_flag("--window", o.window, "Run in a window of its own (SDL) instead of the terminal");
  app.add_flag("--sound", o.sound, "Tones through the sound device instead of the terminal's bell");
}

namespace {

// The menu's printer, its first failure of each job noted for the message
// after it; its writes wait through the menu's own waiter (keys, signals).
class ScreenJobPort final : public WatchedPort {
 public:
  explicit ScreenJobPort(PrinterPort& inner) : WatchedPort(inner) { setWaiter(inner.waiter()); }
};

// The screens of a job as they always were, and behind them what the job
// has to tell that they do not show: its warnings (lines folded, a guessed
// encoding, characters printed as "?", control bytes dropped) and the
// reason of a failure, as the print command words them. They go through
// complain and warn, which the terminal program holds until the terminal
// is given back.
class NotingView final : public ScreenView {
 public:
  NotingView(const TextOptions& text, ScreenJobPort& port) : text_(text), port_(port) {}

  // A file of the menu's job is being read.
  bool reading() const { return reading_; }

  void readingStarted(Program& p) override {
    reading_ = true;
    ScreenView::readingStarted(p);
  }

  void jobEnded(Program& p, JobEnd end) override {
    const std::string file = shownName(p.fileName);
    const std::optional<PortStatus> failure = port_.takeFailure();
    const bool read = std::exchange(reading_, false);
    if (!read) {
      // The file prompt's name did not open, or is the printer's own file.
      if (p.input.isOpen() && printsIntoItsInput(p))
        complain(file + ": the input file is also the output (" +
                 shownName(p.printer.port()->name()) + "); nothing printed");
      else
        complain(
            file + ": " +
            (p.input.errorText().empty() ? std::string("cannot be opened") : p.input.errorText()));
      return;
    }
    const HintWords hints;
    bool icuTold = false;
    const LineConditioner& c = *p.conditioning;
    if (c.active())
      for (const std::string& note :
           readingNotes(file, c.counts(), c.plan(), text_.charset, hints.encoding, icuTold))
        warn(note);
    if (c.longLine.count > 0)
      warn(longLinesText(file, c.longLines(), c.longLine.count, c.longLine.firstLine,
                         p.settings.geometry.columnWidth));
    switch (end) {
      case JobEnd::completed:
      case JobEnd::aborted:
        break;
      case JobEnd::lineTooLong: {
        const LinePlace place = tooLongLine(p);
        complain(lineTooLongText(file, place.line, place.length, p.settings.geometry.columnWidth,
                                 hints.longLines));
        break;
      }
      case JobEnd::readFailed:
        complain(file + ": " + (c.errorText().empty() ? p.input.errorText() : c.errorText()));
        break;
      case JobEnd::printerFailed: {
        const std::string destination = shownName(p.printer.port()->name());
        const PrinterFailure kind =
            failure && failure->failure ? *failure->failure : PrinterFailure::printerIoError;
        const std::string reason =
            failure && failure->failure ? failure->reason : p.printer.failureReason();
        complain(destination + ": " + std::string(failureText(kind)) +
                 (reason.empty() ? "" : " (" + reason + ")"));
        break;
      }
    }
  }

 private:
  const TextOptions& text_;
  ScreenJobPort& port_;
  bool reading_ = false;
};

// Messages kept from the moment it is made until release(), then written
// in the order they came, each in the one style of the program's messages.
class HeldMessages {
 public:
  HeldMessages() {
    setMessageSink([this](MessageLevel level, std::string_view text) {
      const std::lock_guard<std::mutex> lock(mutex_);
      held_.emplace_back(level, std::string(text));
    });
  }
  ~HeldMessages() { release(); }
  HeldMessages(const HeldMessages&) = delete;
  HeldMessages& operator=(const HeldMessages&) = delete;

  void release() {
    setMessageSink(nullptr);
    std::vector<std::pair<MessageLevel, std::string>> held;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      held.swap(held_);
    }
    for (const auto& [level, text] : held) say(level, text);
  }

 private:
  std::mutex mutex_;
  std::vector<std::pair<MessageLevel, std::string>> held_;
};

}  // namespace

std::string refusedDestination(const InteractiveOptions& options) {
  const std::string why = destinationRefusal(options.output, true);
  return why.empty() ? why : shownName(options.output) + ": " + why;
}

int runMenu(Program& p, const InteractiveOptions& options, JobReading& reading,
            std::string& failure) {
  TextOptions textOptions = options.text;
  LineConditioner conditioning;
  ScreenJobPort port(*p.printer.port());
  p.printer.setPort(&port);
  NotingView view(textOptions, port);
  p.textOptions = &textOptions;
  p.conditioning = &conditioning;
  p.view = &view;
  p.wrap = reading.wrap.get();
  // Bytes leave item by item, as a person watching the screen expects;
  // only a regular file, whose writes never wait, takes them in blocks.
  p.printer.collectBlocks(false);
  // A large file printed into a file lays its pages out on the threads the
  // machine has, as the print command does.
  p.jobThreads.count = usableCores(8);
  try {
    startUp(p);
    return mainLoop(p);
  } catch (const TerminationRequest& t) {
    // A page in progress has had its end sent (or the printer had stopped
    // taking bytes); the printer's job is ended and the input file closed.
    p.printer.closePrinter();
    p.printer.endJob();
    // What the job read so far is told as after a key.
    if (view.reading()) view.jobEnded(p, JobEnd::aborted);
    p.input.closeInput();
    return 128 + t.signal;
  } catch (const std::exception& e) {
    p.printer.closePrinter();
    p.printer.endJob();
    p.input.closeInput();
    failure = e.what();
    return 70;
  }
}

int runInteractive(const InteractiveOptions& options) {
  std::setlocale(LC_ALL, "");
  if (options.window) return runInWindow(options);
  if (!::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO)) {
    complain(
        "the interactive program needs a terminal on standard input and output; to print from "
        "a script use 'gridweaver print' (see 'gridweaver --help')");
    return 1;
  }

  if (const std::string refused = refusedDestination(options); !refused.empty()) {
    complain(refused);
    return 1;
  }
  JobReading reading;
  if (!reading.load(options.wrap, options.language)) return 2;
  // Opened before the terminal is taken, so its one warning stays readable.
  std::unique_ptr<ToneSink> sound;
  if (options.sound && !options.quiet) sound = openSoundDevice();

  SteadyClock clock;
  TerminalSession session;
  if (const std::string reason = session.open(); !reason.empty()) {
    complain(reason);
    return 1;
  }

  // While the screen is the terminal's, messages wait: written across the
  // screen they would be lost at its next redraw.
  HeldMessages held;
  int status = 0;
  std::string failure;
  {
    // Built after the terminal is ours and gone before it is given back;
    // the bell outlives the speaker that rings it.
    TerminalBell bell;
    SilentToneSink silent;
    ToneSink& sink = options.quiet ? static_cast<ToneSink&>(silent)
                     : sound       ? *sound
                                   : static_cast<ToneSink&>(bell);
    Speaker speaker(clock, sink);
    ConsoleScreen screen(&speaker);
    TerminalDisplay display(session, screen, clock, &sink == &bell ? &bell : nullptr);
    TerminalKeys keys(STDIN_FILENO, clock, &session, &display);
    KeyboardInput keyboard(&keys, &display, &clock);
    std::unique_ptr<PrinterPort> port =
        makePrinterPort(options.output, PortOptions{options.printerTimeout, false});
    TextOptions textOptions = options.text;
    LineConditioner conditioning;
    ScreenView view;
    Program p(screen, keyboard, speaker, port.get());
    // A person watches: a printer or an input that makes the program wait
    // never freezes the screen, the keys or a signal.
    port->setWaiter(&keys);
    p.input.setWaiter(&keys);
    status = runMenu(p, options, reading, failure);
  }
  session.close();
  held.release();
  if (!failure.empty()) complain("internal error: " + failure);
  return status;
}

}  // namespace gw
