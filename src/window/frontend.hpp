#pragma once
// The window front end and the sound device as the program reaches them:
// through the entry table of the module gridweaver-window.so, which holds
// SDL and everything that draws, reads keys or plays tones with it. The
// terminal program loads it only for --window or --sound.
#include <string>

#include "ports/entrytable.hpp"

namespace gw {

class Clock;
class ConsoleScreen;
class Display;
class KeySource;
class ToneSink;

struct WindowOptions {
  // The window's first size in pixels; 0: the largest whole-number scale
  // of the screen that fits the desktop.
  int width = 0;
  int height = 0;
};

// An open window showing one screen model.
class WindowFrontEnd {
 public:
  virtual ~WindowFrontEnd() = default;
  virtual Display& display() = 0;
  // Closing the window (or Ctrl-C in it) throws TerminationRequest{SIGINT}
  // out of the key source.
  virtual KeySource& keys() = 0;
  // Saves what the window shows as a PNG file; "" or the reason.
  virtual std::string savePicture(const std::string& path) = 0;
};

// What the module offers. Each entry hands over an object the caller deletes;
// on failure it returns null and says why in `error`. The program's table is
// the module's own once it is loaded, or a stub without entries whose
// `missing` says why the module is not there.
struct WindowEntries {
  WindowFrontEnd* (*openWindow)(const ConsoleScreen& screen, Clock& clock,
                                const WindowOptions& options, std::string& error) = nullptr;
  ToneSink* (*openSound)(std::string& error) = nullptr;
  // Empty when the entries are there; else why the module is missing.
  std::string missing;
};

// The program's one window table: provide() its source, get() the table.
EntryTable<WindowEntries>& windowEntryTable();
inline const WindowEntries& windowEntries() { return windowEntryTable().get(); }

// The module's own table. Lives in the module.
const WindowEntries& windowModuleEntries();

}  // namespace gw
