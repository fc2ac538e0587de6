#pragma once
// Work that blocks where the program cannot wait through its waiter (inside
// libcups) runs on a thread of its own, and the calling thread waits for it
// through the waiter: the screen, the keys and a stop stay alive meanwhile.
// When the wait is given up (a stop, or a key where a key ends it), `abort`
// is called to cut the blocked work short (the connection shut down), and
// the work is waited for until it has returned; it must return soon after.
#include <sys/eventfd.h>
#include <unistd.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "ports/iowaiter.hpp"

namespace gw {

class OffThread {
 public:
  OffThread() = default;
  ~OffThread();
  OffThread(const OffThread&) = delete;
  OffThread& operator=(const OffThread&) = delete;

  enum class Ended { done, key, givenUp };

  // Runs `work` on the thread and waits for it through `waiter` (a plain
  // wait without one). A TerminationRequest thrown by the waiter is passed
  // on once the work has returned.
  Ended run(const std::function<void()>& work, IoWaiter* waiter, bool keyEnds,
            const std::function<void()>& abort);

 private:
  void start();
  void loop();
  void waitUntilDone();

  std::thread thread_;
  int doneFd_ = -1;
  std::mutex mutex_;
  std::condition_variable changed_;
  const std::function<void()>* work_ = nullptr;
  bool done_ = false;
  bool stopping_ = false;
};

}  // namespace gw
