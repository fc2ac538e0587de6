#pragma once
// The printer application's drivers: one a printer model, each with the
// text job's settings as vendor attributes (their -supported and -default
// values) and the raster road that prints any page as bit images.
#include <pappl/pappl.h>

#include <span>
#include <string>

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
inline constexpr const char* kEncodingAttribute = "gridweaver-encoding";
inline constexpr auto kEncodingKeywords = ippKeywords(kEncodings);
inline constexpr const char* kCharsetAttribute = "gridweaver-charset";
inline constexpr auto kCharsetKeywords = ippKeywords(kPrinterCharsets);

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
  PrintQuality quality = PrintQuality::draft;
  std::string jobName;
  std::string documentName;  // what messages call the document
};
TextJobAttributes textJobAttributes(pappl_job_t* job);

}  // namespace gw
