#pragma once
// How the program waits for a printer that is slow to take bytes, or for an
// input that has none yet. The interactive program keeps its screen drawn,
// takes the keys pressed meanwhile and notices a request to end while it
// waits; without a waiter a wait simply sleeps in poll().
#include <poll.h>

#include <chrono>

namespace gw {

// Once the program is asked to end, the printer may still take the line in
// flight and the page's end: each wait then lasts at most kEndingGrace (a
// printer that keeps taking bytes keeps being waited for, one grace at a
// time), and none goes on past kEndingLimit after the request.
inline constexpr std::chrono::milliseconds kEndingGrace{200};
inline constexpr std::chrono::milliseconds kEndingLimit{1000};

class IoWaiter {
 public:
  enum class Woken {
    ready,     // the descriptor is ready (or hung up, or in error)
    timedOut,  // the time ran out first
    key,       // a key press arrived first (only when asked for)
    givenUp,   // the program is ending and its stop has been thrown already:
               // the job is being ended, so nothing may wait any longer
  };
  virtual ~IoWaiter() = default;
  // Sleeps until `fd` (-1: none, only the time) is ready for `events`,
  // `timeoutMs` has passed (-1: no limit) or, with `keyEnds`, a key press
  // has arrived. When the program has been asked to end, the descriptor is
  // given a short grace to become ready (kEndingGrace, within kEndingLimit);
  // after it the wait is given up by throwing TerminationRequest, and
  // whatever the device took stays taken.
  // The request is thrown once: while the job is then ended (the page's end
  // sent, the printer's job finished) a wait still has what is left of the
  // grace, then returns givenUp at once, so ending a job never waits long
  // and never throws a second time.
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
