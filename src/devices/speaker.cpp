/*
 * Plays queued tones on a thread of its own. tone() adds to the queue and play() takes from it,
 * both under mutex_; the one condition variable signals new tones, freed places and stopping
 * alike.
 */
#include "devices/speaker.hpp"

#include "ports/threadsignals.hpp"

namespace gw {

// player_ is the last member declared, so all that play() uses exists before the thread starts.
Speaker::Speaker(Clock& clock, ToneSink& sink)
    : clock_(clock), sink_(sink), player_(threadWithoutSignals([this] { play(); })) {}

Speaker::~Speaker() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    // Waiting tones are dropped, but join() still waits for the one being played.
    queue_.clear();
  }
  changed_.notify_all();
  player_.join();
}

void Speaker::tone(int hertz, double ticks) {
  if (!sink_.audible()) return;
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return queue_.size() < kQueueLimit || stopping_; });
  if (stopping_) return;
  // The sink is called with mutex_ held, so it must not call back into the Speaker.
  if (!playing_ && queue_.empty()) sink_.runStarted();
  queue_.push_back({hertz, ticks});
  changed_.notify_all();
}

void Speaker::alarm() {
  tone(1500, 1);
  tone(1500, 2);
  tone(1500, 1);
}

std::size_t Speaker::waiting() {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

bool Speaker::playing() {
  std::lock_guard lock(mutex_);
  return playing_;
}

void Speaker::play() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return !queue_.empty() || stopping_; });
    if (stopping_) return;
    const Tone t = queue_.front();
    queue_.pop_front();
    playing_ = true;
    changed_.notify_all();  // a place in the queue is free again
    sink_.toneStarted(t.hertz, t.ticks);
    // Unlocked during the sleep, so that tone() can queue meanwhile.
    lock.unlock();
    clock_.sleepFor(std::chrono::duration_cast<Duration>(
        std::chrono::duration<double>(t.ticks * kTickSeconds)));
    lock.lock();
    if (queue_.empty()) {
      playing_ = false;
      sink_.silence();
      changed_.notify_all();
    }
  }
}

}  // namespace gw
