// The speaker's tones through SDL audio, captured by SDL's disk driver.
#include "window/tones.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

#include "app/binaryrun.hpp"
#include "platform/clock.hpp"
#include "platform/speaker.hpp"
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

// A stretch of sound in the capture: its frequency from the zero crossings
// and its length; stretches are parted by silence or a change of frequency.
struct Heard {
  double hertz;
  double ticks;
  bool afterSilence = false;
};

std::vector<Heard> listen(const std::vector<std::int16_t>& s, int rate) {
  std::vector<Heard> out;
  // Runs of one sign (or of silence), as (sign, length).
  std::vector<std::pair<int, long>> runs;
  for (std::int16_t v : s) {
    const int sign = v > 0 ? 1 : v < 0 ? -1 : 0;
    if (!runs.empty() && runs.back().first == sign) {
      ++runs.back().second;
    } else {
      runs.push_back({sign, 1});
    }
  }
  // The stretch being heard: all its samples, and the half periods that
  // measure its frequency.
  long all = 0, measured = 0, halves = 0;
  double halfLength = -1;
  bool silenceBefore = true;
  auto close = [&] {
    if (halves > 0) {
      const double hertz = rate / (2.0 * measured / halves);
      const double ticks = all * 1.0 / rate / gw::kTickSeconds;
      // Tones of one frequency back to back sound as one, as the speaker
      // played them; silence between them keeps them apart.
      if (!out.empty() && !silenceBefore && std::abs(out.back().hertz - hertz) < 0.02 * hertz) {
        out.back().ticks += ticks;
      } else {
        out.push_back({hertz, ticks, silenceBefore});
      }
      silenceBefore = false;
    }
    all = measured = halves = 0;
    halfLength = -1;
  };
  for (const auto& [sign, length] : runs) {
    if (sign == 0) {
      // A square wave is never zero: a single silent sample parts stretches.
      close();
      silenceBefore = true;
      continue;
    }
    if (halfLength > 0 && std::abs(length - halfLength) > 0.25 * halfLength + 1) {
      // A half period far off the stretch's own: a new tone begins. Where
      // two tones meet, one half period may be cut short or run into the
      // next one's first: it counts to the new tone's length only.
      close();
      all = length;
      continue;
    }
    if (halfLength < 0) halfLength = static_cast<double>(length);
    all += length;
    measured += length;
    ++halves;
  }
  close();
  return out;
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
  const std::string raw = gwtest::readFile(capture);
  std::vector<std::int16_t> samples(raw.size() / 2);
  std::memcpy(samples.data(), raw.data(), samples.size() * 2);

  const std::vector<Heard> heard = listen(samples, rate);
  // 1000 Hz for 1 tick, at once 1500 Hz for 2 + 1, then after the pause
  // 1500 Hz for 1 + 2 + 1: no gap inside a run, the pause kept.
  const std::vector<Heard> expected = {{1000, 1, true}, {1500, 3, false}, {1500, 4, true}};
  std::string told;
  for (const Heard& h : heard)
    told +=
        " " + std::to_string(std::lround(h.hertz)) + " Hz " + std::to_string(h.ticks) + " ticks;";
  ASSERT_EQ(heard.size(), expected.size()) << "a gap inside a run, or none between them:" << told;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_NEAR(heard[i].hertz, expected[i].hertz, 0.02 * expected[i].hertz) << "tone " << i;
    EXPECT_NEAR(heard[i].ticks, expected[i].ticks, 0.02 * expected[i].ticks) << "tone " << i;
    EXPECT_EQ(heard[i].afterSilence, expected[i].afterSilence) << "tone " << i;
  }
}

}  // namespace
