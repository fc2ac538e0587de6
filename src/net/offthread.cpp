/*
 * Runs one blocking call at a time on a thread started at first use, while the caller waits on an
 * eventfd through its waiter. run() posts a pointer to the work under the mutex; loop() calls it,
 * sets done_ and writes the eventfd to wake the caller. The eventfd only wakes: done_, read under
 * the mutex, decides whether the work has ended.
 */
#include "net/offthread.hpp"

#include <poll.h>

#include <cerrno>
#include <cstdint>

#include "ports/threadsignals.hpp"

namespace gw {

OffThread::~OffThread() {
  if (thread_.joinable()) {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  if (doneFd_ >= 0) ::close(doneFd_);
}

void OffThread::start() {
  if (thread_.joinable()) return;
  doneFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  // Signals go to the thread that waits, never to this one.
  thread_ = threadWithoutSignals([this] { loop(); });
}

void OffThread::loop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stopping_ || work_ != nullptr; });
    if (stopping_) return;
    const std::function<void()>* work = work_;
    // Unlocked during the work, so that run() can read done_ and call abort() meanwhile.
    lock.unlock();
    (*work)();
    lock.lock();
    work_ = nullptr;
    done_ = true;
    changed_.notify_all();
    if (doneFd_ >= 0) {
      const std::uint64_t one = 1;
      [[maybe_unused]] const ssize_t n = ::write(doneFd_, &one, sizeof one);
    }
  }
}

void OffThread::waitUntilDone() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return done_; });
}

OffThread::Ended OffThread::run(const std::function<void()>& work, IoWaiter* waiter, bool keyEnds,
                                const std::function<void()>& abort) {
  start();
  // Clears the count an earlier run left, which would wake the first wait at once.
  if (doneFd_ >= 0) {
    std::uint64_t drained = 0;
    [[maybe_unused]] const ssize_t n = ::read(doneFd_, &drained, sizeof drained);
  }
  {
    std::lock_guard lock(mutex_);
    done_ = false;
    // Only the address is kept; run() returns after done_ is set, so the caller's function
    // outlives its use.
    work_ = &work;
  }
  changed_.notify_all();
  if (doneFd_ < 0) {
    waitUntilDone();
    return Ended::done;
  }
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (done_) return Ended::done;
    }
    IoWaiter::Woken woken;
    try {
      woken = waitOn(waiter, doneFd_, POLLIN, -1, keyEnds);
    } catch (...) {
      abort();
      waitUntilDone();
      throw;
    }
    if (woken == IoWaiter::Woken::key || woken == IoWaiter::Woken::givenUp) {
      {
        std::lock_guard lock(mutex_);
        // Work that finished just as the key or stop came counts as done, without abort().
        if (done_) return Ended::done;
      }
      abort();
      waitUntilDone();
      return woken == IoWaiter::Woken::key ? Ended::key : Ended::givenUp;
    }
  }
}

}  // namespace gw
