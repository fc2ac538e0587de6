#include "printerapp/bitimagepage.hpp"

#include <algorithm>

#include "print/escpcommands.hpp"

namespace gw {

namespace {

constexpr char kEsc = 27;

}  // namespace

bool BitImagePage::supports(int dotsPerInch) { return bitImageDensityFor(dotsPerInch).has_value(); }

BitImagePage::BitImagePage(const BitImageGeometry& geometry)
    : geometry_(geometry),
      density_(bitImageDensityFor(geometry.dotsPerInch).value_or(0)),
      columns_(static_cast<std::size_t>(std::max(geometry.lineDots, 0)), '\0') {}

void BitImagePage::startJob(std::string& out) const {
  out += kEsc;
  out += '@';
  out += bandLineSpacing();
}

void BitImagePage::addLine(const unsigned char* line, std::size_t bytes, std::string& out) {
  // This line is pin `linesInBand_` from the top: the top pin is bit 7.
  const unsigned char pin = static_cast<unsigned char>(0x80u >> linesInBand_);
  const std::size_t skip = static_cast<std::size_t>(std::max(geometry_.skipDots, 0));
  const std::size_t dots = std::min(columns_.size(), bytes * 8 > skip ? bytes * 8 - skip : 0);
  for (std::size_t x = 0; x < dots; ++x) {
    const std::size_t at = x + skip;
    if (line[at >> 3] & (0x80u >> (at & 7))) columns_[x] = static_cast<char>(columns_[x] | pin);
  }
  if (++linesInBand_ == kBandPins) sendBand(out);
}

void BitImagePage::sendBand(std::string& out) {
  const std::size_t last = columns_.find_last_not_of('\0');
  if (last != std::string::npos) {
    // The line feeds of the bands above go first, so that the last band
    // of a page leaves the paper to the form feed: a feed past the foot
    // of the sheet would start the next one.
    out.append(static_cast<std::size_t>(feedsOwed_), '\n');
    feedsOwed_ = 0;
    // Only the dots up to the last black one: the rest of the line is blank.
    out += bitImageCommand(density_, std::string_view(columns_).substr(0, last + 1));
    out += '\r';
    ++bandsSent_;
  }
  ++feedsOwed_;
  std::fill(columns_.begin(), columns_.end(), '\0');
  linesInBand_ = 0;
}

void BitImagePage::endPage(std::string& out) {
  if (linesInBand_ > 0) sendBand(out);
  feedsOwed_ = 0;
  out += '\f';
}

void BitImagePage::endJob(std::string& out) const {
  out += kEsc;
  out += '@';
}

}  // namespace gw
