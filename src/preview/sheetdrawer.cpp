#include "preview/sheetdrawer.hpp"

#include <cairo-ft.h>
#include <cairo-pdf.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "devices/cp437.hpp"
#include "devices/messages.hpp"
#include "preview/dotfont.hpp"

namespace gw {

namespace {

// The printed character: a 9-pin head makes capitals 7/72 inch tall; DejaVu
// Sans Mono's capitals are 0.73 em, so an em of 0.133 inch (9.6 points).
constexpr double kEm = 0.1333;               // inches
constexpr double kBaseline = 0.115;          // inches below the top of the line
constexpr double kDot = 1.0 / 72;            // inches: one pin's dot
constexpr double kStrikeOffset = 1.0 / 216;  // the second pass of double strike
constexpr const char* kFontFamily = "DejaVu Sans Mono";

// The output as messages name it.
std::string shown(const std::string& path) {
  return path == "-" ? std::string("standard output") : shownName(path);
}

std::string cannotWrite(const std::string& path, const char* reason) {
  return shown(path) + ": cannot write (" + reason + ")";
}

// A file written under a temporary name beside its final one and renamed
// into place when complete. A final name that is not a regular file (a FIFO,
// /dev/stdout) is written directly.
class OutputFile {
 public:
  // `staged`: always under a temporary name, whatever the final name is,
  // for a file whose final name is given only later.
  explicit OutputFile(std::string path, bool staged = false)
      : path_(std::move(path)), staged_(staged) {}
  ~OutputFile() { abandon(); }
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  bool open(std::string& error) {
    struct stat st {};
    if (path_ == "-") {
      // Standard output: written where it is, closed through a copy of it.
      const int fd = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
      if (fd >= 0) {
        file_ = ::fdopen(fd, "wb");
        if (!file_) ::close(fd);
      }
    } else if (!staged_ && ::stat(path_.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
      if (S_ISDIR(st.st_mode)) {
        error = cannotWrite(path_, std::strerror(EISDIR));
        return false;
      }
      file_ = std::fopen(path_.c_str(), "wb");
    } else {
      temp_ = path_ + ".XXXXXX";
      const int fd = ::mkstemp(temp_.data());
      if (fd >= 0) {
        // mkstemp makes the file private; give it the mode a new file gets.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(fd, 0666 & ~mask);
        file_ = ::fdopen(fd, "wb");
        if (!file_) ::close(fd);
      }
      if (!file_) temp_.clear();
    }
    if (!file_) {
      errno_ = errno;
      error = cannotWrite(path_, std::strerror(errno));
      return false;
    }
    return true;
  }

  // cairo's write callback.
  static cairo_status_t write(void* closure, const unsigned char* data, unsigned int length) {
    auto* self = static_cast<OutputFile*>(closure);
    if (self->errno_ != 0 || !self->file_) return CAIRO_STATUS_WRITE_ERROR;
    if (std::fwrite(data, 1, length, self->file_) != length) {
      self->errno_ = errno != 0 ? errno : EIO;
      return CAIRO_STATUS_WRITE_ERROR;
    }
    return CAIRO_STATUS_SUCCESS;
  }

  bool commit(std::string& error) {
    if (!file_) return false;
    int err = errno_;
    if (std::fflush(file_) != 0 && err == 0) err = errno;
    if (std::fclose(file_) != 0 && err == 0) err = errno;
    file_ = nullptr;
    if (err == 0 && !temp_.empty() && std::rename(temp_.c_str(), path_.c_str()) != 0) err = errno;
    if (err != 0) {
      errno_ = err;
      error = cannotWrite(path_, std::strerror(err));
      if (!temp_.empty()) ::unlink(temp_.c_str());
      temp_.clear();
      return false;
    }
    temp_.clear();
    return true;
  }

  // Completes the file under its temporary name and hands that name over:
  // the caller renames it into place or removes it. Empty on a failure.
  std::string keepStaged(std::string& error) {
    if (!file_) return {};
    int err = errno_;
    if (std::fflush(file_) != 0 && err == 0) err = errno;
    if (std::fclose(file_) != 0 && err == 0) err = errno;
    file_ = nullptr;
    if (err != 0) {
      errno_ = err;
      error = cannotWrite(path_, std::strerror(err));
      abandon();
      return {};
    }
    std::string temp = std::move(temp_);
    temp_.clear();
    return temp;
  }

  void abandon() {
    if (file_) std::fclose(file_);
    file_ = nullptr;
    if (!temp_.empty()) ::unlink(temp_.c_str());
    temp_.clear();
  }

  const std::string& path() const { return path_; }
  int failedErrno() const { return errno_; }

 private:
  std::string path_;
  bool staged_ = false;
  std::string temp_;
  std::FILE* file_ = nullptr;
  int errno_ = 0;
};

// UTF-8 of one character.
std::string utf8Of(char32_t c) {
  std::string out;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

struct Face {
  cairo_font_face_t* face = nullptr;
  cairo_scaled_font_t* unit = nullptr;  // for finding glyphs
  // The code page's glyphs, found once; other characters (a national
  // character set's) as they come.
  std::array<unsigned long, 256> glyph{};
  std::array<bool, 256> has{};
  std::unordered_map<char32_t, long> others;  // -1: the font lacks it
  double advance = 0.602;                     // ems

  // The glyph of `character`, printed for the byte `code`; false when the
  // font has none.
  bool find(unsigned char code, char32_t character, unsigned long& index) {
    if (character == cp437Character(code)) {
      index = glyph[code];
      return has[code];
    }
    // The faces are the run's, shared by every preview in it.
    static std::mutex lock;
    std::lock_guard<std::mutex> hold(lock);
    auto it = others.find(character);
    if (it == others.end()) {
      const std::string utf8 = utf8Of(character);
      cairo_glyph_t* glyphs = nullptr;
      int count = 0;
      long found = -1;
      if (cairo_scaled_font_text_to_glyphs(unit, 0, 0, utf8.data(), static_cast<int>(utf8.size()),
                                           &glyphs, &count, nullptr, nullptr,
                                           nullptr) == CAIRO_STATUS_SUCCESS &&
          count >= 1 && glyphs[0].index != 0)
        found = static_cast<long>(glyphs[0].index);
      cairo_glyph_free(glyphs);
      it = others.emplace(character, found).first;
    }
    if (it->second < 0) return false;
    index = static_cast<unsigned long>(it->second);
    return true;
  }
};

// The four faces, [emphasis * 2 + italic], loaded once for the whole run and
// kept: they are the same for every preview. They come straight from the
// font files so the drawing never depends on what fontconfig would match.
struct FontSet {
  std::array<Face, 4> faces;
};

cairo_font_options_t* fontOptions() {
  static cairo_font_options_t* options = [] {
    cairo_font_options_t* o = cairo_font_options_create();
    // Glyphs are stretched to their cells: outlines exactly as scaled, no
    // snapping of widths or shapes to the pixel grid.
    cairo_font_options_set_hint_style(o, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(o, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_antialias(o, CAIRO_ANTIALIAS_GRAY);
    return o;
  }();
  return options;
}

cairo_font_face_t* openFace(FT_Library library, const char* file, bool bold, bool italic) {
  FT_Face ft = nullptr;
  const std::string path = std::string(GW_FONT_DIR) + "/" + file;
  if (library && FT_New_Face(library, path.c_str(), 0, &ft) == 0) {
    cairo_font_face_t* face = cairo_ft_font_face_create_for_ft_face(ft, 0);
    static cairo_user_data_key_t key;
    // The FreeType face lives as long as cairo's face.
    cairo_font_face_set_user_data(face, &key, ft,
                                  [](void* f) { FT_Done_Face(static_cast<FT_Face>(f)); });
    return face;
  }
  // Without the files: whatever the system calls the family.
  return cairo_toy_font_face_create(kFontFamily,
                                    italic ? CAIRO_FONT_SLANT_OBLIQUE : CAIRO_FONT_SLANT_NORMAL,
                                    bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
}

void loadFace(Face& f, cairo_font_options_t* options) {
  cairo_matrix_t unit;
  cairo_matrix_init_identity(&unit);
  cairo_scaled_font_t* sf = cairo_scaled_font_create(f.face, &unit, &unit, options);
  f.unit = sf;
  cairo_text_extents_t ext;
  cairo_scaled_font_text_extents(sf, "M", &ext);
  if (ext.x_advance > 0.1) f.advance = ext.x_advance;
  for (int code = 32; code < 256; ++code) {
    const std::string_view utf8 = kCp437Utf8[static_cast<std::size_t>(code)];
    cairo_glyph_t* glyphs = nullptr;
    int count = 0;
    if (cairo_scaled_font_text_to_glyphs(sf, 0, 0, utf8.data(), static_cast<int>(utf8.size()),
                                         &glyphs, &count, nullptr, nullptr,
                                         nullptr) == CAIRO_STATUS_SUCCESS &&
        count >= 1 && glyphs[0].index != 0) {
      f.glyph[static_cast<std::size_t>(code)] = glyphs[0].index;
      f.has[static_cast<std::size_t>(code)] = true;
    }
    cairo_glyph_free(glyphs);
  }
}

// Loaded the first time the outline look is drawn.
FontSet& fonts() {
  static FontSet set = [] {
    FontSet s;
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0) library = nullptr;
    static constexpr std::array<const char*, 4> kFiles{
        "DejaVuSansMono.ttf", "DejaVuSansMono-Oblique.ttf", "DejaVuSansMono-Bold.ttf",
        "DejaVuSansMono-BoldOblique.ttf"};
    for (std::size_t i = 0; i < 4; ++i) {
      s.faces[i].face = openFace(library, kFiles[i], i >= 2, i % 2 == 1);
      loadFace(s.faces[i], fontOptions());
    }
    return s;
  }();
  return set;
}

// A PNG sheet is drawn on an A8 surface, ink as coverage on clear paper, and
// written as 8-bit grey, paper white: a third of the bytes of RGB, and
// antialiased edges keep their grey levels. Text pages are long runs of white:
// unfiltered rows at zlib's fastest level come out smaller than the default
// settings make of RGB, in a small fraction of their time (the adaptive
// filters and level 6 took most of a PNG preview's time).
struct PngWrite {
  OutputFile* file;
  const unsigned char* data;  // the A8 surface's pixels
  int width;
  int height;
  int stride;
  png_bytep row;  // room for one row of grey
  const char* failure;
};

void pngWriteBytes(png_structp png, png_bytep bytes, png_size_t length) {
  auto* w = static_cast<PngWrite*>(png_get_io_ptr(png));
  // cairo's write callback takes at most an unsigned int at a time.
  while (length > 0) {
    const auto piece = static_cast<unsigned int>(std::min<png_size_t>(length, 1u << 30));
    if (OutputFile::write(w->file, bytes, piece) != CAIRO_STATUS_SUCCESS)
      png_error(png, "write failed");
    bytes += piece;
    length -= piece;
  }
}

void pngFlush(png_structp) {}

void pngError(png_structp png, png_const_charp message) {
  auto* w = static_cast<PngWrite*>(png_get_error_ptr(png));
  w->failure = message;
  png_longjmp(png, 1);
}

void pngWarning(png_structp, png_const_charp) {}

// Only plain values live in this frame: libpng leaves it by longjmp on an
// error. False with w.failure set when the file could not be written.
bool writeGreyPng(PngWrite& w) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &w, pngError, pngWarning);
  if (!png) {
    w.failure = "out of memory";
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    w.failure = "out of memory";
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, &w, pngWriteBytes, pngFlush);
  png_set_IHDR(png, info, static_cast<png_uint_32>(w.width), static_cast<png_uint_32>(w.height), 8,
               PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  png_set_compression_level(png, 1);  // Z_BEST_SPEED
  png_write_info(png, info);
  for (int y = 0; y < w.height; ++y) {
    const unsigned char* ink = w.data + static_cast<std::ptrdiff_t>(y) * w.stride;
    for (int x = 0; x < w.width; ++x) w.row[x] = static_cast<png_byte>(255 - ink[x]);
    png_write_row(png, w.row);
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

struct SheetDrawer::Impl {
  SheetDrawerSettings settings;
  double lineLeft = 0;  // inches from the sheet's left edge to the print line
  // The outline look's faces, [emphasis * 2 + italic].
  std::array<Face, 4>* faces = nullptr;

  std::unique_ptr<OutputFile> pdfFile;
  cairo_surface_t* surface = nullptr;  // the PDF document, or the PNG sheet
  cairo_t* cr = nullptr;
  bool sheetOpen = false;
  int sheet = 0;  // sheets begun
  bool failed = false;

  // The run of glyphs waiting to be drawn: one style, one line.
  GlyphStyle runStyle;
  int runY = -1;
  std::vector<cairo_glyph_t> runGlyphs;
  std::vector<cairo_text_cluster_t> runClusters;
  std::vector<double> runWidths;
  std::string runText;

  // The run of bit image columns waiting to be drawn in dots: one width,
  // one line.
  double imageWidth = 0;
  int imageY = -1;
  std::vector<cairo_glyph_t> imageGlyphs;

  // PNG sheets written so far, under temporary names: their final names
  // carry as many digits as the last sheet's number, known at the end.
  std::vector<std::string> stagedSheets;

  explicit Impl(SheetDrawerSettings s) : settings(std::move(s)) {
    lineLeft = std::max(0.0, (settings.paper.width - kLineLength) / 2);
    if (settings.look == SheetLook::outline) faces = &fonts().faces;
  }

  bool dotted() const { return settings.look == SheetLook::dots; }

  Face& faceFor(const GlyphStyle& style) {
    return (*faces)[static_cast<std::size_t>((style.emphasis ? 2 : 0) + (style.italic ? 1 : 0))];
  }

  ~Impl() {
    destroySurface();
    dropStagedSheets();
  }

  void dropStagedSheets() {
    for (const std::string& temp : stagedSheets) ::unlink(temp.c_str());
    stagedSheets.clear();
  }

  void destroySurface() {
    if (cr) cairo_destroy(cr);
    cr = nullptr;
    if (surface) cairo_surface_destroy(surface);
    surface = nullptr;
  }

  bool check(std::string& error, const std::string& file) {
    if (failed) return false;
    cairo_status_t st = cr ? cairo_status(cr) : CAIRO_STATUS_SUCCESS;
    if (st == CAIRO_STATUS_SUCCESS && surface) st = cairo_surface_status(surface);
    if (st == CAIRO_STATUS_SUCCESS) return true;
    failed = true;
    if (error.empty()) {
      const int e = pdfFile ? pdfFile->failedErrno() : 0;
      error = cannotWrite(file, e != 0 ? std::strerror(e) : cairo_status_to_string(st));
    }
    return false;
  }

  void prepareContext(double unitsPerInch) {
    cairo_identity_matrix(cr);
    cairo_scale(cr, unitsPerInch, unitsPerInch);
    cairo_set_font_options(cr, fontOptions());
    cairo_set_source_rgb(cr, 0, 0, 0);
  }

  bool beginSheet(std::string& error) {
    if (failed) return false;
    if (sheetOpen) return true;
    ++sheet;
    const PaperSize& paper = settings.paper;
    if (settings.format == SheetFormat::pdf) {
      if (!surface) {
        pdfFile = std::make_unique<OutputFile>(settings.output);
        if (!pdfFile->open(error)) {
          failed = true;
          return false;
        }
        surface = cairo_pdf_surface_create_for_stream(&OutputFile::write, pdfFile.get(),
                                                      paper.width * 72, paper.height * 72);
        cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_CREATOR, "gridweaver preview");
        cr = cairo_create(surface);
      }
      prepareContext(72);
      if (!check(error, settings.output)) return false;
    } else {
      const int w = static_cast<int>(std::lround(paper.width * settings.dpi));
      const int h = static_cast<int>(std::lround(paper.height * settings.dpi));
      // Starts clear: blank paper. Ink is drawn as coverage.
      surface = cairo_image_surface_create(CAIRO_FORMAT_A8, w, h);
      cr = cairo_create(surface);
      prepareContext(settings.dpi);
      if (!check(error, pngName(settings.output, sheet, sheet))) return false;
    }
    sheetOpen = true;
    return true;
  }

  void flushRun() {
    flushImage();
    if (runGlyphs.empty() || failed || !cr) {
      clearRun();
      return;
    }
    cairo_matrix_t m;
    if (dotted()) {
      // A cell across, eight pins down: the dots' own measures.
      cairo_set_font_face(cr, dotFace(runStyle));
      cairo_matrix_init(&m, runStyle.cellWidth, 0, 0, kDotEm, 0, 0);
    } else {
      const Face& f = faceFor(runStyle);
      cairo_set_font_face(cr, f.face);
      // The glyph's advance stretched to exactly its cell.
      cairo_matrix_init(&m, runStyle.cellWidth / f.advance, 0, 0, kEm, 0, 0);
    }
    cairo_set_font_matrix(cr, &m);
    const bool pdf = settings.format == SheetFormat::pdf;
    auto show = [&] {
      if (pdf) {
        // With the text beside the glyphs, the PDF can be searched and copied.
        cairo_show_text_glyphs(cr, runText.data(), static_cast<int>(runText.size()),
                               runGlyphs.data(), static_cast<int>(runGlyphs.size()),
                               runClusters.data(), static_cast<int>(runClusters.size()),
                               cairo_text_cluster_flags_t{});
      } else {
        cairo_show_glyphs(cr, runGlyphs.data(), static_cast<int>(runGlyphs.size()));
      }
    };
    show();
    // The dots' faces strike twice and underline themselves.
    if (dotted()) {
      clearRun();
      return;
    }
    if (runStyle.doubleStrike) {
      for (auto& g : runGlyphs) g.y += kStrikeOffset;
      show();
    }
    if (runStyle.underline) {
      const double top = static_cast<double>(runY) / kVerticalUnitsPerInch + kBaseline + 0.012;
      for (std::size_t i = 0; i < runGlyphs.size(); ++i)
        cairo_rectangle(cr, runGlyphs[i].x, top, runWidths[i], kDot * 0.8);
      cairo_fill(cr);
    }
    clearRun();
  }

  // The bit image columns waiting, drawn as glyphs of the dots' own face.
  void flushImage() {
    if (!imageGlyphs.empty() && !failed && cr) {
      cairo_set_font_face(cr, bitImageFace());
      cairo_matrix_t m;
      cairo_matrix_init(&m, imageWidth, 0, 0, kDotEm, 0, 0);
      cairo_set_font_matrix(cr, &m);
      if (settings.format == SheetFormat::pdf) {
        // No text stands for them.
        std::vector<cairo_text_cluster_t> clusters(imageGlyphs.size(), {0, 1});
        cairo_show_text_glyphs(cr, "", 0, imageGlyphs.data(), static_cast<int>(imageGlyphs.size()),
                               clusters.data(), static_cast<int>(clusters.size()),
                               cairo_text_cluster_flags_t{});
      } else {
        cairo_show_glyphs(cr, imageGlyphs.data(), static_cast<int>(imageGlyphs.size()));
      }
    }
    imageGlyphs.clear();
    imageY = -1;
  }

  void clearRun() {
    runGlyphs.clear();
    runClusters.clear();
    runWidths.clear();
    runText.clear();
    runY = -1;
  }
};

SheetDrawer::SheetDrawer(SheetDrawerSettings settings)
    : impl_(std::make_unique<Impl>(std::move(settings))) {}

SheetDrawer::~SheetDrawer() = default;

std::string SheetDrawer::pngName(const std::string& output, int sheet, int sheets) {
  std::string stem = output;
  const std::size_t slash = stem.rfind('/');
  const std::size_t dot = stem.rfind('.');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) stem.resize(dot);
  std::string number = std::to_string(sheet);
  const std::size_t width = std::to_string(std::max(sheet, sheets)).size();
  number.insert(0, width - number.size(), '0');
  return stem + "-" + number + ".png";
}

void SheetDrawer::glyph(const PlacedGlyph& g) {
  Impl& d = *impl_;
  if (!d.beginSheet(error_)) return;
  if (d.runY != g.y || !(d.runStyle == g.style)) {
    d.flushRun();
    d.runY = g.y;
    d.runStyle = g.style;
  }
  const std::string utf8 = utf8Of(g.character);
  const double top = static_cast<double>(g.y) / kVerticalUnitsPerInch;
  if (d.dotted()) {
    // A character the font lacks draws no dots; an underline still shows.
    d.runGlyphs.push_back({g.character, d.lineLeft + g.x, top + kDotBaseline});
  } else {
    Face& f = d.faceFor(g.style);
    unsigned long index = 0;
    if (!f.find(g.code, g.character, index)) index = f.glyph[' '];
    d.runGlyphs.push_back({index, d.lineLeft + g.x, top + kBaseline});
  }
  d.runClusters.push_back({static_cast<int>(utf8.size()), 1});
  d.runWidths.push_back(g.style.cellWidth);
  d.runText += utf8;
}

void SheetDrawer::dots(const DotColumn& c) {
  Impl& d = *impl_;
  if (!d.beginSheet(error_)) return;
  if (d.dotted()) {
    // Round dots, each centred in its column of the image.
    if (!d.runGlyphs.empty()) d.flushRun();
    if (d.imageY != c.y || d.imageWidth != c.width) {
      d.flushImage();
      d.imageY = c.y;
      d.imageWidth = c.width;
    }
    d.imageGlyphs.push_back({bitImageGlyph(c), d.lineLeft + c.x,
                             static_cast<double>(c.y) / kVerticalUnitsPerInch + kDotBaseline});
    return;
  }
  d.flushRun();
  const double top = static_cast<double>(c.y) / kVerticalUnitsPerInch;
  // Each dot is centred in its column of the image.
  const double left = d.lineLeft + c.x + (c.width - kDot) / 2;
  for (int pin = 0; pin < c.pins; ++pin) {
    if (c.bits & (1u << (c.pins - 1 - pin)))
      cairo_rectangle(d.cr, left, top + pin * kDot, kDot, kDot);
  }
  cairo_fill(d.cr);
}

void SheetDrawer::sheetEnd() {
  Impl& d = *impl_;
  if (!d.beginSheet(error_)) return;  // a sheet with nothing on it still leaves
  d.flushRun();
  if (d.settings.format == SheetFormat::pdf) {
    cairo_show_page(d.cr);
    d.check(error_, d.settings.output);
  } else {
    const std::string name = pngName(d.settings.output, d.sheet, d.sheet);
    cairo_surface_flush(d.surface);
    OutputFile file(name, true);
    if (!file.open(error_)) {
      d.failed = true;
    } else {
      const int width = cairo_image_surface_get_width(d.surface);
      std::vector<png_byte> row(static_cast<std::size_t>(width));
      PngWrite w{&file,
                 cairo_image_surface_get_data(d.surface),
                 width,
                 cairo_image_surface_get_height(d.surface),
                 cairo_image_surface_get_stride(d.surface),
                 row.data(),
                 nullptr};
      if (!w.data) {
        d.failed = true;
        error_ = cannotWrite(name, cairo_status_to_string(cairo_surface_status(d.surface)));
      } else if (!writeGreyPng(w)) {
        d.failed = true;
        const int e = file.failedErrno();
        error_ = cannotWrite(name, e != 0 ? std::strerror(e) : w.failure ? w.failure : "libpng");
      } else if (std::string temp = file.keepStaged(error_); temp.empty()) {
        d.failed = true;
      } else {
        d.stagedSheets.push_back(std::move(temp));
      }
    }
    d.destroySurface();
  }
  d.sheetOpen = false;
}

bool SheetDrawer::finish() {
  Impl& d = *impl_;
  if (d.sheetOpen) sheetEnd();
  if (d.settings.format == SheetFormat::pdf && d.surface) {
    d.flushRun();
    cairo_surface_finish(d.surface);
    const bool drawn = d.check(error_, d.settings.output);
    d.destroySurface();
    if (drawn && d.pdfFile->commit(error_)) {
      files_.push_back(d.settings.output);
    } else {
      d.failed = true;
    }
    errorNumber_ = d.pdfFile->failedErrno();
    d.pdfFile.reset();
  }
  if (d.settings.format == SheetFormat::png) {
    if (d.failed) d.dropStagedSheets();
    // Every sheet named now that their number is known: out-01.png to
    // out-13.png sort in the order they were printed.
    // A name that cannot be taken undoes the others: the sheets come as
    // a whole or not at all.
    const int sheets = static_cast<int>(d.stagedSheets.size());
    for (int i = 0; i < sheets && !d.failed; ++i) {
      const std::string name = pngName(d.settings.output, i + 1, sheets);
      std::string& temp = d.stagedSheets[static_cast<std::size_t>(i)];
      if (std::rename(temp.c_str(), name.c_str()) == 0) {
        files_.push_back(name);
        temp.clear();
      } else {
        error_ = cannotWrite(name, std::strerror(errno));
        d.failed = true;
      }
    }
    for (const std::string& temp : d.stagedSheets) {
      if (!temp.empty()) ::unlink(temp.c_str());
    }
    d.stagedSheets.clear();
    if (d.failed) {
      for (const std::string& name : files_) ::unlink(name.c_str());
      files_.clear();
    }
  }
  return !d.failed;
}

}  // namespace gw
