/*
 * Translates PC palette colours into what a terminal can be asked for. chooseColourMode picks the
 * mode from the terminal's abilities, and terminalColour then uses that mode to turn a palette
 * index into a colour number, by direct packing, an offset, a nearest-colour search or a bit swap.
 */
#include "terminal/colours.hpp"

namespace gw {

namespace {

constexpr int kCubeLevels[6] = {0, 95, 135, 175, 215, 255};

// Squared distance is enough, since only the order of distances counts.
int distance2(Rgb a, Rgb b) {
  const int dr = a.r - b.r, dg = a.g - b.g, db = a.b - b.b;
  return dr * dr + dg * dg + db * db;
}

}  // namespace

AnsiColour nearestAnsi(int paletteIndex) {
  // The PC palette numbers its colours blue=1, green=2, red=4; ANSI numbers
  // them red=1, green=2, blue=4: swap the red and blue bits. Brown (6) comes
  // out as ANSI yellow, the closest the 8 colours have.
  const int low = paletteIndex & 7;
  // Index 12 has low bits 4, which become ANSI 1, and is bright: bold red.
  const int ansi = (low & 2) | ((low & 1) << 2) | ((low & 4) >> 2);
  return {ansi, paletteIndex >= 8};
}

Rgb xterm256Rgb(int index) {
  if (index >= 232) {
    const auto v = static_cast<std::uint8_t>(8 + 10 * (index - 232));
    return {v, v, v};
  }
  // Entry 208 gives i = 192, so levels 5, 2 and 0: RGB 255, 135, 0.
  const int i = index - 16;
  return {static_cast<std::uint8_t>(kCubeLevels[i / 36]),
          static_cast<std::uint8_t>(kCubeLevels[(i / 6) % 6]),
          static_cast<std::uint8_t>(kCubeLevels[i % 6])};
}

int nearestXterm256(Rgb c) {
  int best = 16;
  int bestDistance = distance2(c, xterm256Rgb(16));
  for (int i = 17; i < 256; ++i) {
    const int d = distance2(c, xterm256Rgb(i));
    // On a tie the lower entry stays.
    if (d < bestDistance) {
      best = i;
      bestDistance = d;
    }
  }
  return best;
}

ColourMode chooseColourMode(bool hasColours, int colours, bool canChange) {
  if (!hasColours || colours < 8) return ColourMode::none;
  // Tested from the largest count down, because a direct-colour terminal also passes the 256 test.
  if (colours >= 0x1000000) return ColourMode::direct;
  if (colours >= 256) return canChange ? ColourMode::redefine : ColourMode::xterm256;
  return ColourMode::ansi8;
}

TerminalColour terminalColour(ColourMode mode, int paletteIndex) {
  const Rgb c = kPalette[static_cast<std::size_t>(paletteIndex & 15)];
  switch (mode) {
    case ColourMode::direct:
      return {(c.r << 16) | (c.g << 8) | c.b, false};
    case ColourMode::redefine:
      return {kRedefineBase + (paletteIndex & 15), false};
    case ColourMode::xterm256:
      return {nearestXterm256(c), false};
    case ColourMode::ansi8:
    case ColourMode::none: {
      const AnsiColour a = nearestAnsi(paletteIndex);
      return {a.colour, a.bright};
    }
  }
  return {0, false};
}

}  // namespace gw
