#include "terminal/keysource.hpp"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "terminal/display.hpp"
#include "terminal/session.hpp"

namespace gw {

void TerminalKeys::noteEnding(int signal) {
  if (ending_ != 0) return;
  ending_ = signal;
  endingSince_ = clock_.now();
}

void TerminalKeys::handleEvents() {
  takeEvents();
  if (ending_ != 0) giveUp();
}

void TerminalKeys::giveUp() {
  thrown_ = true;
  throw TerminationRequest{ending_};
}

void TerminalKeys::takeEvents() {
  if (!session_) return;
  const TerminalSession::Events e = session_->takeEvents();
  if (e.terminate != 0) noteEnding(e.terminate);
  if (e.suspend) session_->suspend();
  if (e.resized) session_->applyResize();
  if ((e.suspend || e.resized || e.continued) && display_) display_->invalidate();
}

void TerminalKeys::readAvailable(std::vector<std::string>& out) {
  char buf[4096];
  // A few reads at most: a flood of input must not hold the program here.
  for (int round = 0; round < 8 && !terminalGone_; ++round) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0 || p.revents == 0) return;
    const ssize_t n = ::read(fd_, buf, sizeof buf);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
    if (n <= 0) {
      // The terminal is gone (end of input or an error): end as a hang-up
      // would, rather than wait for keys that never come.
      terminalGone_ = true;
      noteEnding(SIGHUP);
      return;
    }
    lastByte_ = clock_.now();
    decodeBytes(decoder_, std::string_view(buf, static_cast<std::size_t>(n)), out);
    if (static_cast<std::size_t>(n) < sizeof buf) return;
  }
}

void TerminalKeys::takePresses(std::vector<std::string>& out) {
  for (auto& press : waiting_) out.push_back(std::move(press));
  waiting_.clear();
  pressesWaiting_ = false;
  const Duration now = clock_.now();
  if (!mustLook_ && now - lastLook_ < kLookInterval) return;
  mustLook_ = false;
  lastLook_ = now;
  handleEvents();
  readAvailable(out);
  if (ending_ != 0) giveUp();
  if (decoder_.inSequence() && clock_.now() - lastByte_ >= kEscapeTime)
    decodeTimeout(decoder_, out);
}

void TerminalKeys::sleepUntilInput(std::chrono::milliseconds timeout) {
  // Waiting for a key: whatever a key stopped is over.
  keyStop_.reset();
  long long ms = timeout.count() < 0 ? -1 : timeout.count();
  if (decoder_.inSequence()) {
    // Wake when a lone ESC has waited long enough to be the Escape key.
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(kEscapeTime - (clock_.now() - lastByte_));
    const long long l = left.count() < 0 ? 0 : left.count();
    if (ms < 0 || l < ms) ms = l;
  }
  if (ms > 24LL * 3600 * 1000) ms = 24LL * 3600 * 1000;
  pollfd fds[2] = {{terminalGone_ ? -1 : fd_, POLLIN, 0},
                   {session_ ? session_->wakeFd() : -1, POLLIN, 0}};
  ::poll(fds, 2, static_cast<int>(ms));
  mustLook_ = true;
  handleEvents();
}

}  // namespace gw
