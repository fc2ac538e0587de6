// TerminalKeys as the waiter for a printer or an input that is not ready:
// one poll() on the awaited descriptor, the terminal and the session's wake
// pipe, so the screen stays drawn, keys are taken as they come and a signal
// is acted on at once, with no thread per wait and no spinning.
#include <poll.h>

#include <algorithm>
#include <chrono>

#include "terminal/display.hpp"
#include "terminal/keysource.hpp"
#include "terminal/session.hpp"

namespace gw {

namespace {
long long ceilMs(Duration d) {
  const long long ms = std::chrono::ceil<std::chrono::milliseconds>(d).count();
  return ms < 0 ? 0 : ms;
}
}  // namespace

IoWaiter::Woken TerminalKeys::wait(int fd, short events, int timeoutMs, bool keyEnds) {
  const Duration start = clock_.now();
  for (;;) {
    if (keyEnds && !waiting_.empty()) return Woken::key;
    // A key during a wait that a key does not end: the job is stopped, and
    // the printer is given the line in flight and the page's end.
    if (!waiting_.empty()) keyStopsTheJob();
    long long ms = -1;
    if (timeoutMs >= 0) ms = std::max(0LL, timeoutMs - ceilMs(clock_.now() - start));
    if (ending_ != 0) {
      // Asked to end: the printer may take the line in flight and the page's
      // end meanwhile; then the wait is given up.
      const Duration left = stopDeadline(start, endingSince_) - clock_.now();
      if (left <= Duration{0}) {
        // Thrown once; the job's ending that follows gives its waits up.
        if (thrown_) return Woken::givenUp;
        giveUp();
      }
      const long long l = std::max(1LL, ceilMs(left));
      if (ms < 0 || l < ms) ms = l;
    }
    if (keyStop_) {
      // The same give-up for a key, without ending the program, but only for
      // a printer that has stopped taking bytes: one that takes them at its
      // own speed gets the line in flight and the page's end. Past it the
      // wait is given up and the job ends as a failed one.
      const Duration left = *keyStop_ + Duration(kKeyStopPatience) - clock_.now();
      if (left <= Duration{0}) return Woken::givenUp;
      const long long l = std::max(1LL, ceilMs(left));
      if (ms < 0 || l < ms) ms = l;
    }
    if (decoder_.inSequence()) {
      // Wake when a lone ESC has waited long enough to be the Escape key.
      const long long l = ceilMs(kEscapeTime - (clock_.now() - lastByte_));
      if (ms < 0 || l < ms) ms = l;
    }
    if (display_ && !terminalGone_) display_->present(true);

    pollfd fds[3] = {{fd, events, 0},
                     {terminalGone_ ? -1 : fd_, POLLIN, 0},
                     {session_ ? session_->wakeFd() : -1, POLLIN, 0}};
    const int r = ::poll(fds, 3, static_cast<int>(std::min(ms, 24LL * 3600 * 1000)));
    mustLook_ = true;
    if (r > 0 && fds[2].revents != 0) takeEvents();
    if (r > 0 && fds[1].revents != 0) readAvailable(waiting_);
    if (!keyEnds && !waiting_.empty()) keyStopsTheJob();
    if (decoder_.inSequence() && clock_.now() - lastByte_ >= kEscapeTime)
      decodeTimeout(decoder_, waiting_);
    pressesWaiting_ = !waiting_.empty() || ending_ != 0;
    if (r > 0 && fd >= 0 && fds[0].revents != 0) return Woken::ready;
    if (keyEnds && !waiting_.empty()) return Woken::key;
    if (timeoutMs >= 0 && clock_.now() - start >= std::chrono::milliseconds(timeoutMs))
      return Woken::timedOut;
  }
}

void TerminalKeys::keyStopsTheJob() {
  if (!keyStop_) keyStop_ = clock_.now();
}

void TerminalKeys::jobOver() { keyStop_.reset(); }

void TerminalKeys::printerTookBytes() {
  // The printer's patience runs from its last byte.
  if (keyStop_) keyStop_ = clock_.now();
}

}  // namespace gw
