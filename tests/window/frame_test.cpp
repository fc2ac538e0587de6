// How the 320 x 200 frame is scaled into a window of any size.
#include "window/frame.hpp"

#include <gtest/gtest.h>

namespace {

TEST(WindowScale, LargestWholeNumberPairWithTheVerticalOneToOneAndAHalfTimesTheHorizontal) {
  struct Case {
    int w, h;
    gw::Scale scale;
  };
  const std::vector<Case> cases = {
      {1600, 1200, {5, 6}},                        // the monitor's own shape
      {1700, 1300, {5, 6}},                        // room to spare
      {640, 400, {2, 2}},   {800, 600, {2, 3}},    // 2 x 3 beats 2 x 2; 3 x 3 is too wide
      {1920, 1080, {5, 5}},                        // short: square pixels beat 4 x 5
      {1280, 1000, {4, 5}}, {3200, 1200, {6, 6}},  // wide: square pixels, the height limits
      {960, 1200, {3, 4}},                         // narrow: 3 x 4 (4:3), never 3 x 5 (over 1.5)
      {320, 200, {1, 1}},   {100, 50, {1, 1}},     // smaller than the frame: still 1 x 1
  };
  for (const Case& c : cases) {
    const gw::Scale s = gw::chooseScale(c.w, c.h);
    EXPECT_EQ(s, c.scale) << c.w << " x " << c.h << " gave " << s.x << " x " << s.y;
    EXPECT_LE(s.x, s.y);
    EXPECT_LE(2 * s.y, 3 * s.x);
  }
}

TEST(WindowScale, TheFrameStandsCentred) {
  EXPECT_EQ(gw::placeFrame(1600, 1200), (gw::Rect{0, 0, 1600, 1200}));
  EXPECT_EQ(gw::placeFrame(1700, 1300), (gw::Rect{50, 50, 1600, 1200}));
  EXPECT_EQ(gw::placeFrame(1920, 1080), (gw::Rect{160, 40, 1600, 1000}));
}

}  // namespace
