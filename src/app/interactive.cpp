#include "app/interactive.hpp"

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <clocale>
#include <cstdio>
#include <exception>

#include "app/destinationoption.hpp"
#include "app/printcommand.hpp"
#include "app/textoptions.hpp"
#include "app/windowrun.hpp"
#include "core/program.hpp"
#include "dialogs/screenview.hpp"
#include "devices/clock.hpp"
#include "devices/console.hpp"
#include "devices/keyboard.hpp"
#include "devices/messages.hpp"
#include "devices/speaker.hpp"
#include "ports/printerports.hpp"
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

int runMenu(Program& p, const InteractiveOptions& options, JobReading& reading,
            std::string& failure) {
  TextOptions textOptions = options.text;
  LineConditioner conditioning;
  ScreenView view;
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
  if (!failure.empty()) complain("internal error: " + failure);
  return status;
}

}  // namespace gw
