/*
 * Turns SIGINT, SIGTERM and SIGHUP into a flag and a byte in a pipe, so that a job can end in
 * order. The handler sets both; the pipe wakes the polls in wait and sleepUntilInput, signalSeen
 * picks up the flag, and takePresses or wait then throws a TerminationRequest. Flag, pipe and
 * saved actions are global, so only one StopSignals may live at a time.
 */
#include "commands/stopsignals.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

namespace gw {

namespace {

std::atomic<int> gStop{0};
int gWakeRead = -1;
int gWakeWrite = -1;
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction gSaved[3];

void onStop(int sig) {
  // The interrupted code may be about to read errno, which write can change.
  const int saved = errno;
  int expected = 0;
  if (!gStop.compare_exchange_strong(expected, sig)) {
    // Asked twice: the job is stuck somewhere; end now, the progress line
    // cleared.
    static const char kClear[] = "\r\033[K";
    if (::isatty(STDERR_FILENO) == 1) {
      [[maybe_unused]] ssize_t n = ::write(STDERR_FILENO, kClear, sizeof kClear - 1);
    }
    ::_exit(128 + sig);
  }
  if (gWakeWrite >= 0) {
    const char b = 1;
    [[maybe_unused]] ssize_t n = ::write(gWakeWrite, &b, 1);
  }
  errno = saved;
}

}  // namespace

StopSignals::StopSignals() {
  int fds[2];
  if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) == 0) {
    gWakeRead = fds[0];
    gWakeWrite = fds[1];
  }
  // Cleared before the handlers are installed; clearing it afterwards could lose a signal.
  gStop.store(0);
  for (std::size_t i = 0; i < 3; ++i) {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = onStop;
    sigemptyset(&sa.sa_mask);
    // No SA_RESTART: a write blocked on standard output returns, so the
    // write loop can ask whether to go on.
    sa.sa_flags = 0;
    ::sigaction(kSignals[i], &sa, &gSaved[i]);
  }
}

StopSignals::~StopSignals() {
  // The old handlers return first, so that onStop cannot write to a closed descriptor.
  for (std::size_t i = 0; i < 3; ++i) ::sigaction(kSignals[i], &gSaved[i], nullptr);
  if (gWakeRead >= 0) ::close(gWakeRead);
  if (gWakeWrite >= 0) ::close(gWakeWrite);
  gWakeRead = gWakeWrite = -1;
}

int StopSignals::signalSeen() {
  if (seen_ == 0) {
    seen_ = gStop.load();
    if (seen_ != 0) since_ = std::chrono::steady_clock::now();
  }
  return seen_;
}

void StopSignals::giveUp(int sig) {
  thrown_ = true;
  throw TerminationRequest{sig};
}

void StopSignals::takePresses(std::vector<std::string>&) {
  if (const int sig = signalSeen()) giveUp(sig);
}

void StopSignals::sleepUntilInput(std::chrono::milliseconds timeout) {
  pollfd p{gWakeRead, POLLIN, 0};
  ::poll(&p, 1, static_cast<int>(timeout.count()));
}

IoWaiter::Woken StopSignals::wait(int fd, short events, int timeoutMs, bool) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  for (;;) {
    long long ms = -1;
    if (timeoutMs >= 0) {
      const auto spent =
          std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
      ms = std::max(0LL, timeoutMs - static_cast<long long>(spent));
    }
    if (const int sig = signalSeen()) {
      // Asked to end: this wait has a grace, and no wait lasts past the
      // limit after the request.
      const Clock::time_point until = stopDeadline(start, since_);
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
      if (left <= 0) {
        // Once the request was thrown, a later wait reports givenUp instead of throwing again
        // while the first exception unwinds.
        if (thrown_) return Woken::givenUp;
        giveUp(sig);
      }
      if (ms < 0 || left < ms) ms = left;
    }
    // The byte in the pipe is never read, so after the signal is seen the pipe is replaced by -1,
    // which poll skips; otherwise each poll would return at once.
    pollfd fds[2] = {{fd, events, 0}, {seen_ ? -1 : gWakeRead, POLLIN, 0}};
    const int r = ::poll(fds, 2, static_cast<int>(std::min(ms, 24LL * 3600 * 1000)));
    if (r > 0 && fd >= 0 && fds[0].revents != 0) return Woken::ready;
    // A poll that was interrupted or cut short goes round again until the caller's own limit has
    // passed; a negative timeoutMs sets none.
    if (timeoutMs >= 0 && Clock::now() - start >= std::chrono::milliseconds(timeoutMs))
      return Woken::timedOut;
  }
}

}  // namespace gw
