#pragma once
// The 16 colours of the PC text palette and how a terminal shows them: exact
// RGB where it can redefine colours, the nearest entry of the xterm 256-colour
// cube and grey ramp where it has 256 colours, and the nearest of the 8 ANSI
// colours (bold for the bright half) where it has only 8.
#include <array>
#include <cstdint>

#include "devices/palette.hpp"

namespace gw {

// The ANSI colour numbers (0 black, 1 red, 2 green, 3 yellow, 4 blue,
// 5 magenta, 6 cyan, 7 white), the order curses' COLOR_* constants use.
struct AnsiColour {
  int colour;   // 0..7
  bool bright;  // shown with bold, as foreground only
  bool operator==(const AnsiColour&) const = default;
};
AnsiColour nearestAnsi(int paletteIndex);

// The xterm 256-colour entry (16..255: the 6x6x6 cube and the grey ramp)
// nearest to `c`. The entries 0..15 are left out: terminals disagree on them.
int nearestXterm256(Rgb c);
// The RGB of an xterm 256-colour entry from 16 on.
Rgb xterm256Rgb(int index);

// How the terminal will be asked for colours.
enum class ColourMode {
  none,      // no colours: plain text
  ansi8,     // 8 colours, bold for bright
  xterm256,  // nearest cube or grey entry
  redefine,  // colours 16..31 set to the palette's exact RGB
  direct,    // colour numbers are 0xRRGGBB
};
ColourMode chooseColourMode(bool hasColours, int colours, bool canChange);

// A palette index as a colour number of the terminal in `mode`, and whether
// a foreground of it needs bold.
struct TerminalColour {
  int number;
  bool bold;
};
TerminalColour terminalColour(ColourMode mode, int paletteIndex);

// First colour number used for the palette in ColourMode::redefine.
inline constexpr int kRedefineBase = 16;

}  // namespace gw
