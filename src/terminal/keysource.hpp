#pragma once
// Key presses from the terminal: bytes read from a file descriptor (standard
// input) without ever blocking, decoded into key values in the order the
// terminal sent them, and the signals the session recorded acted on: a
// request to end throws TerminationRequest, Ctrl-Z suspends, a resize or a
// resume has the display draw everything again.
#include <chrono>

#include "platform/clock.hpp"
#include "platform/keyboard.hpp"
#include "terminal/keydecoder.hpp"

namespace gw {

class TerminalSession;
class TerminalDisplay;

class TerminalKeys final : public KeySource {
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

 private:
  void handleEvents();
  void readAvailable(std::vector<std::string>& out);

  int fd_;
  Clock& clock_;
  TerminalSession* session_;
  TerminalDisplay* display_;
  KeyDecoderState decoder_;
  Duration lastByte_{0};
  Duration lastLook_{0};
  bool mustLook_ = true;
};

}  // namespace gw
