#include "core/jobsettings.hpp"

#include <cctype>

namespace gw {

namespace {

// What the menu shows at start-up, before the first handler pass has chosen
// anything: texts of their own, not all of them a value's. The printer's is
// the default printer's name, unpadded.
constexpr std::string_view kStartUpPrinterText = rowOf(kDefaultPrinterModel).makeAndModel;
constexpr std::string_view kStartUpFormatText = "TWO";

bool holds(std::string_view text, std::string_view part) {
  if (part.size() > text.size()) return false;
  for (std::size_t at = 0; at + part.size() <= text.size(); ++at) {
    bool same = true;
    for (std::size_t i = 0; i < part.size() && same; ++i)
      same = std::tolower(static_cast<unsigned char>(text[at + i])) ==
             std::tolower(static_cast<unsigned char>(part[i]));
    if (same) return true;
  }
  return false;
}

template <typename Table, typename Match>
auto findValue(const Table& table, Match match) -> std::optional<decltype(table[0].value)> {
  for (const auto& row : table)
    if (match(row)) return row.value;
  return std::nullopt;
}

}  // namespace

std::optional<PrinterModel> printerModelNamed(std::string_view word) {
  return findValue(kPrinterModels, [&](const PrinterModelRow& r) { return r.word == word; });
}

std::optional<PrinterModel> printerModelForDriver(std::string_view driverName) {
  return findValue(kPrinterModels,
                   [&](const PrinterModelRow& r) { return holds(driverName, r.ippMatch); });
}

std::optional<ColumnFormat> columnFormatFor(int columns, bool condensed) {
  return findValue(kColumnFormats, [&](const ColumnFormatRow& r) {
    return r.columns == columns && r.condensed == condensed;
  });
}

std::optional<ColumnFormat> columnFormatForKeyword(std::string_view ippKeyword) {
  return findValue(kColumnFormats,
                   [&](const ColumnFormatRow& r) { return r.ippKeyword == ippKeyword; });
}

std::optional<PrintQuality> printQualityForKeyword(std::string_view ippKeyword) {
  return findValue(kPrintQualities,
                   [&](const PrintQualityRow& r) { return r.ippKeyword == ippKeyword; });
}

std::optional<PrintQuality> printQualityForIpp(int ippPrintQuality) {
  return findValue(kPrintQualities, [&](const PrintQualityRow& r) {
    return ippPrintQuality >= r.ippQualityLow && ippPrintQuality <= r.ippQualityHigh;
  });
}

std::string_view JobSettings::printerModelText() const {
  return chosen ? printer().menuText : kStartUpPrinterText;
}
std::string_view JobSettings::columnFormatText() const {
  return chosen ? format().menuText : kStartUpFormatText;
}
// The other options start up showing the texts of their first values.
std::string_view JobSettings::rightJustifyText() const { return rowOf(rightJustify).menuText; }
std::string_view JobSettings::printTitleText() const { return rowOf(printTitle).menuText; }
std::string_view JobSettings::printQualityText() const { return quality().menuText; }
std::string_view JobSettings::paginateText() const { return rowOf(paginate).menuText; }

void chooseFirstValues(JobSettings& s) {
  setChoices(s, kDefaultPrinterModel, ColumnFormat::twoPica, true, true, PrintQuality::draft, true);
}

void setChoices(JobSettings& s, PrinterModel printer, ColumnFormat format, bool rightJustify,
                bool printTitle, PrintQuality quality, bool paginate) {
  s.printerModel = printer;
  s.columnFormat = format;
  s.rightJustify = rightJustify;
  s.printTitle = printTitle;
  s.printQuality = quality;
  s.paginate = paginate;
  s.geometry = rowOf(format).geometry;
  s.chosen = true;
}

void clearTitle(JobState& state) {
  state.titleLine1.clear();
  state.titleLine2.clear();
  state.titleTab1 = 1;
  state.titleTab2 = 1;
}

double titleTab(const std::string& line) {
  // Double-width characters take two columns each, so a line of n characters
  // is centred on column 20 from n / 2 columns before it; an odd length keeps
  // its half for the page heading to round.
  return 20.0 - static_cast<double>(line.size()) / 2.0;
}

}  // namespace gw
