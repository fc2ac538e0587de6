#pragma once
// Linux console fonts (PSF 1 and 2, plain or gzip-compressed) as the Debian
// console-setup packages ship them: the glyph bitmaps and the table that
// says which Unicode characters each glyph draws.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace gw {

struct PsfFont {
  int width = 0;   // pixels
  int height = 0;  // pixels
  int bytesPerRow = 0;
  // One bitmap per glyph, rows from the top, bytesPerRow bytes a row, the
  // leftmost pixel in the high bit.
  std::vector<std::vector<std::uint8_t>> glyphs;
  // Unicode character -> glyph index. Fonts without a table leave it empty.
  std::map<char32_t, int> unicode;

  // The glyph drawing `c`, or -1.
  int glyphFor(char32_t c) const {
    const auto it = unicode.find(c);
    return it == unicode.end() ? -1 : it->second;
  }
  bool pixel(int glyph, int x, int y) const {
    const auto& g = glyphs[static_cast<std::size_t>(glyph)];
    return (g[static_cast<std::size_t>(y * bytesPerRow + x / 8)] >> (7 - x % 8)) & 1;
  }
};

// Parses a font from its (uncompressed) bytes; "" in `error` or the reason.
PsfFont parsePsf(const std::string& bytes, std::string& error);
// Reads and parses the font file at `path`, gzip-compressed or not.
PsfFont loadPsf(const std::string& path, std::string& error);

}  // namespace gw
