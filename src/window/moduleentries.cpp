// The window module's own table.
#include "devices/speaker.hpp"
#include "window/frontend.hpp"
#include "window/tones.hpp"
#include "window/window.hpp"

namespace gw {

namespace {

WindowFrontEnd* openWindow(const ConsoleScreen& screen, Clock& clock, const WindowOptions& options,
                           std::string& error) {
  // release() hands the object to the caller, who must delete it; a null from open stays null.
  return SdlWindow::open(screen, clock, options, error).release();
}

ToneSink* openSound(std::string& error) { return SdlToneSink::open(error).release(); }

}  // namespace

const WindowEntries& windowModuleEntries() {
  // Built on the first call and kept, so the returned reference stays good between calls.
  static const WindowEntries entries{openWindow, openSound, {}};
  return entries;
}

}  // namespace gw
