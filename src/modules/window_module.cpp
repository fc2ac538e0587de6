// gridweaver-window.so: the window front end and the sound device, with SDL.
#include <type_traits>

#include "modules/entries.hpp"
#include "window/frontend.hpp"

extern "C" const gw::WindowEntries* gw_window_entries() { return &gw::windowModuleEntries(); }

static_assert(std::is_same_v<decltype(gw_window_entries), gw::WindowEntriesEntry>);
