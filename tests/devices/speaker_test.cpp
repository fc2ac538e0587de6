#include "devices/speaker.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "support/rig.hpp"

namespace {

using namespace std::chrono_literals;

// Waits (in real time, bounded) until `done` holds.
template <class F>
bool eventually(F done) {
  for (int i = 0; i < 2000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(1ms);
  }
  return done();
}

gw::Duration ticks(double n) {
  return std::chrono::duration_cast<gw::Duration>(
      std::chrono::duration<double>(n * gw::kTickSeconds));
}

// Stops the speaker, letting a player that sleeps on the manual clock wake.
void stop(gw::ManualClock& clock, std::unique_ptr<gw::Speaker>& speaker) {
  std::atomic<bool> stopped{false};
  std::thread drain([&] {
    while (!stopped) {
      clock.advance(1s);
      std::this_thread::sleep_for(1ms);
    }
  });
  speaker.reset();
  stopped = true;
  drain.join();
}

struct SpeakerFixture : ::testing::Test {
  gw::ManualClock clock;
  gwtest::RecordingToneSink sink;
  std::unique_ptr<gw::Speaker> speaker = std::make_unique<gw::Speaker>(clock, sink);

  void TearDown() override { stop(clock, speaker); }
};

TEST_F(SpeakerFixture, AlarmReturnsAtOnceAndPlaysThreeTonesInOrder) {
  speaker->alarm();  // the manual clock has not moved: nothing has finished
  ASSERT_TRUE(eventually([&] { return clock.sleepers() == 1; }));
  EXPECT_EQ(speaker->waiting(), 2u);
  EXPECT_EQ(sink.runs, 1);
  clock.advance(ticks(1));
  ASSERT_TRUE(eventually([&] { return speaker->waiting() == 1; }));
  clock.advance(ticks(2));
  ASSERT_TRUE(eventually([&] { return speaker->waiting() == 0; }));
  clock.advance(ticks(1));
  ASSERT_TRUE(eventually([&] { return !speaker->playing(); }));
  std::lock_guard lock(sink.mutex);
  ASSERT_EQ(sink.tones.size(), 3u);
  EXPECT_EQ(sink.tones[0], (std::pair<int, double>{1500, 1}));
  EXPECT_EQ(sink.tones[1], (std::pair<int, double>{1500, 2}));
  EXPECT_EQ(sink.tones[2], (std::pair<int, double>{1500, 1}));
  EXPECT_EQ(sink.runs, 1);  // back-to-back tones are one run
}

TEST_F(SpeakerFixture, TheThirtyThirdWaitingToneWaitsForThePlayingOne) {
  speaker->tone(440, 10);
  ASSERT_TRUE(eventually([&] { return clock.sleepers() == 1 && speaker->waiting() == 0; }));
  for (int i = 0; i < 32; ++i) speaker->tone(500 + i, 1);
  EXPECT_EQ(speaker->waiting(), 32u);
  auto extra = std::async(std::launch::async, [&] { speaker->tone(999, 1); });
  EXPECT_EQ(extra.wait_for(50ms), std::future_status::timeout);
  clock.advance(ticks(10));  // the playing tone ends, the next one starts
  EXPECT_EQ(extra.wait_for(2s), std::future_status::ready);
  ASSERT_TRUE(eventually([&] { return speaker->waiting() == 32u; }));
}

TEST_F(SpeakerFixture, ANewRunAfterSilence) {
  speaker->tone(440, 1);
  ASSERT_TRUE(eventually([&] { return clock.sleepers() == 1; }));
  clock.advance(ticks(1));
  ASSERT_TRUE(eventually([&] { return !speaker->playing(); }));
  speaker->tone(440, 1);
  EXPECT_EQ(sink.runs, 2);
}

// A quiet run plays nothing, so it waits for nothing either: hundreds of
// tones (a file full of BEL bytes echoed on the screen) go by at once. The
// clock never moves here; a tone that waited for one to end would wait for
// ever.
TEST(QuietSpeaker, TonesTakeNoTime) {
  gw::ManualClock clock;
  gw::SilentToneSink silent;
  auto speaker = std::make_unique<gw::Speaker>(clock, silent);
  auto queued = std::async(std::launch::async, [&] {
    for (int i = 0; i < 400; ++i) speaker->tone(800, 4.5);
    speaker->alarm();
  });
  const bool done = queued.wait_for(10s) == std::future_status::ready;
  // A failing run is let go by moving the clock on.
  while (queued.wait_for(1ms) != std::future_status::ready) clock.advance(1s);
  EXPECT_TRUE(done) << "tones of a silent speaker waited for the clock";
  EXPECT_EQ(speaker->waiting(), 0u);
  EXPECT_EQ(clock.sleepers(), 0) << "the player sleeps for a tone nobody hears";
  stop(clock, speaker);
}

}  // namespace
