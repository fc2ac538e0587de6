/*
 * Turns console font bytes into glyph bitmaps and a map from characters to glyph indexes. loadPsf
 * reads the whole file into one string and hands it to parsePsf, which picks the format by the
 * leading magic bytes, copies the bitmaps through readGlyphs and then walks the character table
 * behind them. A non-empty error is the sign of failure; the font returned with it is a default
 * one.
 */
#include "devices/psf.hpp"

#include <zlib.h>

#include <cerrno>
#include <cstring>

namespace gw {

namespace {

// The caller makes sure four bytes exist from `at`. Going through unsigned char keeps a byte of
// 0x80 or more from being sign-extended over the others.
std::uint32_t le32(const std::string& b, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}

unsigned le16(const std::string& b, std::size_t at) {
  return static_cast<unsigned>(static_cast<unsigned char>(b[at])) |
         static_cast<unsigned>(static_cast<unsigned char>(b[at + 1])) << 8;
}

// One UTF-8 character from `b` at `at`, moving `at` past it; 0xFFFD for a
// malformed one.
char32_t utf8At(const std::string& b, std::size_t& at) {
  const auto c = static_cast<unsigned char>(b[at++]);
  int more = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
  if (more < 0) return 0xFFFD;
  // The lead byte keeps only its payload bits: for C3 A9, 0xC3 & 0x1F is 3, and 3 << 6 | 0x29
  // gives 0xE9.
  char32_t v = more == 0 ? c : c & (0x3F >> more);
  for (; more > 0; --more) {
    // The offending byte is not consumed, so a 0xFF that cuts a character short still ends its
    // glyph's list in parsePsf.
    if (at >= b.size() || (static_cast<unsigned char>(b[at]) & 0xC0) != 0x80) return 0xFFFD;
    v = v << 6 | (static_cast<unsigned char>(b[at++]) & 0x3F);
  }
  return v;
}

bool readGlyphs(PsfFont& f, const std::string& b, std::size_t at, std::size_t count,
                std::size_t size) {
  // Checked once for all glyphs, before anything is reserved or copied.
  if (at + count * size > b.size()) return false;
  f.glyphs.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const char* p = b.data() + at + i * size;
    f.glyphs.emplace_back(p, p + size);
  }
  return true;
}

}  // namespace

PsfFont parsePsf(const std::string& b, std::string& error) {
  PsfFont f;
  error.clear();
  if (b.size() >= 4 && static_cast<unsigned char>(b[0]) == 0x36 &&
      static_cast<unsigned char>(b[1]) == 0x04) {
    // PSF 1: 8 pixels wide, 256 or 512 glyphs, a table of 16-bit characters
    // per glyph, each list ended by 0xFFFF; 0xFFFE starts the sequences
    // (combining forms), which a text screen does not need.
    const unsigned mode = static_cast<unsigned char>(b[2]);
    const std::size_t count = (mode & 1) ? 512 : 256;
    f.width = 8;
    f.height = static_cast<unsigned char>(b[3]);
    f.bytesPerRow = 1;
    // With one byte a row, the height is also the size of a glyph in bytes.
    if (f.height == 0 || !readGlyphs(f, b, 4, count, static_cast<std::size_t>(f.height))) {
      error = "truncated PSF 1 font";
      return {};
    }
    if (mode & 6) {
      // The table follows the last bitmap: 256 glyphs of height 16 put it at 4 + 4096 = 4100. A
      // table that ends early is no error; the remaining glyphs just get no characters.
      std::size_t at = 4 + count * static_cast<std::size_t>(f.height);
      for (std::size_t g = 0; g < count && at + 2 <= b.size();) {
        const unsigned u = le16(b, at);
        at += 2;
        if (u == 0xFFFF) {
          ++g;
        } else if (u == 0xFFFE) {
          while (at + 2 <= b.size() && le16(b, at) != 0xFFFF) at += 2;
        } else {
          // emplace leaves an existing entry alone, so a character listed for several glyphs keeps
          // the first.
          f.unicode.emplace(static_cast<char32_t>(u), static_cast<int>(g));
        }
      }
    }
    return f;
  }
  if (b.size() >= 32 && le32(b, 0) == 0x864AB572u) {
    // PSF 2: any width, a header of its own size, a UTF-8 table whose lists
    // end with 0xFF and whose sequences start with 0xFE.
    const std::uint32_t headerSize = le32(b, 8), flags = le32(b, 12), count = le32(b, 16),
                        size = le32(b, 20);
    f.height = static_cast<int>(le32(b, 24));
    f.width = static_cast<int>(le32(b, 28));
    // Rows are padded to whole bytes: a width of 12 takes 2.
    f.bytesPerRow = (f.width + 7) / 8;
    // The stated glyph size must match the dimensions, since PsfFont::pixel computes its offsets
    // from them.
    if (f.width <= 0 || f.height <= 0 || count > 65536 ||
        size != static_cast<std::uint32_t>(f.bytesPerRow * f.height) ||
        !readGlyphs(f, b, headerSize, count, size)) {
      error = "malformed PSF 2 font";
      return {};
    }
    if (flags & 1) {
      std::size_t at = headerSize + static_cast<std::size_t>(count) * size;
      for (std::uint32_t g = 0; g < count && at < b.size();) {
        const auto c = static_cast<unsigned char>(b[at]);
        if (c == 0xFF) {
          ++at;
          ++g;
        } else if (c == 0xFE) {
          while (at < b.size() && static_cast<unsigned char>(b[at]) != 0xFF) ++at;
        } else {
          // utf8At moves `at` past at least one byte, so the loop always advances.
          f.unicode.emplace(utf8At(b, at), static_cast<int>(g));
        }
      }
    }
    return f;
  }
  error = "not a PSF font";
  return {};
}

PsfFont loadPsf(const std::string& path, std::string& error) {
  // gzread reads a file that is not compressed as it is.
  gzFile in = ::gzopen(path.c_str(), "rb");
  if (!in) {
    // gzopen can fail without setting errno, when memory runs out.
    error = path + ": " + std::strerror(errno ? errno : ENOENT);
    return {};
  }
  std::string bytes;
  char buf[16384];
  int n;
  while ((n = ::gzread(in, buf, sizeof buf)) > 0) bytes.append(buf, static_cast<std::size_t>(n));
  const bool failed = n < 0;
  ::gzclose(in);
  if (failed) {
    error = path + ": cannot decompress";
    return {};
  }
  PsfFont f = parsePsf(bytes, error);
  if (!error.empty()) error = path + ": " + error;
  return f;
}

}  // namespace gw
