#pragma once
// The rig for the field editor and the dialogs built on it: scripted keys on a
// manual clock, with a guard that ends a run whose editor keeps blinking after
// the script ran out (the editor never waits without limit, so ScriptEnded
// alone would not stop it).
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/display.hpp"
#include "support/rig.hpp"

namespace gwtest {

class BoundedKeys final : public gw::KeySource {
 public:
  explicit BoundedKeys(ScriptedKeys& keys) : keys_(keys) {}
  // Timed sleeps allowed once the script is empty: about 30 s of blinking.
  static constexpr int kIdleLimit = 3000;

  void takePresses(std::vector<std::string>& out) override { keys_.takePresses(out); }
  void sleepUntilInput(std::chrono::milliseconds timeout) override {
    if (timeout.count() >= 0 && keys_.empty()) {
      if (++idle_ > kIdleLimit) throw ScriptEnded{};
    } else {
      idle_ = 0;
    }
    keys_.sleepUntilInput(timeout);
  }

 private:
  ScriptedKeys& keys_;
  int idle_ = 0;
};

// Keeps one screen row as it stood each time the program was about to sleep:
// what a person saw between two counts of the editor's waits.
class RowRecorder final : public gw::Display {
 public:
  explicit RowRecorder(const gw::ConsoleScreen& screen) : screen_(screen) {}
  void present(bool urgent) override {
    if (urgent && row > 0) frames.push_back(screen_.rowText(row));
  }
  int row = 0;  // 0: record nothing
  std::vector<std::string> frames;

 private:
  const gw::ConsoleScreen& screen_;
};

// The tone player's clock: every tone ends at once, so the records are
// complete as soon as the speaker is quiet and no test waits on real time.
class InstantClock final : public gw::Clock {
 public:
  gw::Duration now() override { return gw::Duration{0}; }
  void sleepFor(gw::Duration) override {}
};

struct EditRig {
  gw::ManualClock clock;
  ScriptedKeys keys{clock};
  BoundedKeys bounded{keys};
  InstantClock toneClock;
  RecordingToneSink sink;
  gw::Speaker speaker{toneClock, sink};
  gw::ConsoleScreen screen{&speaker};
  RowRecorder recorder{screen};
  gw::KeyboardInput keyboard{&bounded, clock, &recorder};
  gw::MemoryPrinterPort port;
  gw::Program program{screen, keyboard, speaker, &port};

  // Presses the keys one after another, each a second of blinking after the
  // one before (counted from now), so Left and Right, which run at the
  // editor's check points, keep their place among the ordinary keys.
  void script(const std::vector<std::string>& presses) {
    if (next_ < clock.now()) next_ = clock.now();
    for (const auto& k : presses) {
      next_ += std::chrono::seconds(1);
      keys.press(k, next_);
    }
  }
  void scriptText(const std::string& text) {
    for (char c : text) script({std::string(1, c)});
  }

  // The frequencies of every tone queued so far, once the speaker is quiet.
  std::vector<int> tones() {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while ((speaker.playing() || speaker.waiting() > 0) &&
           std::chrono::steady_clock::now() < give_up)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::lock_guard lock(sink.mutex);
    std::vector<int> out;
    for (const auto& t : sink.tones) out.push_back(t.first);
    return out;
  }

 private:
  gw::Duration next_ = clock.now();
};

// Frequencies of the error sounds, for comparing with EditRig::tones().
inline const std::vector<int> kAlarm = {1500, 1500, 1500};
inline const std::vector<int> kRefusal = {1000, 1500, 1500};

inline std::vector<int> concat(std::vector<std::vector<int>> parts) {
  std::vector<int> out;
  for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

}  // namespace gwtest
