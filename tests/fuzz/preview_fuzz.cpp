// libFuzzer target: any byte stream, for any printer family, goes through the
// command decoder and the print head without a fault, every mark lands on
// the sheet, and the stream fed in pieces draws exactly what it draws whole.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "preview/printhead.hpp"

namespace {

struct CheckingSheets final : gw::SheetSink {
  // Every mark in order, a sheet's end as a mark of its own.
  std::vector<double> marks;
  void glyph(const gw::PlacedGlyph& g) override {
    if (g.x < 0 || g.x + g.style.cellWidth > gw::kLineLength + 1e-6 || g.y < 0 ||
        g.y >= 11 * gw::kVerticalUnitsPerInch)
      std::abort();
    marks.insert(marks.end(), {g.x, double(g.y), double(g.code), g.style.cellWidth});
  }
  void dots(const gw::DotColumn& c) override {
    if (c.x < 0 || c.x > gw::kLineLength + 1e-6 || c.pins < 1 || c.pins > 9) std::abort();
    marks.insert(marks.end(), {c.x, double(c.y), double(c.bits), c.width});
  }
  void sheetEnd() override { marks.push_back(-1); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  // The first byte picks the family, the second the length of the pieces;
  // the rest is the stream.
  const auto family = gw::kPrinterModels[data[0] % gw::kPrinterModels.size()].value;
  const std::size_t piece = std::size_t{data[1]} + 1;
  const std::string_view stream(reinterpret_cast<const char*>(data + 2), size - 2);
  CheckingSheets whole;
  gw::PrintHead head(family, {}, whole);
  head.run(stream);

  CheckingSheets cut;
  gw::PrintHead pieces(family, {}, cut);
  for (std::size_t at = 0; at < stream.size(); at += piece) pieces.feed(stream.substr(at, piece));
  pieces.finish();
  if (cut.marks != whole.marks || pieces.sheets() != head.sheets() ||
      pieces.unknownCommands() != head.unknownCommands() ||
      pieces.truncated() != head.truncated() || pieces.otherPrinters() != head.otherPrinters())
    std::abort();
  return 0;
}
