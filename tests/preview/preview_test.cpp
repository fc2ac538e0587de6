// Drawn sheets: files, pages, where the columns land in the PDF's text, how
// wide and how dark the glyphs are on the PNG; and the preview command.
#include "preview/preview.hpp"

#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/binaryrun.hpp"
#include "commands/printcommand.hpp"
#include "core/settingstables.hpp"
#include "preview/printhead.hpp"
#include "print/printjob.hpp"
#include "support/rig.hpp"

namespace {

namespace fs = std::filesystem;
using gwtest::ScratchDir;

// The bytes of a whole job of `text` (lines ended by CR), as the print
// command sends them.
std::string jobBytes(const gw::PrintOptions& o, const std::string& text) {
  ScratchDir dir;
  gwtest::writeFile(dir / "in.txt", text);
  gwtest::Rig rig;
  gw::applyPrintOptions(rig.program, o);
  EXPECT_TRUE(rig.program.input.openInput(dir / "in.txt"));
  EXPECT_EQ(gw::printOpenFile(rig.program), gw::JobEnd::completed);
  rig.program.input.closeInput();
  return rig.port.bytes;
}

// Line n begins with the word "Lnnn"; every line has blanks to widen.
std::string numberedText(int lines) {
  std::string out;
  for (int i = 1; i <= lines; ++i) {
    char word[16];
    std::snprintf(word, sizeof word, "L%03d", i);
    out += std::string(word) + " news of the day\r";
  }
  return out;
}

gw::PreviewResult draw(const std::string& bytes, const std::string& output,
                       const std::string& printer = "epson", int dpi = 100,
                       const std::string& paper = "letter") {
  gw::PreviewSettings s;
  s.output = output;
  s.printer = printer;
  s.dpi = dpi;
  s.paper = paper;
  return gw::renderPreview(bytes, s);
}

// The image header of a PNG file: the first chunk after the signature.
struct PngHeader {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  int bitDepth = 0;
  int colourType = -1;  // 0 grey, 2 RGB, 6 RGB with alpha
};

PngHeader pngHeader(const std::string& path) {
  PngHeader h;
  const std::string bytes = gwtest::readFile(path).substr(0, 26);
  if (bytes.size() < 26 || bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 ||
      bytes.compare(12, 4, "IHDR") != 0)
    return h;
  auto be32 = [&](std::size_t at) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i) v = v << 8 | static_cast<unsigned char>(bytes[at + i]);
    return v;
  };
  h.width = be32(16);
  h.height = be32(20);
  h.bitDepth = static_cast<unsigned char>(bytes[24]);
  h.colourType = static_cast<unsigned char>(bytes[25]);
  return h;
}

std::string runText(const std::string& command) {
  std::string out;
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  if (!pipe) return out;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, pipe.get())) > 0) out.append(buf, n);
  return out;
}

bool havePdftotext() { return std::system("command -v pdftotext >/dev/null 2>&1") == 0; }

TEST(PreviewFiles, PagesFromFormFeedsOneFileASheet) {
  ScratchDir dir;
  const auto r = draw(
      "one\x0c"
      "two\x0c"
      "three",
      dir / "out.png");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.pages, 3);
  EXPECT_EQ(r.files,
            (std::vector<std::string>{dir / "out-1.png", dir / "out-2.png", dir / "out-3.png"}));
  for (const auto& f : r.files) {
    // Eight-bit grey: antialiased edges keep their levels at a third of RGB's bytes.
    const PngHeader h = pngHeader(f);
    EXPECT_EQ(h.bitDepth, 8) << f;
    EXPECT_EQ(h.colourType, 0) << f;
    cairo_surface_t* s = cairo_image_surface_create_from_png(f.c_str());
    ASSERT_EQ(cairo_surface_status(s), CAIRO_STATUS_SUCCESS) << f;
    EXPECT_EQ(cairo_image_surface_get_width(s), 850) << f;  // 8.5 x 11 in at 100 dpi
    EXPECT_EQ(cairo_image_surface_get_height(s), 1100) << f;
    EXPECT_EQ(h.width, 850u) << f;
    EXPECT_EQ(h.height, 1100u) << f;
    // White paper, black ink, and the grey of antialiased edges between.
    cairo_surface_flush(s);
    const unsigned char* data = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    std::map<std::uint32_t, long> levels;
    for (int y = 0; y < 1100; ++y) {
      const auto* row = reinterpret_cast<const std::uint32_t*>(data + y * stride);
      for (int x = 0; x < 850; ++x) ++levels[row[x] & 0xffffffu];
    }
    cairo_surface_destroy(s);
    EXPECT_GT(levels[0xffffffu], 850L * 1000) << f << ": mostly white paper";
    // A dot of 1/72 inch is less than two pixels across at 100 dpi: the ink
    // of one is dark, not always solid.
    const long dark = std::count_if(levels.begin(), levels.end(),
                                    [](const auto& l) { return (l.first & 0xff) < 64; });
    EXPECT_GT(dark, 0L) << f << ": dark ink";
    EXPECT_GT(levels.size(), 3u) << f << ": grey edges";
  }
  // Only the sheets and nothing half-written beside them.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator{}), 3);
}

