/*
 * Turns a model of a text screen into pixels and works out where they go in a window. renderFrame
 * draws each cell from its font glyph at one pixel per dot, taking colours from paletteArgb.
 * Scaling is separate: placeFrame asks chooseScale for whole-number factors and centres the
 * result. No state is kept between calls.
 */
#include "window/frame.hpp"

#include <cstdlib>

#include "devices/palette.hpp"

namespace gw {

std::uint32_t paletteArgb(int index) {
  const Rgb c = kPalette[static_cast<std::size_t>(index & 15)];
  return 0xFF000000u | static_cast<std::uint32_t>(c.r) << 16 |
         static_cast<std::uint32_t>(c.g) << 8 | c.b;
}

Scale chooseScale(int windowWidth, int windowHeight) {
  // A window smaller than the frame gives a maximum of 0, the loops never run, and this 1 x 1
  // stands.
  Scale best{1, 1};
  const int maxX = windowWidth / kFrameWidth, maxY = windowHeight / kFrameHeight;
  // Compared as y/x against 6/5 in whole numbers: |5y - 6x| / x.
  auto offRatio = [](Scale s) { return std::abs(5 * s.y - 6 * s.x) * 1.0 / s.x; };
  for (int x = 1; x <= maxX; ++x) {
    for (int y = x; y <= maxY && 2 * y <= 3 * x; ++y) {
      const Scale s{x, y};
      const int area = x * y, bestArea = best.x * best.y;
      if (area > bestArea || (area == bestArea && offRatio(s) < offRatio(best))) best = s;
    }
  }
  return best;
}

Rect placeFrame(int windowWidth, int windowHeight) {
  const Scale s = chooseScale(windowWidth, windowHeight);
  const int w = kFrameWidth * s.x, h = kFrameHeight * s.y;
  // In a window smaller than the frame the offsets go negative: 300 wide gives (300 - 320) / 2 =
  // -10, cutting both sides alike.
  return {(windowWidth - w) / 2, (windowHeight - h) / 2, w, h};
}

void renderFrame(const ConsoleScreen& screen, const Cp437Font& font, bool blinkShown,
                 std::vector<std::uint32_t>& pixels) {
  pixels.resize(static_cast<std::size_t>(kFrameWidth) * kFrameHeight);
  for (int row = 0; row < ConsoleScreen::kRows; ++row) {
    for (int column = 0; column < ConsoleScreen::kColumns; ++column) {
      const Cell& cell = screen.cell(row + 1, column + 1);
      // Only eight colours serve as background, so its fourth bit is masked off.
      const std::uint32_t fg = paletteArgb(cell.fg), bg = paletteArgb(cell.bg & 7);
      const bool shown = !cell.blink || blinkShown;
      const Glyph& g = font.glyphs[cell.ch];
      for (int y = 0; y < 8; ++y) {
        std::uint32_t* out =
            &pixels[static_cast<std::size_t>((row * 8 + y) * kFrameWidth + column * 8)];
        // A hidden blinking cell takes empty rows, so all its pixels get the background colour.
        const std::uint8_t bits = shown ? g[static_cast<std::size_t>(y)] : 0;
        for (int x = 0; x < 8; ++x) out[x] = (bits & (0x80 >> x)) ? fg : bg;
      }
    }
  }
}

bool anyBlinking(const ConsoleScreen& screen) {
  for (int row = 1; row <= ConsoleScreen::kRows; ++row)
    for (int column = 1; column <= ConsoleScreen::kColumns; ++column)
      if (screen.cell(row, column).blink) return true;
  return false;
}

}  // namespace gw
