/*
 * Gives real monotonic time, or a manual time whose sleepers wait under one mutex until advance()
 * moves it.
 */
#include "devices/clock.hpp"

#include <thread>

namespace gw {

Duration SteadyClock::now() {
  return std::chrono::duration_cast<Duration>(std::chrono::steady_clock::now().time_since_epoch());
}

void SteadyClock::sleepFor(Duration d) { std::this_thread::sleep_for(d); }

Duration ManualClock::now() {
  std::lock_guard lock(mutex_);
  return now_;
}

void ManualClock::sleepFor(Duration d) {
  std::unique_lock lock(mutex_);
  // Fixed on entry: at 5, a sleep of 10 ends once advances reach 15.
  const Duration until = now_ + d;
  ++sleepers_;
  moved_.notify_all();
  // Waiting releases the mutex, so advance() can take it; a zero or negative sleep returns at
  // once.
  moved_.wait(lock, [&] { return now_ >= until; });
  --sleepers_;
  moved_.notify_all();
}

void ManualClock::advance(Duration d) {
  std::lock_guard lock(mutex_);
  now_ += d;
  moved_.notify_all();
}

int ManualClock::sleepers() {
  std::lock_guard lock(mutex_);
  return sleepers_;
}

}  // namespace gw
