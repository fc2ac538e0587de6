#include "print/nationaltext.hpp"

#include <array>

#include "core/program.hpp"
#include "text/conditioning.hpp"

namespace gw {

namespace {

NationalSwitching makeSwitching(PrinterModel printer) {
  NationalSwitching t;
  for (int set = 0; set < kNationalSetCount; ++set) {
    if (!hasNationalSet(printer, set)) continue;
    const auto s = static_cast<std::size_t>(set);
    t.switches[s] = nationalSetSwitch(printer, set);
    for (std::size_t i = 0; i < kNationalCodePoints.size(); ++i) {
      const char32_t c = kNationalSets[s].characters[i];
      // The ASCII sign the set keeps, or the letter's line byte.
      const unsigned char lineByte = c < 0x80 ? static_cast<unsigned char>(c) : nationalLineByte(c);
      t.holders[lineByte] = static_cast<std::uint16_t>(t.holders[lineByte] | (1u << set));
      t.codes[lineByte][s] = kNationalCodePoints[i];
    }
  }
  return t;
}

}  // namespace

const NationalSwitching& nationalSwitching(PrinterModel printer) {
  static const std::array<NationalSwitching, 3> kTables{
      makeSwitching(PrinterModel::epsonRx80), makeSwitching(PrinterModel::gemini10x),
      makeSwitching(PrinterModel::panasonicKxp10)};
  return kTables[static_cast<std::size_t>(printer)];
}

bool titlesUseNationalSets(const Program& p) {
  return p.textOptions && p.textOptions->charset == PrinterCharset::national;
}

bool rowsUseNationalSets(const Program& p) {
  return titlesUseNationalSets(p) && p.conditioning && p.conditioning->active();
}

}  // namespace gw
