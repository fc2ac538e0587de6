#pragma once
// The keyboard: a buffer of key values fed by a KeySource, a poll that never
// waits, a wait that sleeps, and the interception of Left and Right that the
// field editor rests on.
//
// A key value is "" (no key), one character (an ordinary key) or the
// character 0 followed by the PC scan code (an extended key).
#include <chrono>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "devices/clock.hpp"

namespace gw {

class Display;

namespace keys {
inline const std::string enter = "\r";
inline const std::string escape = "\x1b";
inline std::string extended(char scan) { return std::string{'\0', scan}; }
inline const std::string insert = extended(82);
inline const std::string del = extended(83);
inline const std::string left = extended(75);
inline const std::string right = extended(77);
inline const std::string up = extended(72);
inline const std::string down = extended(80);
inline const std::string home = extended(71);
inline const std::string end = extended(79);
inline const std::string pageUp = extended(73);
inline const std::string pageDown = extended(81);
// F1..F10 and, from the enhanced keyboard, F11 and F12.
inline std::string function(int n) {
  return extended(static_cast<char>(n <= 10 ? 58 + n : 133 + (n - 11)));
}
inline const std::string shiftTab = extended(15);
// Ctrl+2 (Ctrl+@, the NUL character).
inline const std::string ctrlTwo = extended(3);
// Alt with a letter or digit key (Alt+X is 0 followed by 45); any other key
// with Alt is `other`.
std::string alt(char c);
// A key the PC keyboard has no value of its own for, as a terminal may send
// many: an extended key that nothing in the program acts on, so it counts
// where any key will do and does nothing elsewhere.
inline const std::string other = extended(0);

// Presses a KeySource may deliver that are not key values themselves: the
// keypad keys 4 and 6, which share their scan codes with Left and Right. Each
// is the character 0, the scan code and the digit: while Left or Right is
// intercepted the press is taken by its scan code as that key, otherwise it
// reaches the buffer as the digit.
inline const std::string keypad4 = std::string{'\0', 75, '4'};
inline const std::string keypad6 = std::string{'\0', 77, '6'};
}  // namespace keys

// Thrown out of a KeySource when the person asked the program to end (Ctrl-C,
// SIGTERM, SIGHUP); main catches it, flushes the printer and gives the
// terminal back.
struct TerminationRequest {
  int signal;
};

// Where key presses come from: delivers raw presses in arrival order.
class KeySource {
 public:
  virtual ~KeySource() = default;
  // Appends every press that has arrived to `out`, oldest first. Never waits.
  // Called at every poll, once a line in the reading and printing loops: a
  // source whose look costs a system call keeps it to about once a
  // millisecond itself.
  virtual void takePresses(std::vector<std::string>& out) = 0;
  // Sleeps until input may have arrived or `timeout` has passed; a negative
  // timeout waits without limit.
  virtual void sleepUntilInput(std::chrono::milliseconds timeout) = 0;
  // How many polls of the reading and printing loops make one look at this
  // source (see KeyboardInput::pollKeyInLoop). 1: every poll looks.
  virtual int pollsPerLook() const { return 1; }
  // False for a source that never delivers a press (it only turns signals
  // into TerminationRequest): then no key can end a job half way.
  virtual bool deliversKeys() const { return true; }
  // Set while presses wait to be taken (a source that reads keys during a
  // wait of its own): the next poll looks, whatever pollsPerLook says.
  bool pressesWaiting() const { return pressesWaiting_; }

 protected:
  bool pressesWaiting_ = false;
};

enum class CursorKey { left = 0, right = 1 };

struct Interception {
  bool enabled = false;
  bool pending = false;
  bool running = false;
  std::function<void()> handler;
};

class KeyboardInput {
 public:
  // `source` may be null: no key ever arrives (a run without a keyboard).
  // With a clock, a wait of counts sleeps across the counts in which nothing
  // can happen instead of waking at every one.
  explicit KeyboardInput(KeySource* source, Display* display = nullptr, Clock* clock = nullptr)
      : source_(source),
        display_(display),
        clock_(clock),
        pollsPerLook_(source && source->pollsPerLook() > 1 ? source->pollsPerLook() : 1) {}

  // The next key value from the buffer, or "" at once. Inline: the reading
  // and printing loops call it once a line.
  std::string pollKey() {
    if (buffer_.empty()) {
      if (!source_) return {};
      look();
      if (buffer_.empty()) return {};
    }
    std::string key = std::move(buffer_.front());
    buffer_.pop_front();
    return key;
  }
  // The poll of the reading and printing loops, once a line. A key already in
  // the buffer is taken at once; the source is looked at only at every
  // pollsPerLook()-th call, since a look may cost a clock read or a system
  // call and the loops run millions of lines a second.
  std::string pollKeyInLoop() {
    if (loopPollFindsNothing()) return {};
    std::string key = std::move(buffer_.front());
    buffer_.pop_front();
    return key;
  }
  // The same poll without taking the key: false when a key waits in the
  // buffer (pollKey then takes it). The loops call it once a line or cell,
  // so nothing here builds a string.
  bool loopPollFindsNothing() {
    if (buffer_.empty()) {
      if (!source_ || (--untilLook_ > 0 && !source_->pressesWaiting())) return true;
      untilLook_ = pollsPerLook_;
      look();
      if (buffer_.empty()) return true;
    }
    return false;
  }
  // How many loop polls from now would find nothing without a doubt: no key
  // waits and the source is not looked at in them. A loop may make that
  // many at once with skipLoopPolls.
  int quietLoopPolls() const {
    if (!buffer_.empty()) return 0;
    if (!source_) return kManyPolls;
    return source_->pressesWaiting() ? 0 : untilLook_ - 1;
  }
  // n loop polls that find nothing, n at most quietLoopPolls().
  void skipLoopPolls(int n) {
    if (source_) untilLook_ -= n;
  }
  static constexpr int kManyPolls = 1 << 30;
  // Whether a key can ever come from here: one is in the buffer, or the
  // source delivers presses.
  bool deliversKeys() const { return !buffer_.empty() || (source_ && source_->deliversKeys()); }
  // Sleeps until a key arrives and returns it.
  std::string waitKey();
  void setCursorKeyInterception(CursorKey key, bool on);
  void setCursorKeyHandler(CursorKey key, std::function<void()> handler);
  // Runs the handler of one pending cursor key, Left before Right.
  void checkPoint();
  // One count of a wait: sleeps up to `count` unless an ordinary key already
  // waits in the buffer, so a typed key never waits for a wait to run out.
  void idleCount(std::chrono::milliseconds count);
  // A wait of `counts` counts of `count` each, a check point at every count.
  // It keeps the timing of one idleCount after each check point: a count
  // sleeps only while no ordinary key waits, and input ends the count it
  // arrives in. But while no cursor key waits for its handler, the counts
  // up to the next input are slept in one: a blinking field wakes at each
  // change of the blink or a key, not at every count.
  void waitCounts(int counts, std::chrono::milliseconds count);

  const Interception& interception(CursorKey key) const { return cursor_[static_cast<int>(key)]; }

 private:
  // Takes what the source has and routes it: intercepted keys to pending,
  // the rest to the buffer.
  void look();
  void route(std::string press);
  // A pending cursor key that the next check point would hand to its handler.
  bool cursorKeyReady() const;

  KeySource* source_;
  Display* display_;
  Clock* clock_;
  std::deque<std::string> buffer_;
  std::vector<std::string> arrived_;
  Interception cursor_[2];
  int pollsPerLook_;
  int untilLook_ = 1;
};

}  // namespace gw
