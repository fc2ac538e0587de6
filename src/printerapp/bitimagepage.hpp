#pragma once
// A raster page as the printer draws it: bit-image graphics in bands of 8
// pins. Raster lines come in one at a time, 1 bit a dot with the highest
// bit the leftmost dot and 1 for black; every 8 lines make one band, sent as
// one ESC * line and a line feed of the band's height, and the page ends
// with a form feed. Blank bands are only paper moved, and the feeds after
// the last band with dots are left to the form feed.
#include <cstddef>
#include <string>
#include <string_view>

namespace gw {

struct BitImageGeometry {
  int dotsPerInch = 72;  // across, as the density sends them; down it is always 72
  int skipDots = 0;      // dots of each raster line left of the print line (the margin)
  int lineDots = 576;    // dots of the print line: 8 inches
};

class BitImagePage {
 public:
  // False when no ESC * density prints `dotsPerInch`.
  static bool supports(int dotsPerInch);
  explicit BitImagePage(const BitImageGeometry& geometry);

  // The start of a job: the printer reset and the band's line spacing.
  void startJob(std::string& out) const;
  // The next raster line of the page, `bytes` long.
  void addLine(const unsigned char* line, std::size_t bytes, std::string& out);
  // The band in progress is sent and the sheet ejected.
  void endPage(std::string& out);
  // The printer is left as a reset leaves it, for whatever job comes next.
  void endJob(std::string& out) const;

  long bandsSent() const { return bandsSent_; }

 private:
  void sendBand(std::string& out);

  BitImageGeometry geometry_;
  int density_;
  std::string columns_;  // the band being gathered, one byte a dot column
  int linesInBand_ = 0;
  int feedsOwed_ = 0;  // line feeds owed before the next band with dots
  long bandsSent_ = 0;
};

}  // namespace gw
