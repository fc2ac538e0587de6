#pragma once
// PWG raster pages for tests: a page of dots drawn by a function, written
// as a client would send it (image/pwg-raster, one bit a dot, 1 black).
#include <cups/raster.h>
#include <fcntl.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

namespace gwtest {

struct RasterPage {
  int dpi = 72;
  int widthDots = 612;   // letter: 8.5 inches
  int heightDots = 792;  // 11 inches
  std::function<bool(int x, int y)> black;
};

// Writes the pages to `path` as black_1 PWG raster; false when it could not.
inline bool writePwgRaster(const std::string& path, const std::vector<RasterPage>& pages) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  cups_raster_t* raster = cupsRasterOpen(fd, CUPS_RASTER_WRITE_PWG);
  bool ok = raster != nullptr;
  for (const RasterPage& page : pages) {
    if (!ok) break;
    cups_page_header2_t header{};
    pwg_media_t* media = pwgMediaForPWG("na_letter_8.5x11in");
    ok = media && cupsRasterInitPWGHeader(&header, media, "black_1", page.dpi, page.dpi,
                                          "one-sided", nullptr);
    if (!ok) break;
    header.cupsWidth = static_cast<unsigned>(page.widthDots);
    header.cupsHeight = static_cast<unsigned>(page.heightDots);
    header.cupsBytesPerLine = (header.cupsWidth + 7) / 8;
    ok = cupsRasterWriteHeader2(raster, &header) != 0;
    std::vector<unsigned char> line(header.cupsBytesPerLine);
    for (int y = 0; ok && y < page.heightDots; ++y) {
      std::fill(line.begin(), line.end(), 0);
      for (int x = 0; x < page.widthDots; ++x) {
        if (page.black(x, y)) line[static_cast<std::size_t>(x / 8)] |= 0x80u >> (x % 8);
      }
      ok = cupsRasterWritePixels(raster, line.data(), header.cupsBytesPerLine) ==
           header.cupsBytesPerLine;
    }
  }
  if (raster) cupsRasterClose(raster);
  ::close(fd);
  return ok;
}

}  // namespace gwtest