// Sheet numbers are as wide as the last one, so that the names sort in the
// order the sheets were printed; a run that fails leaves no sheet behind.
TEST(PreviewFiles, SheetNumbersAreAsWideAsTheLast) {
  struct Case {
    int sheets;
    std::string first, tenth, last;
  };
  const std::vector<Case> cases = {
      {9, "out-1.png", "", "out-9.png"},
      {13, "out-01.png", "out-10.png", "out-13.png"},
      {100, "out-001.png", "out-010.png", "out-100.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sheets);
    ScratchDir dir;
    std::string bytes;
    for (int i = 0; i < c.sheets; ++i) bytes += "x\x0c";
    const auto r = draw(bytes, dir / "out.png", "epson", 10);
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.files.size(), static_cast<std::size_t>(c.sheets));
    EXPECT_EQ(r.files.front(), dir / c.first);
    if (!c.tenth.empty()) {
      EXPECT_EQ(r.files[9], dir / c.tenth);
    }
    EXPECT_EQ(r.files.back(), dir / c.last);
    EXPECT_TRUE(std::is_sorted(r.files.begin(), r.files.end()));
    for (const auto& f : r.files) EXPECT_TRUE(fs::is_regular_file(f)) << f;
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator{}), c.sheets)
        << "nothing beside the sheets";
  }
  // The name of the twelfth sheet of thirteen is taken by a folder: the
  // failure names it, and none of the sheets is left.
  ScratchDir dir;
  fs::create_directory(dir / "out-12.png");
  std::string bytes;
  for (int i = 0; i < 13; ++i) bytes += "x\x0c";
  const auto r = draw(bytes, dir / "out.png", "epson", 10);
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.error.find("out-12.png"), std::string::npos) << r.error;
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator{}), 1)
      << "only the folder";
}

TEST(PreviewFiles, AnEmptyStreamWritesNothing) {
  ScratchDir dir;
  for (const std::string& bytes : {std::string(), std::string("\x1b@\r\n")}) {
    const auto r = draw(bytes, dir / "out.pdf");
    EXPECT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.pages, 0);
    EXPECT_TRUE(r.files.empty());
    EXPECT_FALSE(fs::exists(dir / "out.pdf"));
  }
}

TEST(PreviewFiles, FailuresNameTheFileAndTheReason) {
  ScratchDir dir;
  const auto missingDir = draw("text", dir / "no/such/out.pdf");
  EXPECT_FALSE(missingDir.ok);
  EXPECT_NE(missingDir.error.find(dir / "no/such/out.pdf"), std::string::npos) << missingDir.error;
  EXPECT_NE(missingDir.error.find("No such file or directory"), std::string::npos)
      << missingDir.error;

  const auto badType = draw("text", dir / "out.txt");
  EXPECT_FALSE(badType.ok);
  EXPECT_NE(badType.error.find("out.txt"), std::string::npos) << badType.error;

  fs::create_directory(dir / "folder.pdf");
  const auto folder = draw("text", dir / "folder.pdf");
  EXPECT_FALSE(folder.ok);
  EXPECT_NE(folder.error.find("Is a directory"), std::string::npos) << folder.error;
}

