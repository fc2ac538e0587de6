// The speaker's tones through SDL audio, captured by SDL's disk driver.
#include "window/tones.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

#include "app/binaryrun.hpp"
#include "devices/clock.hpp"
#include "devices/speaker.hpp"
#include "window/listen.hpp"
#include "window/sdlrig.hpp"

namespace {

TEST(ToneSamples, ARunLosesNoSampleToRounding) {
  // The alarm's 1, 2 and 1 ticks at 44100 Hz: each boundary rounded on the
  // run's time line, so the three add up to the run's own length.
  long long total = 0;
  double at = 0;
  for (double ticks : {1.0, 2.0, 1.0, 4.5}) {
    const gw::SampleSpan s = gw::toneSamples(at, ticks, 44100);
    EXPECT_EQ(s.first, std::llround(at * gw::kTickSeconds * 44100));
    total += s.last - s.first;
    at += ticks;
  }
  EXPECT_EQ(total, std::llround(8.5 * gw::kTickSeconds * 44100));
}

TEST(ToneSamples, ASquareWaveHasItsFrequencysHalfPeriods) {
  std::vector<std::int16_t> w;
  gw::appendSquareWave(w, 1000, 441, 44100, 100);  // 10 ms: ten periods
  ASSERT_EQ(w.size(), 441u);
  int changes = 0;
  for (std::size_t i = 1; i < w.size(); ++i) changes += w[i] != w[i - 1];
  EXPECT_EQ(changes, 19);  // 20 half periods
  EXPECT_EQ(w[0], 100);
  EXPECT_EQ(w[22], 100);  // the second half period starts at 22.05
  EXPECT_EQ(w[23], -100);
}

TEST(SoundDevice, ARefusalThenAnAlarmSoundAsQueuedBackToBack) {
  gwtest::ScratchDir dir;
  const std::string capture = dir / "sound.raw";
  gwtest::useOffscreenSdl("disk");
  ::setenv("SDL_DISKAUDIOFILE", capture.c_str(), 1);
  int rate = 0;
  {
    std::string error;
    std::unique_ptr<gw::SdlToneSink> sink = gw::SdlToneSink::open(error);
    ASSERT_TRUE(sink) << error;
    rate = sink->rate();
    gw::SteadyClock clock;
    gw::Speaker speaker(clock, *sink);
    auto untilQuiet = [&] {
      while (speaker.playing() || speaker.waiting() > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    };
    // The field editor's refusal, a pause, the alarm.
    speaker.tone(1000, 1);
    speaker.tone(1500, 2);
    speaker.tone(1500, 1);
    untilQuiet();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    speaker.alarm();
    untilQuiet();
  }  // the sink lets the device play out and closes it
  const std::vector<gwtest::Heard> heard =
      gwtest::listen(gwtest::samplesOf(gwtest::readFile(capture)), rate);
  // 1000 Hz for 1 tick, at once 1500 Hz for 2 + 1, then after the pause
  // 1500 Hz for 1 + 2 + 1: no gap inside a run, the pause kept.
  const std::vector<gwtest::Heard> expected = {{1000, 1, true}, {1500, 3, false}, {1500, 4, true}};
  ASSERT_EQ(heard.size(), expected.size())
      << "a gap inside a run, or none between them:" << gwtest::describe(heard);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_NEAR(heard[i].hertz, expected[i].hertz, 0.02 * expected[i].hertz) << "tone " << i;
    EXPECT_NEAR(heard[i].ticks, expected[i].ticks, 0.02 * expected[i].ticks) << "tone " << i;
    EXPECT_EQ(heard[i].afterSilence, expected[i].afterSilence) << "tone " << i;
  }
}

}  // namespace
