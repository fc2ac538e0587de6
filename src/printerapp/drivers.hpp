#pragma once
// The printer application's drivers: one a printer model, each with the
// text job's settings as vendor attributes (their -supported and -default
// values) and the raster road that prints any page as bit images.
#include <cups/raster.h>
#include <pappl/pappl.h>

#include <span>
#include <string>
#include <vector>

#include "core/readingchoices.hpp"
#include "core/settingstables.hpp"
#include "text/transliterate.hpp"

namespace gw {

// The printer's own byte stream, sent on as it is (what `gridweaver print`
// writes into a file).
inline constexpr const char* kRawFormat = "application/vnd.gridweaver.escp";

// The drivers, as `drivers` lists them and `add -m` takes them.
std::span<pappl_pr_driver_t> printerDrivers();

// The IEEE 1284 device ID a printer's driver gives:
// "MFG:EPSON;MDL:EPSON RX80;CMD:ESCP;".
std::string ieee1284DeviceId(PrinterModel printer);

// PAPPL's driver callback: the printer's capabilities and callbacks.
bool setUpDriver(pappl_system_t* system, const char* driverName, const char* deviceUri,
                 const char* deviceId, pappl_pr_driver_data_t* data, ipp_t** attrs, void* cbData);
// PAPPL's auto-add callback: the driver for a printer's IEEE 1284 device ID.
const char* driverForDevice(const char* deviceInfo, const char* deviceUri, const char* deviceId,
                            void* cbData);
// PAPPL's printer creation callback: what a driver cannot say (supplies).
void printerCreated(pappl_printer_t* printer, void* cbData);

// The vendor attributes of a text job.
inline constexpr const char* kFormatAttribute = "gridweaver-format";
inline constexpr const char* kJustifyAttribute = "gridweaver-justify";
inline constexpr const char* kPageNumbersAttribute = "gridweaver-page-numbers";
inline constexpr const char* kFirstPageAttribute = "gridweaver-first-page";
inline constexpr const char* kTitleAttribute = "gridweaver-title";
// The title's two lines as text (print's --title and --title2); either
// given, they are the title, whatever gridweaver-title says.
inline constexpr const char* kTitleLine1Attribute = "gridweaver-title-line1";
inline constexpr const char* kTitleLine2Attribute = "gridweaver-title-line2";
inline constexpr const char* kWrapAttribute = "gridweaver-wrap";
// How the document's bytes are read (print's --encoding) and what its
// characters print as (--charset): the keywords of their rows
// (core/readingchoices.hpp), the first of each the default.
inline constexpr const char* kEncodingAttribute = kEncodings.ippAttribute.data();
inline constexpr auto kEncodingKeywords = ippKeywords(kEncodings);
inline constexpr const char* kCharsetAttribute = kPrinterCharsets.ippAttribute.data();
inline constexpr auto kCharsetKeywords = ippKeywords(kPrinterCharsets);
// The other reading choices: the line ends (print's --text), long lines,
// the hyphenation of --wrap (keywords of their rows) and the tab size (an
// integer, as --tab-size takes it).
inline constexpr const char* kTextAttribute = kTextReadings.ippAttribute.data();
inline constexpr const char* kLongLinesAttribute = kLongLines.ippAttribute.data();
inline constexpr const char* kLanguageAttribute = kLanguages.ippAttribute.data();
inline constexpr const char* kTabSizeAttribute = kTabSizes.ippAttribute.data();

// Each keyword attribute of how the text is read, with its keywords, the
// first the default: one a reading choice, made from its rows.
struct KeywordAttribute {
  const char* name;
  std::vector<const char*> keywords;
};
const std::vector<KeywordAttribute>& readingAttributes();

// What a text job asks for: each attribute from the job, else the default
// the printer was given (`modify -o NAME=VALUE`, the web page), else the
// driver's own default.
struct TextJobAttributes {
  PrinterModel model = kDefaultPrinterModel;  // the driver's
  ColumnFormat format = ColumnFormat::twoPica;
  bool justify = true;
  bool pageNumbers = true;
  int firstPage = 1;
  bool title = false;  // the job's name as the title
  std::string titleLine1;
  std::string titleLine2;
  bool wrap = false;
  std::string encoding = "auto";
  PrinterCharset charset = PrinterCharset::ascii;
  TextReading reading = TextReading::automatic;
  LongLines longLines = LongLines::automatic;
  int tabSize = kTabSizes.defaultRow().value;
  std::string language{kLanguages.defaultRow().word};
  PrintQuality quality = PrintQuality::draft;
  int copies = 1;
  std::string jobName;
  std::string documentName;  // what messages call the document
};
TextJobAttributes textJobAttributes(pappl_job_t* job);

// What messages call a job's document: its document-name, else the job's
// name, else "job N".
std::string jobDocumentName(pappl_job_t* job);

// The vendor attributes of a job request whose value the printer does not
// take (a keyword not in the list, a number out of range, a value of
// another type, more than one value), by name.
std::vector<std::string> unsupportedJobValues(ipp_t* request);
// The format a job request's document is in, as the printer is to print
// it: its document-format, or for a document sent as octet-stream what the
// library typed it as from its first bytes ("unknown" when nothing).
std::string documentFormatOf(ipp_t* request);
// The request checked where it arrives: a document in a format the printer
// does not print is refused (client-error-document-format-not-supported),
// and each attribute of unsupportedJobValues is answered in the
// unsupported group; false then, so the job is refused before it is made.
bool checkJobRequest(pappl_client_t* client);

// Why the printer cannot print a raster page with this header, or empty:
// 72 x 72 dpi, 1-bit black or 8-bit gray, chunked, no wider and no longer
// than the printer's largest paper, its line length what its width makes.
// Checked before any line of the page is read.
std::string rasterPageProblem(const cups_page_header2_t& header);

// The filter of PWG and Apple raster documents: each page checked, then
// printed as bit images; a page that cannot be printed, a page cut short,
// or fewer pages than the document says, end the job aborted with the
// reason.
bool printRasterDocument(pappl_job_t* job, pappl_device_t* device, void* data);
// Gives the system that filter for both formats: before the system runs,
// as every filter.
void addRasterFilters(pappl_system_t* system);

}  // namespace gw
