#pragma once
// The terminal as the interactive program holds it: curses on standard input
// and output, the signals that end, suspend or resize the program, and the
// way back to the terminal as it was found, on every way out (option 8,
// Ctrl-C, SIGTERM, SIGHUP, Ctrl-Z, a crash), with its keypad mode and flow
// control.
//
// Signals only record what happened and wake the key source through a pipe;
// the program acts on them on its own thread (TerminalKeys). The few things a
// signal handler must reach live in this file's static storage, as signal
// handlers leave no other way; one session is open at a time.
#include <string>

#include "terminal/colours.hpp"

struct screen;

namespace gw {

class TerminalSession {
 public:
  TerminalSession() = default;
  ~TerminalSession() { close(); }
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;

  // Takes the terminal: saves its settings, installs the signal handlers,
  // starts curses on the alternate screen with the cursor hidden, the keypad
  // in application mode and flow control off. Returns "" or the reason it
  // could not (also a terminal type that cannot address the cursor).
  std::string open();
  // Gives the terminal back exactly as open() found it. Safe to call twice.
  void close();
  bool isOpen() const { return screen_ != nullptr; }

  // Whether glyphs go out as UTF-8 (the locale's character set).
  bool utf8() const { return utf8_; }
  ColourMode colourMode() const { return colourMode_; }

  // Readable when a signal has been recorded.
  int wakeFd() const;

  struct Events {
    int terminate = 0;  // the signal that asks the program to end, or 0
    bool suspend = false;
    bool resized = false;
    bool continued = false;
  };
  // What the signals recorded since the last call; empties the wake pipe.
  Events takeEvents();

  // Ctrl-Z: gives the terminal back, stops the process, takes the terminal
  // again when continued. The display must redraw everything afterwards.
  void suspend();
  // Takes the terminal's new size into curses.
  void applyResize();

 private:
  ::screen* screen_ = nullptr;
  bool utf8_ = false;
  ColourMode colourMode_ = ColourMode::none;
};

}  // namespace gw
