/*
 * Builds each printer model's table from line byte to national sets and codes, tells which jobs
 * and pages need it, and sends one cell of a row with its print modes. titlesUseNationalSets
 * decides for the job and rowsUseNationalSets narrows that to text read for the sets, while
 * rowsNeedMarkedCells looks for overstruck letters alone. sendMarkedCell cuts a line into runs of
 * one mode and sends commands just where the mode changes.
 */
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
      // One bit per set: a byte held by sets 0 and 2 ends up with holders 5, and its code in each
      // of them stands in codes under the set's number.
      t.holders[lineByte] = static_cast<std::uint16_t>(t.holders[lineByte] | (1u << set));
      t.codes[lineByte][s] = kNationalCodePoints[i];
    }
  }
  return t;
}

}  // namespace

const NationalSwitching& nationalSwitching(PrinterModel printer) {
  // Built for all models on the first call, which the language makes safe between threads; the
  // reference handed out stays valid until the program ends. Each model's enum value serves as its
  // index, so it must stay below the table's size.
  static const auto kTables = [] {
    std::array<NationalSwitching, kPrinterModels.size()> tables;
    for (const PrinterModelRow& row : kPrinterModels)
      tables[static_cast<std::size_t>(row.value)] = makeSwitching(row.value);
    return tables;
  }();
  return kTables[static_cast<std::size_t>(printer)];
}

bool titlesUseNationalSets(const Program& p) {
  return p.textOptions && p.textOptions->charset == PrinterCharset::national;
}

bool rowsUseNationalSets(const Program& p) {
  return titlesUseNationalSets(p) && p.conditioning && p.conditioning->readsNational();
}

bool rowsNeedMarkedCells(const Program& p) {
  if (!p.conditioning || !p.conditioning->active()) return false;
  for (int n = 1; n <= p.lines.lineCount; ++n)
    if (p.lines.marks(n).any) return true;
  return false;
}

namespace {

using namespace std::string_view_literals;
constexpr std::string_view kDoubleStrikeOn = "\x1bG"sv;
constexpr std::string_view kDoubleStrikeOff = "\x1bH"sv;
constexpr std::string_view kUnderlineOn = "\x1b-\x01"sv;
// The command ends in a zero byte, which the sv literal counts; a view made from a plain C string
// would stop before it.
constexpr std::string_view kUnderlineOff = "\x1b-\x00"sv;

enum Mode : unsigned { kPlain = 0, kBold = 1, kUnderline = 2 };

}  // namespace

SendResult sendMarkedCell(Program& p, int column, std::string_view line, const LineMarks& marks,
                          bool national) {
  PrinterStream& s = p.printer;
  if (SendResult r = s.tabTo(column)) return r;
  auto text = [&](std::string_view piece) {
    return national ? s.sendNationalText(piece) : s.sendText(piece);
  };
  if (!marks.any) return text(line);
  const bool boldJob = p.settings.printQuality == PrintQuality::bold;
  unsigned inForce = kPlain;
  auto change = [&](unsigned mode) -> SendResult {
    if (mode == inForce) return std::nullopt;
    // From bold (1) to bold and underline (3), off is 0 and on is 2, so just the underline command
    // goes out.
    const unsigned off = inForce & ~mode, on = mode & ~inForce;
    if ((off & kBold) && !boldJob)
      if (SendResult r = s.sendSilent(kDoubleStrikeOff)) return r;
    if (off & kUnderline)
      if (SendResult r = s.sendSilent(kUnderlineOff)) return r;
    if ((on & kBold) && !boldJob)
      if (SendResult r = s.sendSilent(kDoubleStrikeOn)) return r;
    if (on & kUnderline)
      if (SendResult r = s.sendSilent(kUnderlineOn)) return r;
    inForce = mode;
    return std::nullopt;
  };
  std::size_t place = 0;  // of the next letter among those not blanks
  std::size_t runStart = 0;
  unsigned runMode = kPlain;
  // Counts letters as it goes, so it must be called exactly once per index, in rising order.
  // Letters past the end of the marks are plain.
  auto modeAt = [&](std::size_t i) -> unsigned {
    if (line[i] == ' ') return kPlain;
    const std::size_t k = place++;
    if (k >= marks.bold.size()) return kPlain;
    return (marks.bold[k] ? kBold : 0u) | (marks.underline[k] ? kUnderline : 0u);
  };
  // The extra step at line.size() flushes the last run. With "ab cd" and ab bold, "ab" goes out at
  // i = 2 and " cd" at i = 5.
  for (std::size_t i = 0; i <= line.size(); ++i) {
    const unsigned mode = i < line.size() ? modeAt(i) : kPlain;
    if (i > 0 && mode == runMode && i < line.size()) continue;
    if (i > runStart) {
      if (SendResult r = change(runMode)) return r;
      if (SendResult r = text(line.substr(runStart, i - runStart))) return r;
    }
    runStart = i;
    runMode = mode;
  }
  return change(kPlain);
}

}  // namespace gw
