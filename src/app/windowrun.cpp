/*
 * Runs the interactive program in a window and opens the sound device its tones use. The job is
 * loaded first; then the window entries, the sound device, the window, the keyboard and the
 * printer port are set up in turn, and runMenu drives the Program built on them. Later objects use
 * earlier ones, so the order of declaration also decides a sound teardown.
 */
#include "app/windowrun.hpp"

#include <cstdio>
#include <exception>

#include "platform/clock.hpp"
#include "platform/console.hpp"
#include "platform/keyboard.hpp"
#include "platform/messages.hpp"
#include "platform/printerports.hpp"
#include "platform/speaker.hpp"
#include "shell/mainloop.hpp"
#include "shell/program.hpp"
#include "window/frontend.hpp"

namespace gw {

// Returns null, after saying why, when there are no window entries or no sound could be opened.
// The caller has to test for that and owns the device otherwise.
std::unique_ptr<ToneSink> openSoundDevice() {
  std::string error;
  const WindowEntries* entries = windowEntries(error);
  ToneSink* sink = entries ? entries->openSound(error) : nullptr;
  if (!sink)
    std::fprintf(stderr, "gridweaver: %s; the tones ring the bell instead\n", error.c_str());
  return std::unique_ptr<ToneSink>(sink);
}

int runInWindow(const InteractiveOptions& options) {
  JobReading reading;
  // Loading comes before any window work, so an unreadable job ends with 2 and no window appears;
  // failing to get a window gives 1.
  if (!reading.load(options)) return 2;
  std::string error;
  const WindowEntries* entries = windowEntries(error);
  if (!entries) {
    std::fprintf(stderr, "gridweaver: cannot open a window: %s\n", error.c_str());
    return 1;
  }
  std::unique_ptr<ToneSink> sound;
  if (!options.quiet) {
    sound.reset(entries->openSound(error));
    if (!sound) std::fprintf(stderr, "gridweaver: %s; the tones stay silent\n", error.c_str());
  }

  SteadyClock clock;
  SilentToneSink silent;
  int status = 0;
  std::string failure;
  {
    // The speaker goes before the sound device it plays on.
    Speaker speaker(clock, sound ? *sound : static_cast<ToneSink&>(silent));
    ConsoleScreen screen(&speaker);
    std::unique_ptr<WindowFrontEnd> window(
        entries->openWindow(screen, clock, WindowOptions{}, error));
    if (!window) {
      std::fprintf(stderr, "gridweaver: %s\n", error.c_str());
      return 1;
    }
    // Takes pointers into the window, so it is declared after the window and destroyed before it.
    KeyboardInput keyboard(&window->keys(), &window->display(), &clock);
    std::unique_ptr<PrinterPort> port =
        makePrinterPort(options.output, PortOptions{options.printerTimeout, false});
    Program p(screen, keyboard, speaker, port.get());
    // Closing the window ends the run as Ctrl-C does: whatever the job had
    // sent still reaches the printer.
    status = runMenu(p, options, reading, failure);
  }
  // Reported after the block, once the window and the printer port are closed.
  if (!failure.empty()) complain("internal error: " + failure);
  return status;
}

}  // namespace gw
