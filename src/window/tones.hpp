#pragma once
// The speaker's tones through the sound device: each tone a square wave of
// its frequency lasting an exact number of samples, queued back to back on
// the device the way the speaker played them.
//
// The speaker's player thread reports each tone as it starts. The samples of
// a tone go to the device at once, whole, so the device never waits on that
// thread's timing within a run; at the start of a run a short lead of
// silence lets the next tone arrive before the device needs it.
#include <SDL.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "devices/speaker.hpp"

namespace gw {

// The samples from `first` (inclusive) to `last` (exclusive), counted from
// the start of a run, of a run's tone lasting from `startTicks` for `ticks`:
// boundaries are rounded on the run's own time line, so a run of tones
// loses no sample to rounding.
struct SampleSpan {
  long long first, last;
};
SampleSpan toneSamples(double startTicks, double ticks, int rate);

// `count` samples of a square wave of `hertz` at `rate`, starting high.
void appendSquareWave(std::vector<std::int16_t>& out, int hertz, long long count, int rate,
                      std::int16_t amplitude);

class SdlToneSink final : public ToneSink {
 public:
  // The default sound device, or null with `error` saying why there is none.
  static std::unique_ptr<SdlToneSink> open(std::string& error);
  // Lets the tones already queued play out (a second at most), then closes
  // the device.
  ~SdlToneSink() override;

  void runStarted() override { newRun_.store(true); }
  void toneStarted(int hertz, double ticks) override;

  int rate() const { return rate_; }

 private:
  SdlToneSink(SDL_AudioDeviceID device, int rate, int bufferSamples);

  SDL_AudioDeviceID device_;
  int rate_;
  std::uint32_t leadBytes_;
  std::atomic<bool> newRun_{false};
  // The player thread's own: where the current run stands.
  double runTicks_ = 0;
  std::vector<std::int16_t> samples_;
};

}  // namespace gw
