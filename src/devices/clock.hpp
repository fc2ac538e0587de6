#pragma once
// Time as the program sees it: a monotonic "now" and a sleep. The tone player
// sleeps on it; tests drive a manual clock by hand.
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace gw {

using Duration = std::chrono::nanoseconds;

class Clock {
 public:
  virtual ~Clock() = default;
  virtual Duration now() = 0;
  virtual void sleepFor(Duration d) = 0;
};

class SteadyClock final : public Clock {
 public:
  Duration now() override;
  void sleepFor(Duration d) override;
};

// Time moves only when a test calls advance(); sleepFor() blocks the calling
// thread until another thread has advanced the clock far enough.
class ManualClock final : public Clock {
 public:
  Duration now() override;
  void sleepFor(Duration d) override;
  void advance(Duration d);
  // Number of threads blocked in sleepFor right now.
  int sleepers();

 private:
  std::mutex mutex_;
  std::condition_variable moved_;
  Duration now_{0};
  int sleepers_ = 0;
};

}  // namespace gw