// The columns' first words, in characters from the first column's, on the
// line of the PDF's text that holds `firstWord`.
std::vector<long> wordOffsets(const std::string& text, const std::vector<std::string>& words) {
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    const auto first = line.find(words.front());
    if (first == std::string::npos) continue;
    std::vector<long> out;
    for (const auto& w : words) {
      const auto at = line.find(w);
      out.push_back(at == std::string::npos ? -1 : static_cast<long>(at - first));
    }
    return out;
  }
  return {};
}

TEST(PreviewPdf, ColumnsLineUpInEveryColumnFormat) {
  if (!havePdftotext()) GTEST_SKIP() << "pdftotext is not installed";
  struct Case {
    const char* name;
    int columns;
    bool condensed;
    double pitch;                    // characters an inch
    std::vector<std::string> words;  // row 1 of each column
    std::vector<long> offsets;       // printer columns from the first column
  };
  const std::vector<Case> cases = {
      {"two pica", 2, false, 10, {"L001", "L054"}, {0, 38}},
      {"two condensed", 2, true, 17.16, {"L001", "L054"}, {0, 66}},
      {"three elite", 3, false, 12, {"L001", "L054", "L107"}, {0, 30, 60}},
      {"four condensed", 4, false, 17.16, {"L001", "L054", "L107", "L160"}, {0, 32, 64, 96}},
  };
  ScratchDir dir;
  for (const auto& c : cases) {
    gw::PrintOptions o;
    o.columns = c.columns;
    o.condensed = c.condensed;
    o.title = "GRIDWEAVER NEWS";
    const std::string bytes = jobBytes(o, numberedText(212));
    const std::string pdf = dir / "job.pdf";
    // On A4 the line's left end is 1.34 pica columns in; on letter it is 2.5,
    // and pica glyphs would sit exactly between two of pdftotext's columns.
    const auto r = draw(bytes, pdf, "epson", 100, "a4");
    ASSERT_TRUE(r.ok) << c.name << ": " << r.error;
    char fixed[32];
    std::snprintf(fixed, sizeof fixed, "%.4f", 72 / c.pitch);
    const std::string text =
        runText("pdftotext -layout -fixed " + std::string(fixed) + " '" + pdf + "' -");
    EXPECT_EQ(wordOffsets(text, c.words), c.offsets) << c.name << "\n" << text.substr(0, 600);
  }
}

// What the paper holds of a job, recorded without drawing.
struct Recorded final : gw::SheetSink {
  std::vector<gw::PlacedGlyph> glyphs;
  void glyph(const gw::PlacedGlyph& g) override { glyphs.push_back(g); }
  void dots(const gw::DotColumn&) override {}
  void sheetEnd() override {}
};

TEST(PreviewPdf, JustifiedColumnsHaveStraightRightEdges) {
  gw::PrintOptions o;  // the default job: two justified pica columns
  const std::string bytes = jobBytes(o, numberedText(106));
  Recorded paper;
  gw::PrintHead head(gw::PrinterModel::epsonRx80, {}, paper);
  head.run(bytes);
  ASSERT_EQ(head.sheets(), 1);
  // The ends of each column on each row, in printer columns.
  struct Row {
    double left = 1e9, end1 = 0, end2 = 0;
  };
  std::map<int, Row> rowEnds;  // by y
  for (const auto& g : paper.glyphs) {
    const double left = g.x * 10 + 1, right = (g.x + g.style.cellWidth) * 10;
    Row& row = rowEnds[g.y];
    row.left = std::min(row.left, left);
    (right <= 40 ? row.end1 : row.end2) = std::max(right <= 40 ? row.end1 : row.end2, right);
  }
  int rows = 0;
  for (const auto& [y, row] : rowEnds) {
    if (std::abs(row.left - 4) > 1e-6) continue;  // the heading and the page line
    ++rows;
    EXPECT_NEAR(row.end1, 37, 1e-6) << "row at " << y;  // column 4 + 34 - 1
    EXPECT_NEAR(row.end2, 75, 1e-6) << "row at " << y;  // column 42 + 34 - 1
  }
  EXPECT_EQ(rows, 53);
}

// Ink of a PNG: the dark pixels and their horizontal extent within rows
// [top, bottom).
struct Ink {
  long dark = 0;
  int left = -1;
  int right = -1;
};

