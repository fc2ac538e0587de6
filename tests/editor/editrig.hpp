#pragma once
// The rig for the field editor and the dialogs built on it: scripted keys on a
// manual clock, with a guard that ends a run whose editor keeps blinking after
// the script ran out (the editor never waits without limit, so ScriptEnded
// alone would not stop it).
#include <chrono>
#include <deque>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "devices/display.hpp"
#include "support/rig.hpp"

namespace gwtest {

class BoundedKeys final : public gw::KeySource {
 public:
  BoundedKeys(ScriptedKeys& keys, gw::ManualClock& clock) : keys_(keys), clock_(clock) {}
  // Blinking allowed once the script is empty, in the manual clock's time.
  static constexpr std::chrono::seconds kIdleLimit{30};

  // Runs when the program waits for a key without limit and the script is
  // empty (the menu after a job, say); it may script the next keys.
  void then(std::function<void()> stage) { stages_.push_back(std::move(stage)); }
  // A key given once the script is empty and `ready` says so, at whichever
  // look that is: a key pressed while a page is being printed.
  void pressWhen(std::string key, std::function<bool()> ready) {
    gatedKey_ = std::move(key);
    gate_ = std::move(ready);
  }

  void takePresses(std::vector<std::string>& out) override {
    keys_.takePresses(out);
    if (gate_ && keys_.empty() && gate_()) {
      out.push_back(std::move(gatedKey_));
      gate_ = nullptr;
    }
  }
  void sleepUntilInput(std::chrono::milliseconds timeout) override {
    if (keys_.empty() && timeout.count() < 0 && !stages_.empty()) {
      auto stage = std::move(stages_.front());
      stages_.pop_front();
      stage();
      return;
    }
    if (timeout.count() >= 0 && keys_.empty()) {
      if (!idle_) idleSince_ = clock_.now();
      idle_ = true;
      if (clock_.now() - idleSince_ > kIdleLimit) throw ScriptEnded{};
    } else {
      idle_ = false;
    }
    keys_.sleepUntilInput(timeout);
  }

 private:
  ScriptedKeys& keys_;
  gw::ManualClock& clock_;
  std::deque<std::function<void()>> stages_;
  std::string gatedKey_;
  std::function<bool()> gate_;
  bool idle_ = false;
  gw::Duration idleSince_{0};
};

// Keeps one screen row as it stood each time the program was about to sleep,
// and the clock's time then: what a person saw from then until the next frame.
class RowRecorder final : public gw::Display {
 public:
  RowRecorder(const gw::ConsoleScreen& screen, gw::Clock& clock) : screen_(screen), clock_(clock) {}
  void present(bool urgent) override {
    if (!urgent || row == 0) return;
    if (row < 0 && !frames.empty() && screen_.generation() == lastGeneration_) return;
    lastGeneration_ = screen_.generation();
    times.push_back(clock_.now());
    if (row > 0) {
      frames.push_back(screen_.rowText(row));
      return;
    }
    std::string all;
    for (int r = 1; r <= gw::ConsoleScreen::kRows; ++r) all += screen_.rowText(r) + '\n';
    frames.push_back(std::move(all));
  }
  int row = 0;  // 0: record nothing; -1: every row, one line each
  std::vector<std::string> frames;
  std::vector<gw::Duration> times;  // when each frame was drawn

 private:
  const gw::ConsoleScreen& screen_;
  gw::Clock& clock_;
  std::uint64_t lastGeneration_ = 0;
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
  BoundedKeys bounded{keys, clock};
  InstantClock toneClock;
  RecordingToneSink sink;
  gw::Speaker speaker{toneClock, sink};
  gw::ConsoleScreen screen{&speaker};
  RowRecorder recorder{screen, clock};
  gw::KeyboardInput keyboard{&bounded, &recorder, &clock};
  gwtest::MemoryPrinterPort port;
  FrontEnd frontEnd;
  gw::Program program{screen, keyboard, speaker, &port};
  EditRig() { frontEnd.attach(program); }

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
  // A key pressed together with the one scripted last: it already waits when
  // the program looks for the next key after that one.
  void scriptWithLast(const std::string& key) {
    if (next_ < clock.now()) next_ = clock.now();
    keys.press(key, next_);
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
