// libFuzzer target: any byte stream, for any printer family, goes through the
// command decoder and the print head without a fault, and every mark lands on
// the sheet.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "preview/printhead.hpp"

namespace {

struct CheckingSheets final : gw::SheetSink {
  void glyph(const gw::PlacedGlyph& g) override {
    if (g.x < 0 || g.x + g.style.cellWidth > gw::kLineLength + 1e-6 || g.y < 0 ||
        g.y >= 11 * gw::kVerticalUnitsPerInch)
      std::abort();
  }
  void dots(const gw::DotColumn& c) override {
    if (c.x < 0 || c.x > gw::kLineLength + 1e-6 || c.pins < 1 || c.pins > 9) std::abort();
  }
  void sheetEnd() override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte picks the family; the rest is the stream.
  const auto family = static_cast<gw::PrinterFamily>(data[0] % 3);
  const std::string_view stream(reinterpret_cast<const char*>(data + 1), size - 1);
  CheckingSheets sheets;
  gw::PrintHead head(family, {}, sheets);
  head.run(stream);
  return 0;
}
