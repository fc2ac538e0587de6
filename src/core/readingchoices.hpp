#pragma once
// How a job's text is read, as choices with one table each: the reading
// (line ends), long lines, the printer's character set, the encodings
// offered, the tab sizes and the languages of the hyphenation patterns. A
// row gives every name its value goes by at each door: the command line's
// word (after the choice's flag), the PPD's choice and its text (the PPDs
// are made from these rows at build time), and the printer application's
// IPP keyword. The first row of each table is the default, which adds no
// words to a command line.
//
// The command line takes any encoding iconv knows and any installed
// language; the rows are what a PPD and the printer application offer.
#include <algorithm>
#include <array>
#include <cctype>
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

namespace gw {

// dos: a CR ends a line, line feeds after it are swallowed, every byte is
// one column. unix: a line ends at LF, CR LF or CR; tabs are expanded, a
// form feed ends the page, other control bytes are dropped. automatic: dos
// when the line ends at the start of the file hold a CR (or there is no
// line end at all), unix otherwise.
enum class TextReading { automatic, dos, unix };

// What becomes of a line longer than its column: folded into pieces of the
// column's width (the last the rest), cut at the column's edge, or the job
// stops at it. automatic: fold under the unix reading, stop for a DOS file.
enum class LongLines { automatic, fold, cut, stop };

// What a decoded character prints as: ascii, cp437 (a printer switched to
// code page 437) or national (the letters the printer's national sets
// hold, in those sets).
enum class PrinterCharset { ascii, cp437, national };

// One value of a reading choice. `value` is the enum's value, the tab size,
// or for encodings and languages the row's place in its table (the word is
// what the job keeps).
template <typename Value>
struct ReadingRow {
  Value value;
  std::string_view word;       // the print command's word, after the choice's flag
  std::string_view ppdChoice;  // the PPD's choice
  std::string_view ppdText;    // the PPD's text for it
  // The printer application's keyword (for the tab size, the number its
  // integer attribute takes).
  std::string_view ippKeyword;
};

// A reading choice: its flag on the command line, its PPD option and the
// printer application's attribute, and its rows, the default first.
template <typename Value, std::size_t N>
struct ReadingChoice {
  std::string_view flag;          // --text
  std::string_view ppdOption;     // Text
  std::string_view ppdText;       // the PPD's text for the option
  std::string_view ippAttribute;  // gridweaver-text
  std::array<ReadingRow<Value>, N> rows;
  constexpr const ReadingRow<Value>& defaultRow() const { return rows.front(); }
};

inline constexpr ReadingChoice<TextReading, 3> kTextReadings{
    "--text",
    "Text",
    "Line ends",
    "gridweaver-text",
    {{{TextReading::automatic, "auto", "Auto", "From the file", "auto"},
      {TextReading::dos, "dos", "Dos", "DOS (carriage returns)", "dos"},
      {TextReading::unix, "unix", "Unix", "Unix (line feeds)", "unix"}}}};

inline constexpr ReadingChoice<LongLines, 4> kLongLines{
    "--long-lines",
    "LongLines",
    "Lines longer than a column",
    "gridweaver-long-lines",
    {{{LongLines::automatic, "auto", "Auto", "Folded, stopped at in DOS files", "auto"},
      {LongLines::fold, "fold", "Fold", "Folded into pieces", "fold"},
      {LongLines::cut, "cut", "Cut", "Cut at the column's edge", "cut"},
      {LongLines::stop, "stop", "Stop", "The job stops at one", "stop"}}}};

inline constexpr ReadingChoice<PrinterCharset, 3> kPrinterCharsets{
    "--charset",
    "Charset",
    "Printer character set",
    "gridweaver-charset",
    {{{PrinterCharset::ascii, "ascii", "ASCII", "ASCII", "ascii"},
      {PrinterCharset::cp437, "cp437", "CP437", "Code page 437", "cp437"},
      {PrinterCharset::national, "national", "National", "National character sets", "national"}}}};

// The encodings a PPD and the printer application offer; the IPP keywords
// are the names IANA registers for them.
inline constexpr ReadingChoice<int, 9> kEncodings{
    "--encoding",
    "Encoding",
    "Encoding",
    "gridweaver-encoding",
    {{{0, "auto", "Auto", "From the file", "auto"},
      {1, "raw", "Raw", "Bytes as they are", "raw"},
      {2, "utf-8", "UTF-8", "UTF-8", "utf-8"},
      {3, "cp1252", "CP1252", "Windows-1252 (Western)", "windows-1252"},
      {4, "latin1", "Latin1", "ISO 8859-1 (Latin-1)", "iso-8859-1"},
      {5, "iso-8859-15", "Latin9", "ISO 8859-15 (Latin-9)", "iso-8859-15"},
      {6, "cp437", "CP437", "Code page 437 (PC)", "cp437"},
      {7, "cp850", "CP850", "Code page 850 (PC, Western)", "cp850"},
      {8, "koi8-r", "KOI8-R", "KOI8-R (Russian)", "koi8-r"}}}};

inline constexpr ReadingChoice<int, 3> kTabSizes{"--tab-size",
                                                 "TabSize",
                                                 "Tab stops every",
                                                 "gridweaver-tab-size",
                                                 {{{8, "8", "8", "8 columns", "8"},
                                                   {2, "2", "2", "2 columns", "2"},
                                                   {4, "4", "4", "4 columns", "4"}}}};
// What --tab-size takes.
inline constexpr int kTabSizeLow = 1;
inline constexpr int kTabSizeHigh = 60;

// The hyphenation patterns of filled paragraphs (--wrap), by language.
inline constexpr ReadingChoice<int, 14> kLanguages{"--language",
                                                   "Hyphenation",
                                                   "Hyphenation of filled paragraphs",
                                                   "gridweaver-language",
                                                   {{{0, "en-us", "en-US", "English (US)", "en-us"},
                                                     {1, "en-gb", "en-GB", "English (GB)", "en-gb"},
                                                     {2, "de", "de", "German", "de"},
                                                     {3, "fr", "fr", "French", "fr"},
                                                     {4, "es", "es", "Spanish", "es"},
                                                     {5, "it", "it", "Italian", "it"},
                                                     {6, "nl", "nl", "Dutch", "nl"},
                                                     {7, "pt", "pt", "Portuguese", "pt"},
                                                     {8, "da", "da", "Danish", "da"},
                                                     {9, "sv", "sv", "Swedish", "sv"},
                                                     {10, "pl", "pl", "Polish", "pl"},
                                                     {11, "cs", "cs", "Czech", "cs"},
                                                     {12, "hu", "hu", "Hungarian", "hu"},
                                                     {13, "ru", "ru", "Russian", "ru"}}}};

namespace reading_detail {
constexpr char lowerCase(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }
constexpr bool sameWord(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lowerCase(a[i]) != lowerCase(b[i])) return false;
  return true;
}
template <typename Value, std::size_t N, typename Name>
constexpr const ReadingRow<Value>* find(const ReadingChoice<Value, N>& choice,
                                        std::string_view name, Name field) {
  for (const ReadingRow<Value>& row : choice.rows)
    if (sameWord(row.*field, name)) return &row;
  return nullptr;
}
}  // namespace reading_detail

