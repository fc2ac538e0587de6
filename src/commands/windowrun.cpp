#include "commands/windowrun.hpp"

#include <atomic>
#include <cstdio>
#include <exception>

#include "core/program.hpp"
#include "devices/clock.hpp"
#include "devices/console.hpp"
#include "devices/keyboard.hpp"
#include "devices/messages.hpp"
#include "devices/speaker.hpp"
#include "ports/printerports.hpp"
#include "shell/mainloop.hpp"
#include "window/frontend.hpp"

namespace gw {

namespace {

// The tones go to the sound device, which is opened once the window is
// there (the display first: without one nothing else is tried); until then,
// and without a device, nowhere.
class LaterSoundDevice final : public ToneSink {
 public:
  void attach(ToneSink* device) { device_ = device; }
  void runStarted() override {
    if (ToneSink* d = device_.load()) d->runStarted();
  }
  void toneStarted(int hertz, double ticks) override {
    if (ToneSink* d = device_.load()) d->toneStarted(hertz, ticks);
  }
  void silence() override {
    if (ToneSink* d = device_.load()) d->silence();
  }
  bool audible() const override {
    const ToneSink* d = device_.load();
    return d && d->audible();
  }

 private:
  std::atomic<ToneSink*> device_{nullptr};
};

}  // namespace

std::unique_ptr<ToneSink> openSoundDevice() {
  const WindowEntries& entries = windowEntries();
  std::string error = entries.missing;
  ToneSink* sink = entries.openSound ? entries.openSound(error) : nullptr;
  if (!sink) complain(error + "; the tones ring the bell instead");
  return std::unique_ptr<ToneSink>(sink);
}

int runInWindow(const InteractiveOptions& options) {
  if (const std::string refused = refusedDestination(options); !refused.empty()) {
    complain(refused);
    return 1;
  }
  JobReading reading;
  if (!reading.load(options.wrap, options.language)) return 2;
  const WindowEntries& entries = windowEntries();
  std::string error = entries.missing;
  if (!entries.openWindow) {
    complain("cannot open a window: " + error);
    return 1;
  }
  std::unique_ptr<ToneSink> sound;
  LaterSoundDevice sink;

  SteadyClock clock;
  int status = 0;
  std::string failure;
  {
    // The speaker goes before the sound device it plays on.
    Speaker speaker(clock, sink);
    ConsoleScreen screen(&speaker);
    std::unique_ptr<WindowFrontEnd> window(
        entries.openWindow(screen, clock, WindowOptions{}, error));
    if (!window) {
      complain(error);
      return 1;
    }
    // No tone has sounded yet: the device is attached before the program
    // runs, and the speaker's thread sees it with the first tone it is given.
    if (!options.quiet) {
      sound.reset(entries.openSound(error));
      if (!sound) complain(error + "; the tones stay silent");
      sink.attach(sound.get());
    }
    KeyboardInput keyboard(&window->keys(), &window->display(), &clock);
    std::unique_ptr<PrinterPort> port =
        makePrinterPort(options.output, PortOptions{options.printerTimeout, false});
    Program p(screen, keyboard, speaker, port.get());
    // Closing the window ends the run as Ctrl-C does: whatever the job had
    // sent still reaches the printer.
    status = runMenu(p, options, reading, failure);
  }
  if (!failure.empty()) complain("internal error: " + failure);
  return status;
}

}  // namespace gw
