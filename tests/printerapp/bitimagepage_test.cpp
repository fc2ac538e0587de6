// Raster lines into bit-image bands: the bytes of a band, the feeds between
// bands, the margin cut off and the form feed, read back with the printer
// command table the preview decodes with.
#include "printerapp/bitimagepage.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "print/escpcommands.hpp"

namespace {

using gw::BitImageGeometry;
using gw::BitImagePage;

// A page of raster lines, each `bytes` long, black where `dots` says.
std::string pageBytes(const BitImageGeometry& g, std::size_t bytes,
                      const std::vector<std::pair<int, int>>& dots, int lines) {
  BitImagePage page(g);
  std::string out;
  for (int y = 0; y < lines; ++y) {
    std::vector<unsigned char> line(bytes, 0);
    for (auto [x, dy] : dots) {
      if (dy == y)
        line[static_cast<std::size_t>(x / 8)] |= static_cast<unsigned char>(0x80 >> (x % 8));
    }
    page.addLine(line.data(), line.size(), out);
  }
  page.endPage(out);
  return out;
}

std::string bitImage(std::string columns) {
  const std::size_t n = columns.size();
  return std::string{'\x1b', '*', 5, static_cast<char>(n & 255), static_cast<char>(n >> 8)} +
         columns;
}

TEST(BitImagePage, BandsCarryTheirDotsAndTheFeedsBetweenThem) {
  const BitImageGeometry g{72, 4, 16};  // 4 dots of margin, a 16-dot line
  struct Case {
    const char* what;
    std::vector<std::pair<int, int>> dots;  // (x, y) of the raster
    int lines;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"an empty page is a form feed", {}, 16, "\f"},
      {"the top pin is the highest bit", {{4, 0}, {5, 7}}, 8, bitImage({'\x80', '\x01'}) + "\r\f"},
      {"dots in the margin are not printed",
       {{0, 0}, {3, 5}, {6, 1}},
       8,
       bitImage({0, 0, 0x40}) + "\r\f"},
      {"a blank band above is a line feed", {{4, 8}}, 16, "\n" + bitImage({'\x80'}) + "\r\f"},
      {"blank bands below are left to the form feed", {{4, 0}}, 24, bitImage({'\x80'}) + "\r\f"},
      {"a part band at the foot is sent",
       {{19, 9}},
       10,
       "\n" + bitImage(std::string(15, '\0') + '\x40') + "\r\f"},
      {"dots past the print line are not printed", {{20, 0}, {23, 0}}, 8, "\f"},
  };
  for (const Case& c : cases) {
    // Lines longer than the raster says (PAPPL pads them) change nothing.
    for (std::size_t bytes : {3u, 8u})
      EXPECT_EQ(pageBytes(g, bytes, c.dots, c.lines), c.want)
          << c.what << ", " << bytes << " bytes";
  }
}

TEST(BitImagePage, ItsCommandsAreTheTableRowsThePreviewDecodes) {
  BitImagePage page(BitImageGeometry{72, 0, 8});
  std::string out;
  page.startJob(out);
  const unsigned char line = 0xff;
  for (int y = 0; y < 8; ++y) page.addLine(&line, 1, out);
  page.endPage(out);
  page.endJob(out);
  std::vector<std::string> names;
  for (std::size_t pos = 0; pos < out.size();) {
    const gw::DecodedItem item = gw::decodeAt(gw::PrinterModel::epsonRx80, out, pos);
    ASSERT_EQ(item.kind, gw::DecodedItem::Kind::command) << "at byte " << pos;
    names.emplace_back(item.command->name);
    if (item.command->effect == gw::Effect::bitImage) {
      EXPECT_EQ(gw::bitImageDotsPerInch(*item.command, item.params), 72);
      EXPECT_EQ(item.data, std::string(8, '\xff'));
    }
    if (item.command->effect == gw::Effect::spacingN216) {
      EXPECT_EQ(static_cast<unsigned char>(item.params[0]), gw::kBandUnits);
    }
    pos += item.length;
  }
  EXPECT_EQ(names, (std::vector<std::string>{"ESC @", "ESC 3 n", "ESC * m n1 n2 data", "CR", "FF",
                                             "ESC @"}));
}

TEST(BitImagePage, OnlyDensitiesTheCommandHasAreSupported) {
  for (int dpi : {60, 72, 80, 90, 120, 144, 240}) EXPECT_TRUE(BitImagePage::supports(dpi)) << dpi;
  for (int dpi : {0, 100, 150, 300}) EXPECT_FALSE(BitImagePage::supports(dpi)) << dpi;
}

}  // namespace
