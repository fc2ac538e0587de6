#pragma once
// The picture of the screen model: 40 x 25 cells of 8 x 8 pixels, 320 x 200
// pixels that a 4:3 monitor showed 5 wide by 6 high at 1600 x 1200, and how
// it is scaled into a window of any size.
#include <cstdint>
#include <vector>

#include "devices/console.hpp"
#include "devices/cp437font.hpp"

namespace gw {

inline constexpr int kFrameWidth = ConsoleScreen::kColumns * 8;  // 320
inline constexpr int kFrameHeight = ConsoleScreen::kRows * 8;    // 200

// A palette colour as 0xAARRGGBB, opaque.
std::uint32_t paletteArgb(int index);

// Whole-number scales of the frame's pixels.
struct Scale {
  int x, y;
  bool operator==(const Scale&) const = default;
};
// The largest pair (by area) that fits the window with the vertical 1 to 1.5
// times the horizontal, the nearer to 6:5 on a tie: 5 x 6 at 1600 x 1200.
// At least 1 x 1, even in a window smaller than the frame.
Scale chooseScale(int windowWidth, int windowHeight);

struct Rect {
  int x, y, w, h;
  bool operator==(const Rect&) const = default;
};
// Where the scaled frame stands, centred; the rest is the border colour.
Rect placeFrame(int windowWidth, int windowHeight);

// Blinking cells show their character for one half of this period and only
// their background for the other.
inline constexpr int kBlinkPeriodMs = 534;

// The frame of `screen` in 0xAARRGGBB pixels, kFrameWidth a row. Blinking
// cells show their character when `blinkShown`.
void renderFrame(const ConsoleScreen& screen, const Cp437Font& font, bool blinkShown,
                 std::vector<std::uint32_t>& pixels);
bool anyBlinking(const ConsoleScreen& screen);

}  // namespace gw
