#pragma once
// What the person chose on the option menu and everything a print job
// derives from it, and the few per-job values the menu puts back after every
// key.
#include <string>

namespace gw {

struct PageGeometry {
  int columnWidth = 0;  // characters a column (and a line) may hold
  int lineWidth = 0;    // printer line width, characters
  int leftMargin = 0;   // blank positions before the first column
  int columnCount = 0;
  int chunkLines = 0;  // input lines to a page: columnCount x 53
};

struct JobSettings {
  int printerModel = 0;  // 1 EPSON RX80, 2 GEMINI 10X, 3 PANASONIC KX-P10
  std::string printerModelText;
  int columnFormat = 0;  // 1..4
  std::string columnFormatText;
  int rightJustify = 0;  // 1 yes, 2 no
  std::string rightJustifyText;
  int printTitle = 0;  // 1 yes, 2 no
  std::string printTitleText;
  int printQuality = 0;  // 1 draft, 2 bold
  std::string printQualityText;
  int paginate = 0;  // 1 yes, 2 no
  std::string paginateText;
  int startPage = 0;
  std::string startPageText;
  std::string printerKey;  // family letter and format digit, "E2".."P5"
  // Printer command strings; bytes, may hold 0.
  std::string pitchCodes;
  std::string resetCodes;
  std::string qualityCodes;
  PageGeometry geometry;
};

struct JobState {
  int pageNumber = 0;
  std::string titleLine1;
  std::string titleLine2;
  int endOfInput = 0;
  // 1-based printer tab columns of the title lines; may end in a half.
  double titleTab1 = 0;
  double titleTab2 = 0;
};

// Row of the printer table: menu text and family letter.
struct PrinterRow {
  const char* text;
  char family;
};
// Row of the column format table.
struct ColumnFormatRow {
  const char* text;
  char digit;
  PageGeometry geometry;
};

inline constexpr int kRowsPerColumn = 53;
const PrinterRow& printerRow(int printerModel);            // 1..3
const ColumnFormatRow& columnFormatRow(int columnFormat);  // 1..4

// Table lookups that keep the derived values in step with the choices.
void selectPitchCodes(JobSettings& settings);
void selectPageGeometry(JobSettings& settings);
void selectQualityCodes(JobSettings& settings);

// What each option handler sets besides its choice: the menu text and the
// values the tables derive from it. The handlers and the command line's
// set-up share them, so the two make the same job.
void applyPrinterModel(JobSettings& settings);  // family letter of the key, pitch codes
void applyColumnFormat(JobSettings& settings);  // format digit of the key, pitch codes, geometry
void applyRightJustify(JobSettings& settings, JobState& state);  // also clears the title
void applyPrintTitle(JobSettings& settings);
void applyPrintQuality(JobSettings& settings);  // quality and reset codes
void applyPaginate(JobSettings& settings);

// The start-up values, before any option handler has run.
void setStartUpTexts(JobSettings& settings);

}  // namespace gw