Ink inkOf(const std::string& png, int top, int bottom) {
  Ink ink;
  cairo_surface_t* s = cairo_image_surface_create_from_png(png.c_str());
  EXPECT_EQ(cairo_surface_status(s), CAIRO_STATUS_SUCCESS) << png;
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) return ink;
  cairo_surface_flush(s);
  const int w = cairo_image_surface_get_width(s);
  const int stride = cairo_image_surface_get_stride(s);
  const unsigned char* data = cairo_image_surface_get_data(s);
  for (int y = top; y < bottom; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(data + y * stride);
    for (int x = 0; x < w; ++x) {
      const std::uint32_t p = row[x];
      const int grey = (((p >> 16) & 255) + ((p >> 8) & 255) + (p & 255)) / 3;
      if (grey < 128) {
        ++ink.dark;
        if (ink.left < 0) ink.left = x;
        ink.left = std::min(ink.left, x);
        ink.right = std::max(ink.right, x);
      }
    }
  }
  cairo_surface_destroy(s);
  return ink;
}

TEST(PreviewPng, DoubleWidthLettersAreTwiceAsWide) {
  ScratchDir dir;
  const int dpi = 200;
  for (const std::string printer : {"epson", "gemini"}) {
    // The title heading's commands: "W1"/"W0" for the Epson, 1/0 for the others.
    const std::string on = printer == "epson" ? "\x1bW1" : std::string("\x1bW\x01", 3);
    const std::string off = printer == "epson" ? "\x1bW0" : std::string("\x1bW\x00", 3);
    const auto r = draw(on + "HNNH" + off + "\r\nHNNH", dir / "w.png", printer, dpi);
    ASSERT_TRUE(r.ok) << r.error;
    const Ink title = inkOf(dir / "w-1.png", 0, dpi / 6);
    const Ink body = inkOf(dir / "w-1.png", dpi / 6, dpi / 3);
    ASSERT_GT(body.dark, 0);
    const double ratio = double(title.right - title.left + 1) / (body.right - body.left + 1);
    EXPECT_NEAR(ratio, 2.0, 0.06) << printer;
    // Both begin at the left edge of the line.
    EXPECT_NEAR(title.left, body.left, 3) << printer;
  }
}

TEST(PreviewPng, BoldIsDarkerThanDraft) {
  ScratchDir dir;
  const std::string text = "The quick brown fox\r\njumps over the lazy dog\r\n";
  ASSERT_TRUE(draw("\x1b@" + text, dir / "draft.png").ok);
  ASSERT_TRUE(draw("\x1b@\x1bG\x1b"
                   "E" +
                       text,
                   dir / "bold.png")
                  .ok);
  const long draft = inkOf(dir / "draft-1.png", 0, 1100).dark;
  const long bold = inkOf(dir / "bold-1.png", 0, 1100).dark;
  EXPECT_GT(draft, 0);
  EXPECT_GT(bold, draft * 13 / 10) << "draft " << draft << ", bold " << bold;
}

TEST(PreviewPng, TruncatedAndRandomStreamsDrawWithoutFault) {
  ScratchDir dir;
  std::string random(4000, '\0');
  unsigned v = 12345;
  for (auto& b : random) {
    v = v * 1103515245u + 12345u;
    b = static_cast<char>(v >> 16);
  }
  for (const std::string& bytes : {std::string("AB\x1b"), std::string("AB\x1bW"), random}) {
    for (const char* out : {"t.pdf", "t.png"}) {
      const auto r = draw(bytes, dir / out);
      EXPECT_TRUE(r.ok) << gwtest::showBytes(bytes.substr(0, 20)) << ": " << r.error;
      EXPECT_GE(r.pages, 1);
    }
  }
}

// A PNG sheet, or a part of it, as grey levels: 0 ink, 255 paper.
struct Grey {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> levels;  // rows from the top
  unsigned char at(int x, int y) const {
    return levels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                  static_cast<std::size_t>(x)];
  }
};

// The rectangle of `png` from (x, y), `width` by `height` pixels.
Grey greyOf(const std::string& png, int x0, int y0, int width, int height) {
  Grey g;
  cairo_surface_t* s = cairo_image_surface_create_from_png(png.c_str());
  EXPECT_EQ(cairo_surface_status(s), CAIRO_STATUS_SUCCESS) << png;
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) return g;
  cairo_surface_flush(s);
  const int w = cairo_image_surface_get_width(s);
  const int h = cairo_image_surface_get_height(s);
  if (width <= 0) width = w - x0;
  if (height <= 0) height = h - y0;
  const int stride = cairo_image_surface_get_stride(s);
  const unsigned char* data = cairo_image_surface_get_data(s);
  g.width = width;
  g.height = height;
  for (int y = y0; y < y0 + height; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(data + y * stride);
    for (int x = x0; x < x0 + width; ++x)
      g.levels.push_back(y < h && x < w ? static_cast<unsigned char>(row[x] & 0xff) : 255);
  }
  cairo_surface_destroy(s);
  return g;
}

