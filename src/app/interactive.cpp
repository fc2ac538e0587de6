#include "app/interactive.hpp"

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <clocale>
#include <cstdio>
#include <exception>

#include "app/windowrun.hpp"
#include "platform/clock.hpp"
#include "platform/console.hpp"
#include "platform/keyboard.hpp"
#include "platform/printerports.hpp"
#include "platform/speaker.hpp"
#include "shell/mainloop.hpp"
#include "shell/program.hpp"
#include "terminal/bell.hpp"
#include "terminal/display.hpp"
#include "terminal/keysource.hpp"
#include "terminal/session.hpp"

namespace gw {

void addInteractiveOptions(CLI::App& app, InteractiveOptions& o) {
  app.add_option("-o,--output", o.output,
                 "Where the printer byte stream goes: a file (appended to), a printer device, "
                 "|COMMAND, or a spooler or network printer")
      ->capture_default_str();
  app.add_flag("-q,--quiet", o.quiet, "No tones");
  app.add_option("--printer-timeout", o.printerTimeout,
                 "Seconds a printer may take to accept bytes")
      ->capture_default_str()
      ->check(CLI::Range(1, 3600));
  app.add_flag("--window", o.window, "Run in a window of its own (SDL) instead of the terminal");
  app.add_flag("--sound", o.sound, "Tones through the sound device instead of the terminal's bell");
}

int runInteractive(const InteractiveOptions& options) {
  std::setlocale(LC_ALL, "");
  if (options.window) return runInWindow(options);
  if (!::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO)) {
    std::fprintf(stderr,
                 "gridweaver: the interactive program needs a terminal on standard input and "
                 "output; to print from a script use 'gridweaver print' (see "
                 "'gridweaver --help')\n");
    return 1;
  }

  // Opened before the terminal is taken, so its one warning stays readable.
  std::unique_ptr<ToneSink> sound;
  if (options.sound && !options.quiet) sound = openSoundDevice();

  SteadyClock clock;
  TerminalSession session;
  if (const std::string reason = session.open(); !reason.empty()) {
    std::fprintf(stderr, "gridweaver: %s\n", reason.c_str());
    return 1;
  }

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
    KeyboardInput keyboard(&keys, &display);
    std::unique_ptr<PrinterPort> port =
        makePrinterPort(options.output, PortOptions{options.printerTimeout, false});
    Program p(screen, keyboard, speaker, port.get());
    try {
      startUp(p);
      status = mainLoop(p);
    } catch (const TerminationRequest& t) {
      // Whatever the job had sent still reaches the printer; the input file
      // is closed.
      p.printer.closePrinter();
      p.printer.endJob();
      p.input.closeInput();
      status = 128 + t.signal;
    } catch (const std::exception& e) {
      p.printer.closePrinter();
      p.printer.endJob();
      p.input.closeInput();
      failure = e.what();
      status = 70;
    }
  }
  session.close();
  if (!failure.empty()) std::fprintf(stderr, "gridweaver: internal error: %s\n", failure.c_str());
  return status;
}

}  // namespace gw
