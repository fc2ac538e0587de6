#pragma once
// How the program waits for a printer that is slow to take bytes, or for an
// input that has none yet. The interactive program keeps its screen drawn,
// takes the keys pressed meanwhile and notices a request to end while it
// waits; without a waiter a wait simply sleeps in poll().
#include <poll.h>

namespace gw {

class IoWaiter {
 public:
  enum class Woken {
    ready,     // the descriptor is ready (or hung up, or in error)
    timedOut,  // the time ran out first
    key,       // a key press arrived first (only when asked for)
  };
  virtual ~IoWaiter() = default;
  // Sleeps until `fd` (-1: none, only the time) is ready for `events`,
  // `timeoutMs` has passed (-1: no limit) or, with `keyEnds`, a key press
  // has arrived. When the program has been asked to end, the descriptor is
  // given a short grace to become ready; after it the wait is given up by
  // throwing TerminationRequest, and whatever the device took stays taken.
  virtual Woken wait(int fd, short events, int timeoutMs, bool keyEnds) = 0;
};

// One wait through `waiter`, or a plain poll() without one.
inline IoWaiter::Woken waitOn(IoWaiter* waiter, int fd, short events, int timeoutMs,
                              bool keyEnds = false) {
  if (waiter) return waiter->wait(fd, events, timeoutMs, keyEnds);
  pollfd p{fd, events, 0};
  const int r = ::poll(&p, fd >= 0 ? 1 : 0, timeoutMs);
  return r > 0 ? IoWaiter::Woken::ready : IoWaiter::Woken::timedOut;
}

}  // namespace gw