// Written as an RGB PNG, paper white.
void writeGrey(const Grey& g, const std::string& path) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, g.width, g.height);
  cairo_surface_flush(s);
  unsigned char* data = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  for (int y = 0; y < g.height; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(data + y * stride);
    for (int x = 0; x < g.width; ++x) row[x] = 0x010101u * g.at(x, y);
  }
  cairo_surface_mark_dirty(s);
  cairo_surface_write_to_png(s, path.c_str());
  cairo_surface_destroy(s);
}

// Pixels whose levels differ by more than a quarter of the scale.
long differingPixels(const Grey& a, const Grey& b) {
  if (a.width != b.width || a.height != b.height) return -1;
  long n = 0;
  for (std::size_t i = 0; i < a.levels.size(); ++i)
    n += std::abs(int(a.levels[i]) - int(b.levels[i])) > 64;
  return n;
}

long inkPixels(const Grey& g) {
  return std::count_if(g.levels.begin(), g.levels.end(), [](unsigned char v) { return v < 128; });
}

// The top left of the print line at `dpi` on letter paper (8.5 in, the
// line of 8 in centred).
int lineLeft(int dpi) { return dpi / 4; }

// A few characters at 200 dpi against a small picture of them kept with
// the tests, one for each look: H and g (a descender), the German set's Ä
// at '[', an underlined u and a bold B. GW_UPDATE_FIXTURES=1 writes the
// pictures anew (look at them before keeping them).
TEST(PreviewLooks, AFewCharactersAsTheFixtureShowsThem) {
  const std::string bytes = std::string("Hg\x1bR\x02[\x1b-1u\x1b-0\x1bG\x1b") + "EB\r\n";
  const int dpi = 200;
  ScratchDir dir;
  std::map<std::string, Grey> drawn;
  for (const std::string look : {"dots", "outline"}) {
    SCOPED_TRACE(look);
    gw::PreviewSettings s;
    s.output = dir / (look + ".png");
    s.dpi = dpi;
    s.look = look;
    const gw::PreviewResult r = gw::renderPreview(bytes, s);
    ASSERT_TRUE(r.ok) << r.error;
    // Five pica cells of 20 pixels; the line's first 32 rows hold the
    // characters, the underline and the second strike.
    const Grey g = greyOf(dir / (look + "-1.png"), lineLeft(dpi), 0, 100, 32);
    const fs::path fixture = fs::path(GW_SOURCE_DIR) / "tests/preview/fixtures" / (look + ".png");
    if (std::getenv("GW_UPDATE_FIXTURES")) writeGrey(g, fixture);
    ASSERT_TRUE(fs::exists(fixture)) << fixture;
    const Grey want = greyOf(fixture, 0, 0, 0, 0);
    ASSERT_GT(inkPixels(want), 300) << "the fixture shows the characters";
    // Antialiasing may differ a little from one cairo to the next; a
    // character moved, missing or drawn otherwise differs in far more.
    EXPECT_LE(differingPixels(g, want), 20) << "compare " << fixture;
    drawn[look] = g;
  }
  EXPECT_GT(differingPixels(drawn["dots"], drawn["outline"]), 300) << "the looks differ";
}

