#pragma once
// Key presses from the terminal: bytes read from a file descriptor (standard
// input) without ever blocking, decoded into key values in the order the
// terminal sent them, and the signals the session recorded acted on: a
// request to end throws TerminationRequest, Ctrl-Z suspends, a resize or a
// resume has the display draw everything again.
#include <chrono>
#include <optional>

#include "devices/clock.hpp"
#include "devices/keyboard.hpp"
#include "ports/iowaiter.hpp"
#include "terminal/keydecoder.hpp"

namespace gw {

class TerminalSession;
class TerminalDisplay;

// It is also the program's waiter for a slow printer or input (portwait.cpp):
// the terminal, the session's signals and the awaited descriptor in one
// poll(), the screen drawn before it sleeps.
class TerminalKeys final : public KeySource, public IoWaiter {
 public:
  // A lone ESC is the Escape key when no byte follows within this time.
  static constexpr std::chrono::milliseconds kEscapeTime{50};
  // The reading and printing loops poll once a line: the terminal is read
  // at most once a millisecond there, and at once after every sleep.
  static constexpr std::chrono::milliseconds kLookInterval{1};

  // `session` and `display` may be null: keys from a plain descriptor.
  TerminalKeys(int fd, Clock& clock, TerminalSession* session, TerminalDisplay* display)
      : fd_(fd), clock_(clock), session_(session), display_(display) {}

  void takePresses(std::vector<std::string>& out) override;
  void sleepUntilInput(std::chrono::milliseconds timeout) override;
  // The terminal is looked at once a millisecond at most; reading the clock
  // at every line to know that costs more than the line, and a look also
  // asks the display whether a frame is due, another clock read. One look
  // in a few dozen lines is still a few microseconds after a key. Presses
  // read during a wait are taken at the next poll.
  int pollsPerLook() const override { return 64; }
  Woken wait(int fd, short events, int timeoutMs, bool keyEnds) override;
  void keyStopsTheJob() override;
  void jobOver() override;
  void printerTookBytes() override;

 private:
  // Acts on what the signals recorded; a request to end is noted, not thrown.
  void takeEvents();
  void handleEvents();
  void readAvailable(std::vector<std::string>& out);
  void noteEnding(int signal);
  [[noreturn]] void giveUp();

  int fd_;
  Clock& clock_;
  TerminalSession* session_;
  TerminalDisplay* display_;
  KeyDecoderState decoder_;
  Duration lastByte_{0};
  Duration lastLook_{0};
  bool mustLook_ = true;
  // Presses read while a wait ran, handed out at the next look.
  std::vector<std::string> waiting_;
  bool terminalGone_ = false;
  int ending_ = 0;  // the signal that asked the program to end, or 0
  Duration endingSince_{0};
  bool thrown_ = false;  // the request to end has been thrown
  // When a key stopped the job that is printing, if one did, or when the
  // printer last took bytes after it.
  std::optional<Duration> keyStop_;
};

}  // namespace gw
