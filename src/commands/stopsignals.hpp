#pragma once
// How `gridweaver print` takes SIGINT, SIGTERM and SIGHUP: the handler only
// records the signal and wakes a pipe; the job sees it at its next poll for
// a key (after the line in flight), which throws TerminationRequest, so the
// open page gets its FF ESC "@" and the progress line is cleared. A wait for
// a printer or an input that is not ready wakes on the signal too, gives the
// printer a short grace and is then given up. A second signal ends the
// program at once.
#include <chrono>

#include "devices/keyboard.hpp"
#include "ports/iowaiter.hpp"

namespace gw {

class StopSignals final : public KeySource, public IoWaiter {
 public:
  StopSignals();
  ~StopSignals() override;
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  // No keys; throws TerminationRequest once a signal has come.
  void takePresses(std::vector<std::string>& out) override;
  void sleepUntilInput(std::chrono::milliseconds timeout) override;
  // A signal is looked for every few dozen lines: a few microseconds late.
  int pollsPerLook() const override { return 64; }
  bool deliversKeys() const override { return false; }
  Woken wait(int fd, short events, int timeoutMs, bool keyEnds) override;

 private:
  int signalSeen();
  [[noreturn]] void giveUp(int sig);
  std::chrono::steady_clock::time_point since_{};
  int seen_ = 0;
  bool thrown_ = false;  // the stop has been thrown: later waits give up
};

}  // namespace gw
