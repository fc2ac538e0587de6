#include "core/jobsettings.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include "core/linebuffer.hpp"

namespace gw {

namespace {

using namespace std::string_view_literals;

constexpr std::array<PrinterRow, 3> kPrinters{{
    {"EPSON RX80      ", 'E'},
    {"GEMINI 10X       ", 'G'},
    {"PANASONIC KX-P10", 'P'},
}};

constexpr std::array<ColumnFormatRow, 4> kFormats{{
    {"TWO  (PICA)  ", '2', {34, 80, 4, 2, 106}},
    {"TWO (COND.)  ", '3', {60, 136, 5, 2, 106}},
    {"THREE (ELITE)", '4', {28, 96, 4, 3, 159}},
    {"FOUR (COND.) ", '5', {28, 136, 5, 4, 212}},
}};

// Every format's page is settled here, before any output: its chunk is its
// columns of 53 rows and fits the line buffer, and its columns, with the
// margin on both sides, fit the printer's line. The reader and the page
// code rely on it and check nothing more.
constexpr bool pageFits(const PageGeometry& g) {
  return g.columnCount >= 1 && g.columnWidth >= 1 && g.leftMargin >= 0 &&
         g.chunkLines == g.columnCount * kRowsPerColumn && g.chunkLines <= LineBuffer::kCapacity &&
         g.columnWidth * g.columnCount + 2 * g.leftMargin <= g.lineWidth;
}
static_assert(std::all_of(kFormats.begin(), kFormats.end(),
                          [](const ColumnFormatRow& row) { return pageFits(row.geometry); }));

struct PitchRow {
  std::string_view key;
  std::string_view codes;
};

// Pitch and line spacing commands by printer key, as decimal bytes:
// SI 15 condensed, ESC "M" elite, ESC "2" 1/6-inch spacing; the Gemini and
// Panasonic rows are their own printers' codes, sent byte for byte.
constexpr std::array<PitchRow, 12> kPitch{{
    {"E2", ""sv},
    {"G2", ""sv},
    {"P2", ""sv},
    {"E3", "\x0f\x1b\x32"sv},
    {"G3", "\x0f\x02"sv},
    {"P3", "\x0f\x02"sv},
    {"E4", "\x1b\x4d\x1b\x32"sv},
    {"G4", "\x1b\x42\x02"sv},
    {"P4", "\x1b\x50\x00\x1b\x32"sv},
    {"E5", "\x0f\x1b\x32"sv},
    {"G5", "\x0f\x02"sv},
    {"P5", "\x0f\x02"sv},
}};

}  // namespace

const PrinterRow& printerRow(int printerModel) { return kPrinters.at(printerModel - 1); }
const ColumnFormatRow& columnFormatRow(int columnFormat) { return kFormats.at(columnFormat - 1); }

void selectPitchCodes(JobSettings& s) {
  for (const auto& row : kPitch) {
    if (row.key == s.printerKey) {
      s.pitchCodes = std::string(row.codes);
      return;
    }
  }
}

void selectPageGeometry(JobSettings& s) {
  if (s.printerKey.size() < 2) return;
  for (const auto& row : kFormats) {
    if (row.digit == s.printerKey[1]) {
      s.geometry = row.geometry;
      return;
    }
  }
}

void selectQualityCodes(JobSettings& s) {
  if (s.printQualityText == "DRAFT") {
    s.resetCodes = "\x1b\x40";  // ESC "@"
    s.qualityCodes.clear();
  } else {
    s.resetCodes = "\x1b\x40\x1b\x47\x1b\x45";  // ESC "@", ESC "G", ESC "E"
    s.qualityCodes = "\x1b\x47\x1b\x45";
  }
}

namespace {

const char* yesNo(int index) { return index == 1 ? "YES" : "NO "; }

}  // namespace

void applyPrinterModel(JobSettings& s) {
  const PrinterRow& row = printerRow(s.printerModel);
  s.printerModelText = row.text;
  if (s.printerKey.empty()) {
    s.printerKey = std::string(1, row.family);
  } else {
    s.printerKey[0] = row.family;
  }
  // The printer gets its own family's pitch commands at once, not only after
  // the next change of column format. With a one-letter key (the first
  // handler pass) this selects nothing.
  selectPitchCodes(s);
}

void applyColumnFormat(JobSettings& s) {
  const ColumnFormatRow& row = columnFormatRow(s.columnFormat);
  s.columnFormatText = row.text;
  s.printerKey = s.printerKey.substr(0, 1) + row.digit;
  selectPitchCodes(s);
  selectPageGeometry(s);
}

void applyRightJustify(JobSettings& s, JobState& state) {
  s.rightJustifyText = yesNo(s.rightJustify);
  state.titleLine1.clear();
  state.titleLine2.clear();
  state.titleTab1 = 1;
  state.titleTab2 = 1;
}

void applyPrintTitle(JobSettings& s) { s.printTitleText = yesNo(s.printTitle); }

void applyPrintQuality(JobSettings& s) {
  s.printQualityText = s.printQuality == 1 ? "DRAFT" : "BOLD ";
  selectQualityCodes(s);
}

void applyPaginate(JobSettings& s) { s.paginateText = yesNo(s.paginate); }

void setStartUpTexts(JobSettings& s) {
  s.printerModelText = "EPSON RX80";
  s.columnFormatText = "TWO";
  s.rightJustifyText = "YES";
  s.printTitleText = "YES";
  s.printQualityText = "DRAFT";
  s.paginateText = "YES";
  s.startPage = 1;
  s.startPageText = "1";
}

}  // namespace gw
