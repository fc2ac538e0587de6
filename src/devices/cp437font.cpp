#include "devices/cp437font.hpp"

#include <vector>

#include "devices/cp437.hpp"

namespace gw {

namespace {

// Arms of the line-drawing characters 179..218: up, down, left, right, each
// 0 (none), 1 (single) or 2 (double).
struct Arms {
  int up, down, left, right;
};
constexpr Arms kBoxArms[40] = {
    {1, 1, 0, 0}, {1, 1, 1, 0}, {1, 1, 2, 0}, {2, 2, 1, 0}, {0, 2, 1, 0},  // │ ┤ ╡ ╢ ╖
    {0, 1, 2, 0}, {2, 2, 2, 0}, {2, 2, 0, 0}, {0, 2, 2, 0}, {2, 0, 2, 0},  // ╕ ╣ ║ ╗ ╝
    {2, 0, 1, 0}, {1, 0, 2, 0}, {0, 1, 1, 0}, {1, 0, 0, 1}, {1, 0, 1, 1},  // ╜ ╛ ┐ └ ┴
    {0, 1, 1, 1}, {1, 1, 0, 1}, {0, 0, 1, 1}, {1, 1, 1, 1}, {1, 1, 0, 2},  // ┬ ├ ─ ┼ ╞
    {2, 2, 0, 1}, {2, 0, 0, 2}, {0, 2, 0, 2}, {2, 0, 2, 2}, {0, 2, 2, 2},  // ╟ ╚ ╔ ╩ ╦
    {2, 2, 0, 2}, {0, 0, 2, 2}, {2, 2, 2, 2}, {1, 0, 2, 2}, {2, 0, 1, 1},  // ╠ ═ ╬ ╧ ╨
    {0, 1, 2, 2}, {0, 2, 1, 1}, {2, 0, 0, 1}, {1, 0, 0, 2}, {0, 1, 0, 2},  // ╤ ╥ ╙ ╘ ╒
    {0, 2, 0, 1}, {2, 2, 1, 1}, {1, 1, 2, 2}, {1, 0, 1, 0}, {0, 1, 0, 1},  // ╓ ╫ ╪ ┘ ┌
};

constexpr bool isBox(std::uint8_t code) { return code >= 179 && code <= 218; }

bool hasDouble(const Arms& a) { return a.up == 2 || a.down == 2 || a.left == 2 || a.right == 2; }

// Glyphs drawn for this program, '#' a pixel, in the font's manner: strokes
// two pixels wide, seven columns used.
struct Drawn {
  std::uint8_t code;
  const char* rows[8];
};
constexpr Drawn kDrawn[] = {
    {16,
     {"#.......", "###.....", "#####...", "#######.", "#####...", "###.....", "#.......",
      "........"}},  // ►
    {17,
     {"......#.", "....###.", "..#####.", "#######.", "..#####.", "....###.", "......#.",
      "........"}},  // ◄
    {30,
     {"........", "...##...", "..####..", ".######.", "########", "########", "........",
      "........"}},  // ▲
    {31,
     {"........", "########", "########", ".######.", "..####..", "...##...", "........",
      "........"}},  // ▼
    {158,
     {"###.....", "#..#....", "#..#.#..", "###.###.", "#....#..", "#....#.#", "#.....#.",
      "........"}},  // ₧
    {236,
     {"........", "........", ".##..##.", "#..##..#", "#..##..#", ".##..##.", "........",
      "........"}},  // ∞
    {239,
     {"........", "..###...", ".##.##..", "##...##.", "##...##.", "##...##.", "##...##.",
      "........"}},  // ∩
    {240,
     {"........", "#######.", "........", "#######.", "........", "#######.", "........",
      "........"}},  // ≡
    // The font has these, but draws other characters for them (its α is
    // ß, its Γ is ├, its Ω is ┘, its π is ≡, ...): the Greek letters of the
    // code page but ß and µ.
    {224,
     {"........", "........", ".###.##.", "##.###..", "##..#...", "##.###..", ".###.##.",
      "........"}},  // α
    {226,
     {"#######.", "##...##.", "##......", "##......", "##......", "##......", "##......",
      "........"}},  // Γ
    {227,
     {"........", "#######.", ".##.##..", ".##.##..", ".##.##..", ".##.##..", ".##.##..",
      "........"}},  // π
    {228,
     {"#######.", "##...##.", ".##.....", "..##....", ".##.....", "##...##.", "#######.",
      "........"}},  // Σ
    {229,
     {"........", "........", ".######.", "##.##...", "##.##...", "##.##...", ".###....",
      "........"}},  // σ
    {231,
     {"........", ".###.##.", "##.###..", "...##...", "...##...", "...##...", "...##...",
      "........"}},  // τ
    {232,
     {"######..", "..##....", ".####...", "##..##..", "##..##..", ".####...", "..##....",
      "######.."}},  // Φ
    {233,
     {"..###...", ".##.##..", "##...##.", "#######.", "##...##.", ".##.##..", "..###...",
      "........"}},  // Θ
    {234,
     {"..###...", ".##.##..", "##...##.", "##...##.", ".##.##..", ".##.##..", "###.###.",
      "........"}},  // Ω
    {235,
     {"...###..", "..##....", "...##...", ".#####..", "##..##..", "##..##..", ".####...",
      "........"}},  // δ
    {237,
     {"......##", ".....##.", ".######.", "##.##.##", "##.##.##", ".######.", ".##.....",
      "##......"}},  // φ
    {238,
     {"..####..", ".##.....", "##......", "######..", "##......", ".##.....", "..####..",
      "........"}},  // ε

};

constexpr std::uint8_t kNotSign = 170;      // ¬
constexpr std::uint8_t kReversedNot = 169;  // ⌐

const Drawn* findDrawn(std::uint8_t code) {
  for (const Drawn& d : kDrawn)
    if (d.code == code) return &d;
  return nullptr;
}

void setRun(Glyph& g, int row, int from, int to) {
  for (int x = from; x <= to; ++x)
    g[static_cast<std::size_t>(row)] |= static_cast<std::uint8_t>(0x80 >> x);
}

// The stop of an arm coming from the top or left edge, or of one coming from
// the bottom or right edge.
int reach(bool upOrLeft, int fromTopLeft, int fromBottomRight) {
  return upOrLeft ? fromTopLeft : fromBottomRight;
}

}  // namespace

GlyphSource glyphSource(std::uint8_t code) {
  if (code == 0 || code == 32 || code == 255) return GlyphSource::blank;
  if (isBox(code) && hasDouble(kBoxArms[code - 179])) return GlyphSource::box;
  if (code == kReversedNot || findDrawn(code)) return GlyphSource::drawn;
  return GlyphSource::font;
}

Glyph boxGlyph(std::uint8_t code) {
  Glyph g{};
  if (!isBox(code)) return g;
  const Arms a = kBoxArms[code - 179];
  const int v = a.up ? a.up : a.down;       // weight of the vertical line
  const int h = a.left ? a.left : a.right;  // weight of the horizontal line

  // Vertical pieces: lanes of two columns; each arm runs from its edge to a
  // stop row (inclusive).
  struct Lane {
    int from, to;
    bool nearArm;  // the horizontal arm on this lane's side is there
  };
  for (int arm = 0; arm < 2; ++arm) {
    const bool up = arm == 0;
    if (!(up ? a.up : a.down)) continue;
    const bool opposite = up ? a.down : a.up;
    std::vector<Lane> lanes;
    if (v == 1) {
      lanes.push_back({3, 4, false});
    } else {
      lanes.push_back({2, 3, a.left != 0});
      lanes.push_back({5, 6, a.right != 0});
    }
    for (const Lane& lane : lanes) {
      int stop;  // last row covered, counted from this arm's edge
      if (opposite && !(v == 2 && h == 2 && lane.nearArm)) {
        stop = up ? 7 : 0;
      } else if (h == 0 || h == 1) {
        stop = 4;
      } else if (v == 1) {
        // A single line meets a double one: at its near line when the
        // double line goes on both ways, else through to its far line.
        stop = (a.left && a.right) ? reach(up, 3, 5) : reach(up, 5, 3);
      } else {
        stop = lane.nearArm ? reach(up, 3, 5) : reach(up, 5, 3);
      }
      for (int y = up ? 0 : stop; y <= (up ? stop : 7); ++y) setRun(g, y, lane.from, lane.to);
    }
  }
  // Horizontal pieces: lanes of one row; each arm runs from its edge to a
  // stop column (inclusive).
  for (int arm = 0; arm < 2; ++arm) {
    const bool left = arm == 0;
    if (!(left ? a.left : a.right)) continue;
    const bool opposite = left ? a.right : a.left;
    struct Row {
      int y;
      bool nearArm;  // the vertical arm on this row's side is there
    };
    std::vector<Row> rows;
    if (h == 1) {
      rows.push_back({4, false});
    } else {
      rows.push_back({3, a.up != 0});
      rows.push_back({5, a.down != 0});
    }
    for (const Row& row : rows) {
      int stop;
      if (opposite && !(v == 2 && h == 2 && row.nearArm)) {
        stop = left ? 7 : 0;
      } else if (v == 0 || v == 1) {
        stop = left ? 4 : 3;
      } else if (h == 1) {
        stop = (a.up && a.down) ? reach(left, 3, 5) : reach(left, 6, 2);
      } else {
        stop = row.nearArm ? reach(left, 3, 5) : reach(left, 6, 2);
      }
      setRun(g, row.y, left ? 0 : stop, left ? stop : 7);
    }
  }
  return g;
}

Glyph drawnGlyph(std::uint8_t code, const Glyph& notSign) {
  Glyph g{};
  if (code == kReversedNot) {
    // The font's ¬ (columns 0-6) mirrored in place.
    for (std::size_t y = 0; y < 8; ++y) {
      std::uint8_t b = notSign[y], r = 0;
      for (int x = 0; x < 8; ++x)
        if (b & (0x80 >> x)) r |= static_cast<std::uint8_t>(0x80 >> (7 - x));
      g[y] = static_cast<std::uint8_t>(r << 1);
    }
    return g;
  }
  if (const Drawn* d = findDrawn(code)) {
    for (std::size_t y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x)
        if (d->rows[y][x] == '#') g[y] |= static_cast<std::uint8_t>(0x80 >> x);
  }
  return g;
}

namespace {

// The Unicode character of a code page 437 code, from the program's table.
char32_t unicodeOf(std::uint8_t code) {
  const std::string_view s = kCp437Utf8[code];
  const auto c0 = static_cast<unsigned char>(s[0]);
  if (c0 < 0x80) return c0;
  const int more = (c0 >> 5) == 6 ? 1 : (c0 >> 4) == 14 ? 2 : 3;
  char32_t v = c0 & (0x3F >> more);
  for (int i = 1; i <= more; ++i)
    v = v << 6 | (static_cast<unsigned char>(s[static_cast<std::size_t>(i)]) & 0x3F);
  return v;
}

Glyph fontGlyph(const PsfFont& font, std::uint8_t code, std::string& error) {
  Glyph g{};
  const int index = font.glyphFor(unicodeOf(code));
  if (index < 0) {
    if (error.empty())
      error = "the font has no glyph for code " + std::to_string(code) + " (" +
              std::string(kCp437Utf8[code]) + ")";
    return g;
  }
  for (std::size_t y = 0; y < 8; ++y) g[y] = font.glyphs[static_cast<std::size_t>(index)][y];
  return g;
}

}  // namespace

Cp437Font buildCp437Font(const PsfFont& font, std::string& error) {
  error.clear();
  Cp437Font out;
  if (font.width != 8 || font.height != 8 || font.unicode.empty()) {
    error = "the font is not 8 x 8 with a Unicode table";
    return out;
  }
  const Glyph notSign = fontGlyph(font, kNotSign, error);
  for (int c = 0; c < 256; ++c) {
    const auto code = static_cast<std::uint8_t>(c);
    switch (glyphSource(code)) {
      case GlyphSource::font:
        out.glyphs[code] = fontGlyph(font, code, error);
        break;
      case GlyphSource::blank:
        break;
      case GlyphSource::box:
        out.glyphs[code] = boxGlyph(code);
        break;
      case GlyphSource::drawn:
        out.glyphs[code] = drawnGlyph(code, notSign);
        break;
    }
  }
  return out;
}

Cp437Font loadCp437Font(const std::string& path, std::string& error) {
  const PsfFont font = loadPsf(path, error);
  if (!error.empty()) return {};
  Cp437Font out = buildCp437Font(font, error);
  if (!error.empty()) error = path + ": " + error;
  return out;
}

}  // namespace gw