// A national letter is drawn as the letter itself: the German set's '['
// as code page 437's Ä, in both looks, and on the Gemini through its own
// ESC 7 n.
TEST(PreviewLooks, NationalLettersAreDrawnAsTheLetters) {
  ScratchDir dir;
  auto ink = [&](const std::string& bytes, const std::string& printer, const std::string& look) {
    gw::PreviewSettings s;
    s.output = dir / "n.png";
    s.dpi = 200;
    s.printer = printer;
    s.look = look;
    EXPECT_TRUE(gw::renderPreview(bytes, s).ok);
    return greyOf(dir / "n-1.png", lineLeft(200), 0, 20, 34);
  };
  for (const std::string look : {"dots", "outline"}) {
    SCOPED_TRACE(look);
    const Grey letter = ink("\x8e", "epson", look);  // Ä in code page 437
    const Grey bracket = ink("[", "epson", look);
    ASSERT_GT(inkPixels(letter), 20);
    EXPECT_EQ(differingPixels(ink(std::string("\x1bR\x02[", 4), "epson", look), letter), 0);
    EXPECT_EQ(differingPixels(ink(std::string("\x1b\x37\x02[", 4), "gemini", look), letter), 0);
    EXPECT_GT(differingPixels(bracket, letter), 20);
    // After ESC @ the USA set is back.
    EXPECT_EQ(differingPixels(ink(std::string("\x1bR\x02\x1b@[", 6), "epson", look), bracket), 0);
  }
}

// Runs of ink along a row or a column of a picture.
int inkRuns(const Grey& g, int fixed, bool alongRow) {
  int runs = 0;
  bool in = false;
  const int n = alongRow ? g.width : g.height;
  for (int i = 0; i < n; ++i) {
    const bool dark = (alongRow ? g.at(i, fixed) : g.at(fixed, i)) < 128;
    if (dark && !in) ++runs;
    in = dark;
  }
  return runs;
}

// Dots as they are: a bit image column of every other pin is four round
// dots 1/36 inch apart; an underlined blank is a row of dots on the ninth
// pin and nothing above it; double strike adds a character's second pass
// 1/216 inch lower.
TEST(PreviewLooks, DotsAreRoundAndOnThePinsRows) {
  const int dpi = 600;
  const double dot = dpi / 72.0;  // a dot's diameter, and the pins' pitch
  ScratchDir dir;
  auto drawn = [&](const std::string& bytes) {
    gw::PreviewSettings s;
    s.output = dir / "d.png";
    s.dpi = dpi;
    EXPECT_TRUE(gw::renderPreview(bytes, s).ok);
    return greyOf(dir / "d-1.png", lineLeft(dpi), 0, dpi / 10, dpi / 6);
  };
  // ESC K, one column of 60 dots an inch: pins 1, 3, 5 and 7.
  const Grey image = drawn(std::string("\x1bK\x01\x00\xaa", 5));
  const int centre = static_cast<int>(dpi / 120.0);  // the middle of a 1/60-inch column
  EXPECT_EQ(inkRuns(image, centre, false), 4);
  // The first dot: as wide as high, about a pin's pitch, centred on pin 1.
  int top = 0;
  while (top < image.height && image.at(centre, top) >= 128) ++top;
  int bottom = top;
  while (bottom + 1 < image.height && image.at(centre, bottom + 1) < 128) ++bottom;
  ASSERT_LT(top, image.height);
  const int middle = (top + bottom) / 2;
  EXPECT_NEAR(middle, dot / 2, 2);
  int left = image.width, right = -1;
  for (int x = 0; x < image.width; ++x) {
    if (image.at(x, middle) < 128) {
      left = std::min(left, x);
      right = std::max(right, x);
    }
  }
  EXPECT_NEAR(right - left + 1, bottom - top + 1, 2) << "round";
  EXPECT_NEAR(bottom - top + 1, dot, 2);

  // An underlined blank: ink on the ninth pin's row alone, all across.
  const Grey under = drawn("\x1b-1 \x1b-0\r\n");
  const int pin9 = static_cast<int>(8.5 * dot);
  EXPECT_EQ(inkRuns(under, pin9, true), 1);
  for (int y = 0; y < static_cast<int>(8 * dot) - 1; ++y)
    ASSERT_EQ(inkRuns(under, y, true), 0) << "row " << y;

  // Double strike: the same dots again 1/216 inch lower.
  const Grey once = drawn("_");
  const Grey twice = drawn("\x1bG_");
  auto lowest = [&](const Grey& g) {
    int y = -1;
    for (int i = 0; i < g.height; ++i)
      if (g.at(dpi / 20, i) < 128) y = i;
    return y;
  };
  ASSERT_GT(lowest(once), 0);
  EXPECT_NEAR(lowest(twice) - lowest(once), dpi / 216.0, 1.5);
}

