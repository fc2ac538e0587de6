#pragma once
// What the person chose on the option menu and everything a print job
// derives from it, and the few per-job values the menu puts back after every
// key.
#include <string>
#include <string_view>

#include "core/settingstables.hpp"

namespace gw {

struct JobSettings {
  PrinterModel printerModel = kDefaultPrinterModel;
  ColumnFormat columnFormat = ColumnFormat::twoPica;
  bool rightJustify = true;  // widen lines to the column width
  bool printTitle = true;    // a two-line title heads the first page
  PrintQuality printQuality = PrintQuality::draft;
  bool paginate = true;  // page numbers
  // False from start-up until the first handler pass has set every option:
  // until then the menu shows the start-up texts.
  bool chosen = false;
  int startPage = 1;  // number of the first page of the next job
  std::string startPageText = "1";
  // The column format's page, settled when the format is chosen.
  PageGeometry geometry;

  const PrinterModelRow& printer() const { return rowOf(printerModel); }
  const ColumnFormatRow& format() const { return rowOf(columnFormat); }
  const PrintQualityRow& quality() const { return rowOf(printQuality); }
  std::string printerKey() const { return gw::printerKey(printerModel, columnFormat); }
  // Printer command strings; bytes, may hold 0.
  std::string_view pitchCodes() const { return gw::pitchCodes(printerModel, columnFormat); }
  std::string_view resetCodes() const { return quality().resetCodes; }
  std::string_view qualityCodes() const { return quality().qualityCodes; }

  // The option texts the menu shows.
  std::string_view printerModelText() const;
  std::string_view columnFormatText() const;
  std::string_view rightJustifyText() const;
  std::string_view printTitleText() const;
  std::string_view printQualityText() const;
  std::string_view paginateText() const;
};

struct JobState {
  int pageNumber = 0;
  std::string titleLine1;
  std::string titleLine2;
  bool endOfInput = false;
  // 1-based printer tab columns of the title lines; may end in a half.
  double titleTab1 = 0;
  double titleTab2 = 0;
};

// Settles every option at its first value, as the first handler pass leaves
// it, with the geometry of its format.
void chooseFirstValues(JobSettings& settings);
// The choices made at once, as the command line and the other doors make
// them: every option settled, the geometry that of `format`.
void setChoices(JobSettings& settings, PrinterModel printer, ColumnFormat format, bool rightJustify,
                bool printTitle, PrintQuality quality, bool paginate);
// What a change of right justification does to the job state: the title is
// cleared and its tab columns go back to 1.
void clearTitle(JobState& state);
// The tab column that centres a title line in double width: 20 - length / 2,
// a half kept for an odd length.
double titleTab(const std::string& line);

}  // namespace gw
