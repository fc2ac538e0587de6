// gridweaver-window.so: the window front end and the sound device, with SDL.
#include "platform/speaker.hpp"
#include "window/frontend.hpp"
#include "window/tones.hpp"
#include "window/window.hpp"

namespace {

gw::WindowFrontEnd* openWindow(const gw::ConsoleScreen& screen, gw::Clock& clock,
                               const gw::WindowOptions& options, std::string& error) {
  return gw::SdlWindow::open(screen, clock, options, error).release();
}

gw::ToneSink* openSound(std::string& error) { return gw::SdlToneSink::open(error).release(); }

}  // namespace

extern "C" {
// The one symbol the program looks up.
extern const gw::WindowEntries gwWindowEntries;
const gw::WindowEntries gwWindowEntries = {openWindow, openSound};
}