// print --preview draws for the job's own printer, the one its -p names in
// the printer rows: the sheets are those `preview -p` draws of the same
// bytes, for every printer and column format, with no guess said.
TEST(PreviewPrinter, PrintDrawsForItsOwnPrinter) {
  ScratchDir dir;
  gwtest::writeFile(dir / "in.txt", numberedText(212));
  for (const gw::PrinterModelRow& row : gw::kPrinterModels) {
    for (const char* columns : {"2", "3"}) {
      const std::string printer(row.word);
      SCOPED_TRACE(printer + " -c " + columns);
      fs::remove_all(dir / "a");
      fs::remove_all(dir / "b");
      fs::create_directory(dir / "a");
      fs::create_directory(dir / "b");
      const auto printed =
          gwtest::runGridweaver({"print", dir / "in.txt", "-p", printer, "-c", columns, "-o",
                                 dir / "job.prn", "--preview", dir / "a/s.png", "--quiet"},
                                dir);
      ASSERT_EQ(printed.status, 0) << printed.err;
      const auto drawn = gwtest::runGridweaver(
          {"preview", dir / "job.prn", "-p", printer, "-o", dir / "b/s.png"}, dir);
      ASSERT_EQ(drawn.status, 0) << drawn.err;
      EXPECT_EQ(drawn.err.find("guessed"), std::string::npos) << drawn.err;
      ASSERT_TRUE(fs::exists(dir / "a/s-1.png"));
      EXPECT_EQ(gwtest::readFile(dir / "a/s-1.png"), gwtest::readFile(dir / "b/s-1.png"));
      fs::remove(dir / "job.prn");
    }
  }
}

// The command itself: statuses and messages.
TEST(PreviewCommand, StatusesAndMessages) {
  ScratchDir dir;
  gwtest::writeFile(dir / "job.prn", "\x1bzHello\x1bz\x0c\x1b@");
  gwtest::writeFile(dir / "empty.prn", "");

  auto ok = gwtest::runGridweaver({"preview", dir / "job.prn", "-o", dir / "job.pdf"}, dir);
  EXPECT_EQ(ok.status, 0) << ok.err;
  EXPECT_TRUE(fs::exists(dir / "job.pdf"));
  // The unknown commands are reported once, counted.
  EXPECT_NE(ok.err.find("skipped 2 unknown printer commands (ESC z)"), std::string::npos) << ok.err;

  // The outline look draws the same sheets, with other glyphs.
  auto outline = gwtest::runGridweaver(
      {"preview", dir / "job.prn", "-o", dir / "outline.png", "--look", "outline"}, dir);
  EXPECT_EQ(outline.status, 0) << outline.err;
  EXPECT_TRUE(fs::exists(dir / "outline-1.png"));

  auto fromStdin =
      gwtest::runGridweaver({"preview", "-", "-o", dir / "in.png"}, dir, dir / "job.prn");
  EXPECT_EQ(fromStdin.status, 0) << fromStdin.err;
  EXPECT_TRUE(fs::exists(dir / "in-1.png"));

  auto empty = gwtest::runGridweaver({"preview", dir / "empty.prn", "-o", dir / "e.pdf"}, dir);
  EXPECT_EQ(empty.status, 0) << empty.err;
  EXPECT_NE(empty.err.find("nothing on paper"), std::string::npos) << empty.err;
  EXPECT_FALSE(fs::exists(dir / "e.pdf"));

  auto missing = gwtest::runGridweaver({"preview", dir / "nope.prn", "-o", dir / "x.pdf"}, dir);
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find(dir / "nope.prn"), std::string::npos) << missing.err;
  EXPECT_NE(missing.err.find("No such file or directory"), std::string::npos) << missing.err;

  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"preview", dir / "job.prn"},
        {"preview", dir / "job.prn", "-o", dir / "x.txt"},
        {"preview", dir / "job.prn", "-o", dir / "x.pdf", "--paper", "legal"},
        {"preview", dir / "job.prn", "-o", dir / "x.pdf", "-p", "okidata"},
        {"preview", dir / "job.prn", "-o", dir / "x.pdf", "--look", "crayon"},
        {"preview", dir / "job.prn", "-o", dir / "x.png", "--dpi", "0"}}) {
    auto usage = gwtest::runGridweaver(args, dir);
    EXPECT_EQ(usage.status, 2) << args.back() << ": " << usage.err;
  }
}

}  // namespace
