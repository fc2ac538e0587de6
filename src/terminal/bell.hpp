#pragma once
// Tones as the terminal's bell. A run of back-to-back tones (the alarm's
// three, the field editor's refusal) rings once: the speaker reports the
// start of each run, and the display rings at its next present.
#include <atomic>

#include "devices/speaker.hpp"

namespace gw {

class TerminalBell final : public ToneSink {
 public:
  void runStarted() override { ring_.store(true); }
  // True once for every run started since the last call.
  bool takeRing() { return ring_.exchange(false); }

 private:
  std::atomic<bool> ring_{false};
};

}  // namespace gw