// Each door's name back to its row, in any case; null for a name no row
// has.
template <typename Value, std::size_t N>
constexpr const ReadingRow<Value>* rowForWord(const ReadingChoice<Value, N>& choice,
                                              std::string_view word) {
  return reading_detail::find(choice, word, &ReadingRow<Value>::word);
}
template <typename Value, std::size_t N>
constexpr const ReadingRow<Value>* rowForPpdChoice(const ReadingChoice<Value, N>& choice,
                                                   std::string_view ppdChoice) {
  return reading_detail::find(choice, ppdChoice, &ReadingRow<Value>::ppdChoice);
}
template <typename Value, std::size_t N>
constexpr const ReadingRow<Value>* rowForIppKeyword(const ReadingChoice<Value, N>& choice,
                                                    std::string_view keyword) {
  return reading_detail::find(choice, keyword, &ReadingRow<Value>::ippKeyword);
}
// The row of a value, or null (a tab size no row offers).
template <typename Value, std::size_t N>
constexpr const ReadingRow<Value>* rowForValue(const ReadingChoice<Value, N>& choice, Value v) {
  for (const ReadingRow<Value>& row : choice.rows)
    if (row.value == v) return &row;
  return nullptr;
}
// The row of an enum's value: every value has one.
constexpr const ReadingRow<TextReading>& rowOf(TextReading v) {
  return kTextReadings.rows[static_cast<std::size_t>(v)];
}
constexpr const ReadingRow<LongLines>& rowOf(LongLines v) {
  return kLongLines.rows[static_cast<std::size_t>(v)];
}
constexpr const ReadingRow<PrinterCharset>& rowOf(PrinterCharset v) {
  return kPrinterCharsets.rows[static_cast<std::size_t>(v)];
}

// The IPP keywords of a choice as the C strings an attribute's list is
// made of, in the rows' order (each keyword is a literal, so ends in NUL).
template <typename Value, std::size_t N>
constexpr std::array<const char*, N> ippKeywords(const ReadingChoice<Value, N>& choice) {
  std::array<const char*, N> out{};
  for (std::size_t i = 0; i < N; ++i) out[i] = choice.rows[i].ippKeyword.data();
  return out;
}

namespace reading_checks {
template <typename Value, std::size_t N>
constexpr bool inEnumOrder(const ReadingChoice<Value, N>& choice) {
  for (std::size_t i = 0; i < N; ++i)
    if (static_cast<std::size_t>(choice.rows[i].value) != i) return false;
  return true;
}
// No two rows share a name at any door, in any case.
template <typename Value, std::size_t N>
constexpr bool namesDistinct(const ReadingChoice<Value, N>& choice) {
  for (std::size_t i = 0; i < N; ++i)
    for (std::size_t j = i + 1; j < N; ++j) {
      const auto& a = choice.rows[i];
      const auto& b = choice.rows[j];
      if (reading_detail::sameWord(a.word, b.word) ||
          reading_detail::sameWord(a.ppdChoice, b.ppdChoice) ||
          reading_detail::sameWord(a.ippKeyword, b.ippKeyword))
        return false;
    }
  return true;
}
static_assert(inEnumOrder(kTextReadings) && inEnumOrder(kLongLines) &&
              inEnumOrder(kPrinterCharsets) && inEnumOrder(kEncodings) && inEnumOrder(kLanguages));
static_assert(namesDistinct(kTextReadings) && namesDistinct(kLongLines) &&
              namesDistinct(kPrinterCharsets) && namesDistinct(kEncodings) &&
              namesDistinct(kTabSizes) && namesDistinct(kLanguages));
static_assert(std::all_of(kTabSizes.rows.begin(), kTabSizes.rows.end(), [](const auto& row) {
  return row.value >= kTabSizeLow && row.value <= kTabSizeHigh;
}));
}  // namespace reading_checks

}  // namespace gw
