#pragma once
// The speaker: a queue of up to 32 waiting tones played one after the other
// by a player thread beside the program. tone() returns at once unless 32
// tones already wait; with a sink that never sounds it always returns at once.
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "devices/clock.hpp"

namespace gw {

// One clock tick of the PC timer, in seconds: 65536 / 1193182.
inline constexpr double kTickSeconds = 65536.0 / 1193182.0;

// Where tones sound. runStarted() is called on the thread that queued the
// first tone of a run of back-to-back tones; toneStarted() and silence() on
// the player thread.
class ToneSink {
 public:
  virtual ~ToneSink() = default;
  virtual void runStarted() {}
  virtual void toneStarted(int /*hertz*/, double /*ticks*/) {}
  virtual void silence() {}
  // False for a sink that never sounds: its tones take no time at all, so a
  // file full of BEL bytes does not hold a quiet run up for minutes.
  virtual bool audible() const { return true; }
};

class SilentToneSink final : public ToneSink {
 public:
  bool audible() const override { return false; }
};

class Speaker {
 public:
  static constexpr std::size_t kQueueLimit = 32;

  Speaker(Clock& clock, ToneSink& sink);
  ~Speaker();
  Speaker(const Speaker&) = delete;
  Speaker& operator=(const Speaker&) = delete;

  // Queue a tone of `hertz` (37 or more) lasting `ticks` clock ticks.
  void tone(int hertz, double ticks);
  // The error sound: 1500 Hz for 1, 2 and 1 ticks.
  void alarm();

  // Tones waiting, not counting the one playing.
  std::size_t waiting();
  bool playing();

 private:
  struct Tone {
    int hertz;
    double ticks;
  };
  void play();

  Clock& clock_;
  ToneSink& sink_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Tone> queue_;
  bool playing_ = false;
  bool stopping_ = false;
  std::thread player_;
};

}  // namespace gw
