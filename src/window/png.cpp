/*
 * Builds a complete PNG in memory and then writes it in one go, so a bad size or a failed
 * compression leaves an existing file untouched. writePng strips alpha from the pixels, packs the
 * rows with zlib and wraps the results with chunk, which uses put32 for its numbers.
 */
#include "window/png.hpp"

#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <fstream>

namespace gw {

namespace {

void put32(std::string& out, std::uint32_t v) {
  // Highest byte first, as PNG wants: 320 becomes 00 00 01 40.
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xFF);
}

void chunk(std::string& out, const char* type, const std::string& data) {
  // The length counts the data alone, while the checksum below covers the type and the data. IEND
  // therefore has length 0 but still a checksum.
  put32(out, static_cast<std::uint32_t>(data.size()));
  const std::string body = std::string(type, 4) + data;
  out += body;
  put32(out, static_cast<std::uint32_t>(::crc32(0, reinterpret_cast<const Bytef*>(body.data()),
                                                static_cast<uInt>(body.size()))));
}

}  // namespace

std::string writePng(const std::string& path, int width, int height,
                     const std::vector<std::uint32_t>& argb) {
  if (width <= 0 || height <= 0 ||
      argb.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height))
    return "no picture to write";
  std::string raw;
  raw.reserve(static_cast<std::size_t>(height) * (1 + 3 * static_cast<std::size_t>(width)));
  for (int y = 0; y < height; ++y) {
    // Each row starts with its own filter byte, hence 1 + 3 * width bytes a row: 961 for 320
    // pixels.
    raw += '\0';  // filter: none
    for (int x = 0; x < width; ++x) {
      const std::uint32_t p = argb[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                                   static_cast<std::size_t>(x)];
      raw += static_cast<char>((p >> 16) & 0xFF);
      raw += static_cast<char>((p >> 8) & 0xFF);
      raw += static_cast<char>(p & 0xFF);
    }
  }
  // size goes in as the room available and comes back as the bytes used, so packed has to be cut
  // to it afterwards.
  uLongf size = ::compressBound(static_cast<uLong>(raw.size()));
  std::string packed(size, '\0');
  if (::compress2(reinterpret_cast<Bytef*>(packed.data()), &size,
                  reinterpret_cast<const Bytef*>(raw.data()), static_cast<uLong>(raw.size()),
                  9) != Z_OK)
    return "cannot compress the picture";
  packed.resize(size);

  std::string header;
  put32(header, static_cast<std::uint32_t>(width));
  put32(header, static_cast<std::uint32_t>(height));
  // The explicit length keeps the zero bytes; without it the string would end after the first two.
  header +=
      std::string("\x08\x02\x00\x00\x00", 5);  // 8 bits, RGB, deflate, no filter, no interlace
  std::string file = "\x89PNG\r\n\x1a\n";
  chunk(file, "IHDR", header);
  chunk(file, "IDAT", packed);
  chunk(file, "IEND", "");

  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return path + ": " + std::strerror(errno);
  out.write(file.data(), static_cast<std::streamsize>(file.size()));
  // Closing flushes what is still buffered, so a full disk can show up only now; the check has to
  // follow.
  out.close();
  if (!out) return path + ": cannot write";
  return {};
}

}  // namespace gw
