#pragma once
// The printer's characters as its 9-pin head puts them on paper: round dots,
// one pin's row every 1/72 inch down, the columns of an 8 x 8 console font
// spread over the cell of the pitch in force. The dots are drawn through
// cairo user fonts, so that cairo keeps each character's dots once (a glyph
// cache for the PNG sheets, a Type 3 glyph for the PDF) and the PDF keeps
// its text.
#include <cairo.h>

#include <array>
#include <cstdint>
#include <string>

#include "preview/printhead.hpp"

namespace gw {

// The diameter of one pin's dot, inches: a dot every 1/72 inch down meets
// the next.
inline constexpr double kDotDiameter = 1.0 / 72;
// A pin's row, inches.
inline constexpr double kPinPitch = 1.0 / 72;
// The faces' em down, inches: the eight rows of a character. A glyph's
// origin is on its baseline, kDotBaseline below the top of the line (the
// capitals stand on the eighth row).
inline constexpr double kDotEm = 8 * kPinPitch;
inline constexpr double kDotBaseline = 7 * kPinPitch;

// Loads the console font the first time it is asked for (kConsoleFont);
// false with `error` naming the file and the reason when it cannot be read.
bool dotFontReady(std::string& error);

// The face that draws characters of `style` in dots; a glyph's index is the
// character's Unicode value. Its font matrix is to be the cell's width
// across and kDotEm down, the glyph's origin the cell's left end on the
// baseline. Kept for the whole run (dotFontReady first).
cairo_font_face_t* dotFace(const GlyphStyle& style);

// The face that draws bit image columns: the glyph's index is the column's
// bits, with 512 added for a column of 9 pins (the highest bit the top dot).
// Its font matrix is the column's width across and kDotEm down; the origin
// as for characters.
cairo_font_face_t* bitImageFace();
inline unsigned long bitImageGlyph(const DotColumn& column) {
  return column.bits | (column.pins == 9 ? 512u : 0u);
}

// The 8 rows of the character's dots, the leftmost column the highest bit;
// all 0 for a character the font lacks.
using DotRows = std::array<std::uint8_t, 8>;
DotRows dotRows(char32_t character);

}  // namespace gw
