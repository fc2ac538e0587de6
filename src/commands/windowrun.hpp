#pragma once
// The interactive program in a window (--window), and the sound device for
// the terminal program (--sound), both from the module gridweaver-window.so.
#include <memory>

#include "commands/interactive.hpp"

namespace gw {

class ToneSink;

// Runs the program in a window. Without a display (or without the module)
// it says so and returns 1; it never falls back to the terminal, so a
// script that asked for a window learns that it got none.
int runInWindow(const InteractiveOptions& options);

// The sound device as a tone sink, or null after one warning on standard
// error saying why there is none.
std::unique_ptr<ToneSink> openSoundDevice();

}  // namespace gw
