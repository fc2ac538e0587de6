#pragma once
// How the program waits for a printer that is slow to take bytes, or for an
// input that has none yet. The interactive program keeps its screen drawn,
// takes the keys pressed meanwhile and notices a request to end while it
// waits; without a waiter a wait simply sleeps in poll().
#include <poll.h>

#include <algorithm>
#include <chrono>

namespace gw {

// Once the program is asked to end, the printer may still take the line in
// flight and the page's end: each wait then lasts at most kEndingGrace (a
// printer that keeps taking bytes keeps being waited for, one grace at a
// time), and none goes on past kEndingLimit after the request.
inline constexpr std::chrono::milliseconds kEndingGrace{200};
inline constexpr std::chrono::milliseconds kEndingLimit{1000};

// That rule: when a wait that began at `start` is given up, a stop having
// been asked for at `since`. `Time` is a time point or a clock's duration.
template <typename Time>
constexpr Time stopDeadline(Time start, Time since) {
  const Time grace = std::max(start, since) + kEndingGrace;
  const Time limit = since + kEndingLimit;
  return std::min(grace, limit);
}

// A key that stops the job ends its page as the job's abort always has: the
// rest of the line in flight, the form feed and the printer reset, waited
// for as long as the printer keeps taking bytes, however slowly (a 9-pin
// printer takes 160 characters a second, and a full pipe before it takes
// many seconds to drain). A printer that takes nothing for kKeyStopPatience
// is given up.
inline constexpr std::chrono::milliseconds kKeyStopPatience = kEndingLimit;

class IoWaiter {
 public:
  enum class Woken {
    ready,     // the descriptor is ready (or hung up, or in error)
    timedOut,  // the time ran out first
    key,       // a key press arrived first (only when asked for)
    givenUp,   // the program is ending and its stop has been thrown already,
               // or a key stopped the job and the printer has taken nothing
               // for kKeyStopPatience: the job is being ended, so nothing may
               // wait any longer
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
  // Without `keyEnds`, a key press that arrives during the wait is kept for
  // the program and stops the job: from then on a wait is given up once the
  // printer has taken nothing for kKeyStopPatience (printerTookBytes says
  // when it last did), and past that returns givenUp at once (the program
  // goes on; the job ends as a failed one).
  virtual Woken wait(int fd, short events, int timeoutMs, bool keyEnds) = 0;
  // A key has stopped the job between two waits (the page is being ended):
  // from now on its waits give a printer that takes nothing up, as above.
  virtual void keyStopsTheJob() {}
  // The job is over: a key's stop no longer counts.
  virtual void jobOver() {}
  // The printer took bytes: a write was accepted, or what waits ahead of the
  // printer (a pipe, a connection's queue) shrank. A key's stop waits on.
  virtual void printerTookBytes() {}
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
