#pragma once
// A Program on fakes: scripted keys on a manual clock, a silent or recording
// speaker, a memory printer, the grid itself as the screen.
#include <chrono>
#include <deque>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "core/program.hpp"
#include "devices/clock.hpp"
#include "devices/console.hpp"
#include "devices/keyboard.hpp"
#include "devices/speaker.hpp"
#include "dialogs/screenview.hpp"
#include "ports/printerport.hpp"
#include "support/memoryport.hpp"
#include "text/conditioning.hpp"

namespace gwtest {

// Thrown when the program waits for a key the script does not have: the run
// under test is over.
struct ScriptEnded {};

// Keys handed out in order. A key may be held back until the clock has moved
// a given time (at), so a script can press a key in the middle of a wait.
class ScriptedKeys final : public gw::KeySource {
 public:
  explicit ScriptedKeys(gw::ManualClock& clock) : clock_(clock) {}

  void press(std::string key, gw::Duration at = gw::Duration{0}) {
    script_.push_back({std::move(key), at});
  }
  void press(const std::vector<std::string>& keys) {
    for (const auto& k : keys) press(k);
  }
  // A braced list of keys; preferred over reading {"1", "8"} as one string.
  void press(std::initializer_list<std::string> keys) {
    for (const auto& k : keys) press(k);
  }
  // Every character of `text` as a key of its own.
  void type(const std::string& text) {
    for (char c : text) press(std::string(1, c));
  }
  // How many times sleepUntilInput ran, and how long without limit.
  int sleeps = 0;
  // Throw ScriptEnded when the program sleeps without limit and no key is left.
  bool endWhenIdle = true;

  void takePresses(std::vector<std::string>& out) override {
    while (!script_.empty() && script_.front().at <= clock_.now()) {
      out.push_back(std::move(script_.front().key));
      script_.pop_front();
    }
  }
  void sleepUntilInput(std::chrono::milliseconds timeout) override {
    ++sleeps;
    if (timeout.count() < 0) {
      if (script_.empty()) {
        if (endWhenIdle) throw ScriptEnded{};
        return;
      }
      if (script_.front().at > clock_.now()) clock_.advance(script_.front().at - clock_.now());
      return;
    }
    gw::Duration until = clock_.now() + timeout;
    if (!script_.empty() && script_.front().at < until)
      until = std::max(script_.front().at, clock_.now());
    clock_.advance(until - clock_.now());
  }
  bool empty() const { return script_.empty(); }

 private:
  struct Press {
    std::string key;
    gw::Duration at;
  };
  gw::ManualClock& clock_;
  std::deque<Press> script_;
};

// Records every tone the program queues.
class RecordingToneSink final : public gw::ToneSink {
 public:
  void runStarted() override { ++runs; }
  void toneStarted(int hertz, double ticks) override {
    std::lock_guard lock(mutex);
    tones.push_back({hertz, ticks});
  }
  std::mutex mutex;
  std::vector<std::pair<int, double>> tones;
  int runs = 0;
};

// What a front end keeps beside its Program for the whole run: how text
// files are read, the conditioning of a modern one, the screen view.
struct FrontEnd {
  gw::TextOptions textOptions;
  gw::LineConditioner conditioning;
  gw::ScreenView view;
  void attach(gw::Program& p) {
    p.textOptions = &textOptions;
    p.conditioning = &conditioning;
    p.view = &view;
  }
};

// The speaker's player runs on a real clock here so queued tones drain by
// themselves; tests of the queue itself build their own Speaker on a
// ManualClock.
struct Rig {
  gw::ManualClock clock;
  ScriptedKeys keys{clock};
  gw::SteadyClock toneClock;
  RecordingToneSink sink;
  gw::Speaker speaker{toneClock, sink};
  gw::ConsoleScreen screen{&speaker};
  gw::KeyboardInput keyboard{&keys, nullptr, &clock};
  gwtest::MemoryPrinterPort port;
  FrontEnd frontEnd;
  gw::Program program{screen, keyboard, speaker, &port};
  Rig() { frontEnd.attach(program); }
};

// The row's text from column `from`, `count` cells.
inline std::string cells(const gw::ConsoleScreen& s, int row, int from, int count) {
  return s.rowText(row).substr(static_cast<std::size_t>(from - 1), static_cast<std::size_t>(count));
}

// Bytes as readable text for failure messages: printable as is, others <27>.
inline std::string showBytes(std::string_view bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c >= 32 && c < 127) {
      out += static_cast<char>(c);
    } else {
      out += '<' + std::to_string(c) + '>';
    }
  }
  return out;
}

}  // namespace gwtest
