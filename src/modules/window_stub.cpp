// The program's side of the window module, gridweaver-window.so.
#include "modules/loader.hpp"
#include "window/frontend.hpp"

namespace gw {

const WindowEntries* windowEntries(std::string& error) {
  return static_cast<const WindowEntries*>(moduleEntry(kWindowModule, kWindowEntries, error));
}

}  // namespace gw
