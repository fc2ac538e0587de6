#pragma once
// The 256 glyphs of code page 437 as the colour card drew them in 40-column
// text mode: 8 x 8 pixels each. They come from a Debian console font, looked
// up by the Unicode character of each code; the few that font lacks or draws
// wrong are drawn here (see glyphSource).
#include <array>
#include <cstdint>
#include <string>

#include "devices/psf.hpp"

namespace gw {

// Where the Debian fonts are.
inline constexpr const char* kConsoleFont = "/usr/share/consolefonts/Uni2-VGA8.psf.gz";

// Rows from the top; the leftmost pixel is the high bit.
using Glyph = std::array<std::uint8_t, 8>;

enum class GlyphSource {
  font,   // the console font's glyph for the code's Unicode character
  blank,  // 0, 32 and 255: nothing drawn
  box,    // a line-drawing character built from its arms (boxGlyph)
  drawn,  // drawn by hand here (drawnGlyph)
};

// How the glyph of `code` is made. Uni2-VGA8 draws the double lines as
// single ones, lacks ► ◄ ₧ ⌐ ∞ ∩ ≡, draws ▲ ▼ as the arrows ↑ ↓, and draws
// other characters for the Greek letters but ß and µ (its α is ß, its Γ
// is ├, its π is ≡). Those are drawn here; every other glyph is the font's.
GlyphSource glyphSource(std::uint8_t code);

// The line-drawing characters 179 to 218 from their arms: single lines two
// pixels wide in columns 3-4 or one pixel high in row 4, the way the font
// draws them; double lines in columns 2-3 and 5-6 or rows 3 and 5.
Glyph boxGlyph(std::uint8_t code);
// The hand-drawn glyphs; ⌐ is the font's ¬ mirrored, so it needs the font.
Glyph drawnGlyph(std::uint8_t code, const Glyph& notSign);

struct Cp437Font {
  std::array<Glyph, 256> glyphs{};
  bool pixel(std::uint8_t code, int x, int y) const {
    return (glyphs[code][static_cast<std::size_t>(y)] >> (7 - x)) & 1;
  }
};

// The code page's glyphs from an 8 x 8 console font with a Unicode table;
// `error` says why it cannot be used.
Cp437Font buildCp437Font(const PsfFont& font, std::string& error);
// The same from the font file at `path`.
Cp437Font loadCp437Font(const std::string& path, std::string& error);

}  // namespace gw
