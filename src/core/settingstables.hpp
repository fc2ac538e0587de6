#pragma once
// The job's choices as types, and one table a choice: a row for each value
// with every name the value goes by at each door to the program (the menu's
// text, the command line's words, the PPD's choice, the printer
// application's IPP keyword) and the printer commands it selects. Whatever
// door a job comes in by, it names its choices through these rows, so the
// doors cannot drift apart.
#include <algorithm>
#include <array>
#include <bit>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "core/linebuffer.hpp"
#include "core/nationalsets.hpp"

namespace gw {

struct PageGeometry {
  int columnWidth = 0;  // characters a column (and a line) may hold
  int lineWidth = 0;    // printer line width, characters
  int leftMargin = 0;   // blank positions before the first column
  int columnCount = 0;
  int chunkLines = 0;  // input lines to a page: columnCount x 53
};

inline constexpr int kRowsPerColumn = 53;

enum class PrinterModel { epsonRx80, gemini10x, panasonicKxp10 };
enum class ColumnFormat { twoPica, twoCondensed, threeElite, fourCondensed };
enum class PrintQuality { draft, bold };

// The printer a job is for unless it names one: the one place it is said.
inline constexpr PrinterModel kDefaultPrinterModel = PrinterModel::epsonRx80;

// How many column formats there are: every per-format array is this long,
// and the checks at the end of this file hold it to the formats' table and
// to the enum.
inline constexpr std::size_t kColumnFormatCount = 4;

// Printer bytes that must be written out, one for each value of a choice:
// they have no default, so a row that leaves a value out does not compile.
// Both constructors are implicit, so that a row writes its bytes as text.
struct ChoiceBytes {
  std::string_view bytes;
  constexpr ChoiceBytes(std::string_view b) : bytes(b) {}
  constexpr ChoiceBytes(const char* b) : bytes(b) {}
};

// A printer command as the items it is handed to the printer stream in. The
// stream settles its own line ends item by item, so where a command is cut
// into items is part of what the printer receives.
struct CommandItems {
  std::array<std::string_view, 3> items{};
  std::size_t count = 0;
  constexpr const std::string_view* begin() const { return items.data(); }
  constexpr const std::string_view* end() const { return items.data() + count; }
};

// The words `gridweaver print` takes for a value, none for its default.
struct CommandWords {
  std::array<std::string_view, 2> words{};
  std::size_t count = 0;
  constexpr const std::string_view* begin() const { return words.data(); }
  constexpr const std::string_view* end() const { return words.data() + count; }
};

struct PrinterModelRow {
  PrinterModel value;
  std::string_view menuText;  // option 1 on the menu, padded to cover the others
  std::string_view word;      // -p/--printer
  CommandWords commandWords;
  std::string_view ppdChoice;  // the PPD's Printer choice and its *GridweaverPrinter
  std::string_view ippDriver;  // the printer application's driver name
  std::string_view ippMatch;   // any driver name that holds this names this printer
  // The printer as messages name it ("the GEMINI 10X"), and as the printer
  // application gives it: IPP's printer-make-and-model and the MDL of its
  // IEEE 1284 device ID.
  std::string_view makeAndModel;
  std::string_view deviceIdMaker;  // the MFG of that device ID
  // The printer family's PPD: its *Manufacturer, *Product, the printer its
  // NickName names and its *PCFileName (8.3, as DOS names files).
  std::string_view ppdManufacturer;
  std::string_view ppdProduct;
  std::string_view ppdModel;
  std::string_view ppdPcFileName;
  char familyLetter;  // first character of the printer key
  // Pitch and line spacing commands, by column format.
  std::array<ChoiceBytes, kColumnFormatCount> pitchCodes;
  // Double width on and off around the title lines of the title heading.
  CommandItems titleWidthOn;
  CommandItems titleWidthOff;
  // The numbered continuation heading sends its four line feeds as four
  // items (else as one item of four bytes).
  bool continuationFeedsApart;
  // Selects a national character set (core/nationalsets.hpp): these bytes,
  // then the printer's own number for the set as one binary byte.
  std::string_view nationalSetCommand;
  // The printer's number for each of Epson's sets, by Epson number; -1 for
  // a set the printer does not have.
  std::array<int, kNationalSetCount> nationalSetNumbers;
  // What the printer prints for bytes 128 to 255 when that is not code
  // page 437 (for the warning of --charset cp437); empty when it is.
  std::string_view upperHalfInstead;
};

struct ColumnFormatRow {
  ColumnFormat value;
  std::string_view menuText;  // option 2 on the menu, 13 characters
  char formatDigit;           // second character of the printer key
  PageGeometry geometry;
  int columns;     // -c/--columns
  bool condensed;  // --condensed
  CommandWords commandWords;
  std::string_view ppdChoice;   // the PPD's Columns choice
  std::string_view ippKeyword;  // the printer application's column format
};

struct PrintQualityRow {
  PrintQuality value;
  std::string_view menuText;  // option 5 on the menu
  std::string_view word;
  CommandWords commandWords;
  std::string_view ppdChoice;   // the PPD's Quality choice
  std::string_view ippKeyword;  // the printer application's print quality
  // The IPP print-quality values (3 draft, 4 normal, 5 high) that select it.
  int ippQualityLow;
  int ippQualityHigh;
  std::string_view resetCodes;    // sent first on every page: reset, then quality
  std::string_view qualityCodes;  // sent again after the heading
};

// A yes/no option: rightJustify, printTitle, paginate.
struct YesNoRow {
  bool value;
  std::string_view menuText;
};

// Epson: SI 15 condensed, ESC "M" elite, ESC "2" 1/6-inch spacing; the
// Gemini and Panasonic codes are their own printers', sent byte for byte.
inline constexpr std::array<PrinterModelRow, 3> kPrinterModels{{
    {PrinterModel::epsonRx80,
     "EPSON RX80      ",
     "epson",
     {},
     "epson",
     "epson-rx80",
     "rx80",
     "EPSON RX80",
     "EPSON",
     "Epson",
     "RX-80",
     "Epson RX-80 family",
     "GWEPSON.PPD",
     'E',
     {"", "\x0f\x1b\x32", "\x1b\x4d\x1b\x32", "\x0f\x1b\x32"},
     {{"\x1b", "W1"}, 2},
     {{"\x1b", "W0"}, 2},
     false,
     "\x1bR",
     {0, 1, 2, 3, 4, 5, 6, 7, 8},
     "italics"},
    {PrinterModel::gemini10x,
     "GEMINI 10X       ",
     "gemini",
     {{"--printer", "gemini"}, 2},
     "gemini",
     "gemini-10x",
     "gemini",
     "GEMINI 10X",
     "GEMINI",
     "Star",
     "Gemini 10X",
     "Star Gemini 10X",
     "GWGEMINI.PPD",
     'G',
     {"", "\x0f\x02", "\x1b\x42\x02", "\x0f\x02"},
     {{"\x1b", "W", "\x01"}, 3},
     {{"\x1b", "W", std::string_view{"\0", 1}}, 3},
     true,
     "\x1b"
     "7",
     {0, 4, 2, 1, 3, 5, 6, 7, -1},
     "its own graphics characters"},
    {PrinterModel::panasonicKxp10,
     "PANASONIC KX-P10",
     "panasonic",
     {{"--printer", "panasonic"}, 2},
     "panasonic",
     "panasonic-kxp10",
     "kxp10",
     "PANASONIC KX-P10",
     "PANASONIC",
     "Panasonic",
     "KX-P10",
     "Panasonic KX-P10 family",
     "GWPANASO.PPD",
     'P',
     {"", "\x0f\x02", std::string_view{"\x1b\x50\x00\x1b\x32", 5}, "\x0f\x02"},
     {{"\x1b", "W", "\x01"}, 3},
     {{"\x1b", "W", std::string_view{"\0", 1}}, 3},
     true,
     "\x1bR",
     {0, 1, 2, 3, 4, 5, 6, 7, 8},
     ""},
}};

inline constexpr std::array<ColumnFormatRow, kColumnFormatCount> kColumnFormats{{
    {ColumnFormat::twoPica,
     "TWO  (PICA)  ",
     '2',
     {34, 80, 4, 2, 106},
     2,
     false,
     {},
     "2",
     "two-pica"},
    {ColumnFormat::twoCondensed,
     "TWO (COND.)  ",
     '3',
     {60, 136, 5, 2, 106},
     2,
     true,
     {{"--condensed"}, 1},
     "2Condensed",
     "two-condensed"},
    {ColumnFormat::threeElite,
     "THREE (ELITE)",
     '4',
     {28, 96, 4, 3, 159},
     3,
     false,
     {{"--columns", "3"}, 2},
     "3",
     "three-elite"},
    {ColumnFormat::fourCondensed,
     "FOUR (COND.) ",
     '5',
     {28, 136, 5, 4, 212},
     4,
     false,
     {{"--columns", "4"}, 2},
     "4",
     "four-condensed"},
}};

// ESC "@" initialises the printer, ESC "G" selects double strike and ESC "E"
// emphasised print.
inline constexpr std::array<PrintQualityRow, 2> kPrintQualities{{
    {PrintQuality::draft, "DRAFT", "draft", {}, "Draft", "draft", 3, 3, "\x1b\x40", ""},
    {PrintQuality::bold,
     "BOLD ",
     "bold",
     {{"--bold"}, 1},
     "Bold",
     "bold",
     4,
     5,
     "\x1b\x40\x1b\x47\x1b\x45",
     "\x1b\x47\x1b\x45"},
}};

inline constexpr std::array<YesNoRow, 2> kYesNo{{{true, "YES"}, {false, "NO "}}};

// The row of a value; each table holds its values in enum order.
constexpr const PrinterModelRow& rowOf(PrinterModel v) {
  return kPrinterModels[static_cast<std::size_t>(v)];
}
constexpr const ColumnFormatRow& rowOf(ColumnFormat v) {
  return kColumnFormats[static_cast<std::size_t>(v)];
}
constexpr const PrintQualityRow& rowOf(PrintQuality v) {
  return kPrintQualities[static_cast<std::size_t>(v)];
}
constexpr const YesNoRow& rowOf(bool v) { return kYesNo[v ? 0 : 1]; }

// Some of the printers, as a set: those that obey one command of the printer
// command table (print/escpcommands.hpp).
class PrinterSet {
 public:
  constexpr PrinterSet() = default;
  constexpr PrinterSet(std::initializer_list<PrinterModel> printers) {
    for (PrinterModel p : printers) bits_ |= bit(p);
  }
  constexpr bool has(PrinterModel p) const { return (bits_ & bit(p)) != 0; }
  constexpr int size() const { return std::popcount(bits_); }
  constexpr bool operator==(const PrinterSet&) const = default;
  friend constexpr PrinterSet operator|(PrinterSet a, PrinterSet b) {
    a.bits_ |= b.bits_;
    return a;
  }

