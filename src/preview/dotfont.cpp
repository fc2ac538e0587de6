#include "preview/dotfont.hpp"

#include <array>
#include <cmath>
#include <mutex>
#include <unordered_map>

#include "devices/cp437font.hpp"
#include "devices/psf.hpp"

namespace gw {

namespace {

// A second pass of double strike lands 1/216 inch lower; emphasis prints
// each dot again half a column to the right; double width prints each dot
// twice, a column of the single width apart, so that its dots come out
// stretched across.
constexpr double kStrikeDrop = 1.0 / 216;
// Italic leans a quarter of a column a row, the top row the farthest right.
constexpr double kItalicLean = 0.25;
// The ninth pin, below the character's eight rows, draws the underline.
constexpr int kUnderlinePin = 8;

struct DotGlyphs {
  std::unordered_map<char32_t, DotRows> rows;
  std::string error;
};

// The console font's glyphs by character: the code page's own set (with the
// glyphs the window draws itself where the font lacks them), then every
// other character the font's table names.
DotGlyphs loadGlyphs() {
  DotGlyphs g;
  const PsfFont font = loadPsf(kConsoleFont, g.error);
  if (!g.error.empty()) return g;
  const Cp437Font cp437 = buildCp437Font(font, g.error);
  if (!g.error.empty()) {
    g.error = std::string(kConsoleFont) + ": " + g.error;
    return g;
  }
  for (const auto& [character, index] : font.unicode) {
    DotRows r{};
    const auto& bits = font.glyphs[static_cast<std::size_t>(index)];
    for (std::size_t y = 0; y < r.size(); ++y) r[y] = bits[y];
    g.rows.emplace(character, r);
  }
  for (int code = 32; code < 256; ++code) {
    const auto c = static_cast<std::uint8_t>(code);
    g.rows[cp437Character(c)] = cp437.glyphs[c];
  }
  return g;
}

const DotGlyphs& glyphs() {
  static const DotGlyphs g = loadGlyphs();
  return g;
}

// What a face draws: a character style, or bit image columns.
struct FaceStyle {
  GlyphStyle style;
  bool bitImage = false;
};

cairo_user_data_key_t styleKey;

void dot(cairo_t* cr, double x, double y) {
  cairo_new_sub_path(cr);
  cairo_arc(cr, x, y, kDotDiameter / 2, 0, 2 * M_PI);
}

// One pin's dot with the passes of its style: x and y are its centre.
void styledDot(cairo_t* cr, const GlyphStyle& s, double column, double x, double y) {
  const double single = s.doubleWidth ? column / 2 : column;
  for (int strike = 0; strike < (s.doubleStrike ? 2 : 1); ++strike) {
    const double at = y + strike * kStrikeDrop;
    dot(cr, x, at);
    if (s.doubleWidth) dot(cr, x + single, at);
    if (s.emphasis) dot(cr, x + single / 2, at);
    if (s.doubleWidth && s.emphasis) dot(cr, x + single * 1.5, at);
  }
}

cairo_status_t renderGlyph(cairo_scaled_font_t* font, unsigned long glyph, cairo_t* cr,
                           cairo_text_extents_t* extents) {
  extents->x_advance = 1;  // one cell (or one image column)
  const auto* face = static_cast<const FaceStyle*>(
      cairo_font_face_get_user_data(cairo_scaled_font_get_font_face(font), &styleKey));
  cairo_matrix_t m;
  cairo_scaled_font_get_font_matrix(font, &m);
  if (!face || m.xx <= 0 || m.yy <= 0) return CAIRO_STATUS_SUCCESS;
  // Inches both ways from here, from the top of the line: the font matrix
  // is the cell's width across and kDotEm down, the origin on the baseline.
  const double width = m.xx;
  cairo_scale(cr, 1 / width, 1 / kDotEm);
  cairo_translate(cr, 0, -kDotBaseline);
  if (face->bitImage) {
    const int pins = glyph >= 512 ? 9 : 8;
    for (int pin = 0; pin < pins; ++pin) {
      if (glyph & (1u << (pins - 1 - pin))) dot(cr, width / 2, (pin + 0.5) * kPinPitch);
    }
    cairo_fill(cr);
    return CAIRO_STATUS_SUCCESS;
  }
  const GlyphStyle& s = face->style;
  const double column = width / 8;
  const DotRows rows = dotRows(static_cast<char32_t>(glyph));
  for (int r = 0; r < 8; ++r) {
    const double lean = s.italic ? (7 - r) * kItalicLean * column : 0;
    for (int c = 0; c < 8; ++c) {
      if ((rows[static_cast<std::size_t>(r)] >> (7 - c)) & 1)
        styledDot(cr, s, column, (c + 0.5) * column + lean, (r + 0.5) * kPinPitch);
    }
  }
  if (s.underline) {
    for (int c = 0; c < 8; ++c)
      styledDot(cr, s, column, (c + 0.5) * column, (kUnderlinePin + 0.5) * kPinPitch);
  }
  cairo_fill(cr);
  return CAIRO_STATUS_SUCCESS;
}

cairo_font_face_t* makeFace(const FaceStyle& style) {
  cairo_font_face_t* face = cairo_user_font_face_create();
  cairo_user_font_face_set_render_glyph_func(face, renderGlyph);
  cairo_font_face_set_user_data(face, &styleKey, new FaceStyle(style),
                                [](void* p) { delete static_cast<FaceStyle*>(p); });
  return face;
}

}  // namespace

bool dotFontReady(std::string& error) {
  error = glyphs().error;
  return error.empty();
}

DotRows dotRows(char32_t character) {
  const auto& rows = glyphs().rows;
  const auto it = rows.find(character);
  return it == rows.end() ? DotRows{} : it->second;
}

cairo_font_face_t* dotFace(const GlyphStyle& style) {
  // One face for each mix of the five marks, made as it is first asked for
  // and kept for the run.
  static std::array<cairo_font_face_t*, 32> faces{};
  static std::mutex lock;
  const std::size_t key = (style.doubleWidth ? 1u : 0u) | (style.emphasis ? 2u : 0u) |
                          (style.doubleStrike ? 4u : 0u) | (style.italic ? 8u : 0u) |
                          (style.underline ? 16u : 0u);
  std::lock_guard<std::mutex> hold(lock);
  if (!faces[key]) {
    FaceStyle f;
    f.style = style;
    f.style.cellWidth = 0;  // the font matrix says the width
    faces[key] = makeFace(f);
  }
  return faces[key];
}

cairo_font_face_t* bitImageFace() {
  static cairo_font_face_t* face = [] {
    FaceStyle f;
    f.bitImage = true;
    return makeFace(f);
  }();
  return face;
}

}  // namespace gw