 private:
  static constexpr unsigned bit(PrinterModel p) { return 1u << static_cast<unsigned>(p); }
  unsigned bits_ = 0;
};
static_assert(kPrinterModels.size() <= 32, "a PrinterSet holds 32 printers");
// Every printer of the table.
inline constexpr PrinterSet kEveryPrinter = [] {
  PrinterSet all;
  for (const PrinterModelRow& row : kPrinterModels) all = all | PrinterSet{row.value};
  return all;
}();

// The value after `v` in its table, the first after the last: what one
// press of the option's menu key does.
template <typename Choice>
constexpr Choice nextChoice(Choice v) {
  if constexpr (std::is_same_v<Choice, bool>) {
    return !v;
  } else {
    constexpr std::size_t kCount = std::is_same_v<Choice, PrinterModel>   ? kPrinterModels.size()
                                   : std::is_same_v<Choice, ColumnFormat> ? kColumnFormats.size()
                                                                          : kPrintQualities.size();
    return static_cast<Choice>((static_cast<std::size_t>(v) + 1) % kCount);
  }
}

// The printer key: the printer's family letter and the format's digit,
// "E2" to "P5".
inline std::string printerKey(PrinterModel printer, ColumnFormat format) {
  return {rowOf(printer).familyLetter, rowOf(format).formatDigit};
}
constexpr std::string_view pitchCodes(PrinterModel printer, ColumnFormat format) {
  return rowOf(printer).pitchCodes[static_cast<std::size_t>(format)].bytes;
}
// Whether the printer has Epson's national set `epsonSet`.
constexpr bool hasNationalSet(PrinterModel printer, int epsonSet) {
  return epsonSet >= 0 && epsonSet < kNationalSetCount &&
         rowOf(printer).nationalSetNumbers[static_cast<std::size_t>(epsonSet)] >= 0;
}
// Whether one of the printer's sets prints `c` (a letter or an ASCII sign).
constexpr bool printerHoldsNational(PrinterModel printer, char32_t c) {
  for (int set = 0; set < kNationalSetCount; ++set)
    if (hasNationalSet(printer, set) && nationalCodeFor(set, c)) return true;
  return false;
}
// The command that selects Epson's set `epsonSet` on the printer, which has
// it: ESC "R" 2 for Germany on the Epson, ESC "7" 2 on the Gemini.
inline std::string nationalSetSwitch(PrinterModel printer, int epsonSet) {
  const PrinterModelRow& row = rowOf(printer);
  std::string bytes(row.nationalSetCommand);
  bytes += static_cast<char>(row.nationalSetNumbers[static_cast<std::size_t>(epsonSet)]);
  return bytes;
}
// The Epson set a printer's own set number `n` selects, as its set command
// gives it; nullopt for a number the printer has no set for.
constexpr std::optional<int> epsonSetForNumber(PrinterModel printer, int n) {
  const PrinterModelRow& row = rowOf(printer);
  for (int set = 0; set < kNationalSetCount; ++set)
    if (row.nationalSetNumbers[static_cast<std::size_t>(set)] == n) return set;
  return std::nullopt;
}

// Each door's name back to its value; nullopt for a name no row has.
std::optional<PrinterModel> printerModelNamed(std::string_view word);  // -p, *GridweaverPrinter
// A driver name that holds a printer's IPP match, in any case: "epson-rx80".
std::optional<PrinterModel> printerModelForDriver(std::string_view driverName);
std::optional<ColumnFormat> columnFormatFor(int columns, bool condensed);
std::optional<ColumnFormat> columnFormatForKeyword(std::string_view ippKeyword);
std::optional<PrintQuality> printQualityForKeyword(std::string_view ippKeyword);
// IPP print-quality: 3 draft, 4 normal and 5 high bold.
std::optional<PrintQuality> printQualityForIpp(int ippPrintQuality);

// Every format's page is settled here, before any output: its chunk is its
// columns of 53 rows and fits the line buffer, and its columns, with the
// margin on both sides, fit the printer's line. The reader and the page
// code rely on it and check nothing more.
constexpr bool pageFits(const PageGeometry& g) {
  return g.columnCount >= 1 && g.columnWidth >= 1 && g.leftMargin >= 0 &&
         g.chunkLines == g.columnCount * kRowsPerColumn && g.chunkLines <= LineBuffer::kCapacity &&
         g.columnWidth * g.columnCount + 2 * g.leftMargin <= g.lineWidth;
}

namespace settings_checks {
template <typename Table>
constexpr bool inEnumOrder(const Table& table) {
  for (std::size_t i = 0; i < table.size(); ++i)
    if (static_cast<std::size_t>(table[i].value) != i) return false;
  return true;
}
static_assert(inEnumOrder(kPrinterModels) && inEnumOrder(kColumnFormats) &&
              inEnumOrder(kPrintQualities));
// The formats' count is the table's and the enum's: a format added to the
// enum after fourCondensed is the last one here instead.
static_assert(kColumnFormats.size() == kColumnFormatCount &&
              static_cast<std::size_t>(ColumnFormat::fourCondensed) + 1 == kColumnFormatCount);
// The menu shows the printer's name, padded with blanks to cover the longest.
constexpr bool menuTextIsTheName(const PrinterModelRow& row) {
  return row.menuText.starts_with(row.makeAndModel) &&
         row.menuText.find_first_not_of(' ', row.makeAndModel.size()) == std::string_view::npos &&
         !row.makeAndModel.empty() && row.makeAndModel.back() != ' ';
}
static_assert(std::all_of(kPrinterModels.begin(), kPrinterModels.end(), menuTextIsTheName));
// The print command takes no words for the default printer, and some for
// every other one.
static_assert(std::all_of(kPrinterModels.begin(), kPrinterModels.end(),
                          [](const PrinterModelRow& row) {
                            return (row.commandWords.count == 0) ==
                                   (row.value == kDefaultPrinterModel);
                          }));
// A printer's set numbers name one set each, and every printer has USA.
constexpr bool setNumbersDistinct(const PrinterModelRow& row) {
  if (row.nationalSetNumbers[0] < 0) return false;
  for (std::size_t i = 0; i < row.nationalSetNumbers.size(); ++i)
    for (std::size_t j = i + 1; j < row.nationalSetNumbers.size(); ++j)
      if (row.nationalSetNumbers[i] >= 0 && row.nationalSetNumbers[i] == row.nationalSetNumbers[j])
        return false;
  return true;
}
static_assert(std::all_of(kPrinterModels.begin(), kPrinterModels.end(), setNumbersDistinct));
static_assert(std::all_of(kColumnFormats.begin(), kColumnFormats.end(),
                          [](const ColumnFormatRow& row) { return pageFits(row.geometry); }));
}  // namespace settings_checks

}  // namespace gw
