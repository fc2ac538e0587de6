#include "printerapp/drivers.hpp"

#include <cups/raster.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <iterator>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "core/jobsettings.hpp"
#include "devices/messages.hpp"
#include "printerapp/bitimagepage.hpp"
#include "printerapp/deviceport.hpp"
#include "printerapp/jobgate.hpp"

namespace gw {

namespace {

// The raster road's resolution: square dots, one a pin.
constexpr int kDotsPerInch = 72;
// The print line is 8 inches; on letter paper a quarter inch is left on
// each side. Hundredths of a millimetre, as IPP counts margins.
constexpr int kSideMargin = 635;
constexpr int kFootMargin = 0;

// A driver for each printer model of the settings table: its name, its
// make and model and an IEEE 1284 device ID, all from the printer's row.
struct Driver {
  std::string name;
  std::string description;
  std::string deviceId;
};

const std::vector<Driver>& drivers() {
  static const std::vector<Driver> list = [] {
    std::vector<Driver> d;
    for (const PrinterModelRow& row : kPrinterModels)
      d.push_back(
          {std::string(row.ippDriver), std::string(row.makeAndModel), ieee1284DeviceId(row.value)});
    return d;
  }();
  return list;
}

// The column formats' keywords, as gridweaver-format-supported lists them.
std::vector<const char*> formatKeywords() {
  std::vector<const char*> list;
  for (const ColumnFormatRow& row : kColumnFormats) list.push_back(row.ippKeyword.data());
  return list;
}

// The on/off settings of a text job: each a boolean vendor attribute, whose
// default is the job's own.
struct BooleanAttribute {
  const char* name;
  bool TextJobAttributes::*member;
};
constexpr BooleanAttribute kBooleanAttributes[] = {
    {kJustifyAttribute, &TextJobAttributes::justify},
    {kPageNumbersAttribute, &TextJobAttributes::pageNumbers},
    {kTitleAttribute, &TextJobAttributes::title},
    {kWrapAttribute, &TextJobAttributes::wrap}};

// The sizes of paper the printer is given, hundredths of a millimetre: the
// widest and the longest bound what a raster page may be.
struct Media {
  const char* name;
  int width;
  int length;
};
constexpr Media kMedia[] = {{"na_letter_8.5x11in", 21590, 27940},
                            {"iso_a4_210x297mm", 21000, 29700}};

// Hundredths of a millimetre as dots at kDotsPerInch, rounded up.
constexpr unsigned dotsOf(int hundredthsOfMm) {
  return static_cast<unsigned>((hundredthsOfMm * kDotsPerInch + 2539) / 2540);
}
constexpr unsigned widestDots() {
  int most = 0;
  for (const Media& m : kMedia) most = m.width > most ? m.width : most;
  return dotsOf(most);
}
constexpr unsigned longestDots() {
  int most = 0;
  for (const Media& m : kMedia) most = m.length > most ? m.length : most;
  return dotsOf(most);
}

std::string colourSpaceName(unsigned space) {
  switch (space) {
    case CUPS_CSPACE_W:
      return "gray";
    case CUPS_CSPACE_K:
      return "black";
    case CUPS_CSPACE_SW:
      return "sgray";
    case CUPS_CSPACE_RGB:
      return "rgb";
    case CUPS_CSPACE_SRGB:
      return "srgb";
    case CUPS_CSPACE_CMYK:
      return "cmyk";
    default:
      return "colour space " + std::to_string(space);
  }
}

}  // namespace

std::string rasterPageProblem(const cups_page_header2_t& h) {
  const auto n = [](unsigned v) { return std::to_string(v); };
  if (h.HWResolution[0] != static_cast<unsigned>(kDotsPerInch) ||
      h.HWResolution[1] != static_cast<unsigned>(kDotsPerInch))
    return "the page is " + n(h.HWResolution[0]) + "x" + n(h.HWResolution[1]) +
           " dpi; the printer prints 72x72";
  const bool oneBit =
      h.cupsBitsPerColor == 1 && h.cupsBitsPerPixel == 1 && h.cupsColorSpace == CUPS_CSPACE_K;
  const bool eightBit = h.cupsBitsPerColor == 8 && h.cupsBitsPerPixel == 8 &&
                        (h.cupsColorSpace == CUPS_CSPACE_K || h.cupsColorSpace == CUPS_CSPACE_W ||
                         h.cupsColorSpace == CUPS_CSPACE_SW);
  if (!oneBit && !eightBit)
    return "the page has " + n(h.cupsBitsPerPixel) + " bits a dot in " +
           colourSpaceName(h.cupsColorSpace) + "; the printer takes 1-bit black or 8-bit gray";
  if (h.cupsColorOrder != CUPS_ORDER_CHUNKED) return "the page's colours are not chunked";
  if (h.cupsWidth == 0 || h.cupsHeight == 0)
    return "the page is " + n(h.cupsWidth) + "x" + n(h.cupsHeight) + " dots";
  if (h.cupsWidth > widestDots())
    return "the page is " + n(h.cupsWidth) + " dots wide; the printer's paper is " +
           n(widestDots());
  if (h.cupsHeight > longestDots())
    return "the page is " + n(h.cupsHeight) + " dots long; the printer's paper is at most " +
           n(longestDots());
  const unsigned long long bytes =
      (static_cast<unsigned long long>(h.cupsWidth) * h.cupsBitsPerPixel + 7) / 8;
  if (h.cupsBytesPerLine != bytes)
    return "the page's lines are " + n(h.cupsBytesPerLine) + " bytes; " + n(h.cupsWidth) +
           " dots make " + std::to_string(bytes);
  return {};
}

namespace {

// A job's document, ended with its reason: in the job's state and the log,
// naming the document as the person sent it.
bool failJob(pappl_job_t* job, pappl_jreason_t reason, const std::string& text) {
  const std::string shown = safeText(text);
  papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "%s", shown.c_str());
  papplJobSetMessage(job, "%s", shown.c_str());
  if (reason != PAPPL_JREASON_NONE) papplJobSetReasons(job, reason, PAPPL_JREASON_NONE);
  return false;
}

std::string printerNameOf(pappl_job_t* job) {
  const char* name = papplPrinterGetName(papplJobGetPrinter(job));
  return name ? name : "the printer";
}

// The end of a job whose device failed or that was canceled; true for
// neither.
bool deviceOutcome(pappl_job_t* job, PapplDevicePort& port, const std::string& document) {
  port.finish();
  if (port.canceled()) return false;
  if (!port.failure().empty())
    return failJob(job, PAPPL_JREASON_NONE,
                   document + ": the printer failed (" + port.failure() + ")");
  return true;
}

// One 8-bit line as one bit a dot, through the library's dither matrix: 0 is
// white in black (K) and black in gray (W, sW).
void toOneBit(const cups_page_header2_t& h, const unsigned char* pixels, unsigned y,
              const pappl_dither_t& dither, std::vector<unsigned char>& line) {
  std::fill(line.begin(), line.end(), 0);
  const bool black = h.cupsColorSpace == CUPS_CSPACE_K;
  for (unsigned x = 0; x < h.cupsWidth; ++x) {
    const unsigned char limit = dither[y & 15][x & 15];
    if (black ? pixels[x] > limit : pixels[x] <= limit)
      line[x >> 3] = static_cast<unsigned char>(line[x >> 3] | (0x80u >> (x & 7)));
  }
}

// One copy of a raster document, page after page. Empty when it printed
// whole; otherwise why not (the device's failure and a cancel are the
// port's to tell).
std::string printRasterCopy(pappl_job_t* job, int fd, const pappl_pr_options_t& options,
                            PapplDevicePort& port, std::string& out, pappl_jreason_t& reason) {
  std::unique_ptr<cups_raster_t, void (*)(cups_raster_t*)> raster(
      cupsRasterOpen(fd, CUPS_RASTER_READ), cupsRasterClose);
  if (!raster) {
    reason = PAPPL_JREASON_DOCUMENT_FORMAT_ERROR;
    return "not a PWG or Apple raster document";
  }
  const auto send = [&] {
    const bool ok = out.empty() || port.write(out).ok();
    out.clear();
    return ok;
  };
  BitImageGeometry geometry;
  geometry.dotsPerInch = kDotsPerInch;
  geometry.skipDots = options.media.left_margin * kDotsPerInch / 2540;
  geometry.lineDots = 8 * kDotsPerInch;
  cups_page_header2_t h{};
  unsigned page = 0;
  unsigned declared = 0;
  while (cupsRasterReadHeader2(raster.get(), &h)) {
    ++page;
    if (page == 1) {
      declared = h.cupsInteger[CUPS_RASTER_PWG_TotalPageCount];
      if (declared > 0) papplJobSetImpressions(job, static_cast<int>(declared));
    }
    if (const std::string problem = rasterPageProblem(h); !problem.empty()) {
      reason = PAPPL_JREASON_DOCUMENT_UNPRINTABLE_ERROR;
      return "page " + std::to_string(page) + ": " + problem;
    }
    BitImagePage sheet(geometry);
    std::vector<unsigned char> pixels(h.cupsBytesPerLine);
    std::vector<unsigned char> line((h.cupsWidth + 7) / 8);
    for (unsigned y = 0; y < h.cupsHeight; ++y) {
      if (port.canceled() || papplJobIsCanceled(job)) return {};
      if (cupsRasterReadPixels(raster.get(), pixels.data(), h.cupsBytesPerLine) !=
          h.cupsBytesPerLine) {
        reason = PAPPL_JREASON_DOCUMENT_FORMAT_ERROR;
        return "page " + std::to_string(page) + " ends after " + std::to_string(y) + " of its " +
               std::to_string(h.cupsHeight) + " lines";
      }
      if (h.cupsBitsPerPixel == 8) {
        toOneBit(h, pixels.data(), y, options.dither, line);
        sheet.addLine(line.data(), line.size(), out);
      } else {
        sheet.addLine(pixels.data(), pixels.size(), out);
      }
      if (!send()) return {};
    }
    sheet.endPage(out);
    if (!send()) return {};
    papplJobSetImpressionsCompleted(job, 1);
  }
  reason = PAPPL_JREASON_DOCUMENT_FORMAT_ERROR;
  if (page == 0) return "no page could be read";
  if (declared > page)
    return "it says " + std::to_string(declared) + " pages and has " + std::to_string(page);
  reason = PAPPL_JREASON_NONE;
  return {};
}

// The copies a job asks for, 1 to 999 as copies-supported says.
int copiesOf(pappl_job_t* job) {
  ipp_attribute_t* a = papplJobGetAttribute(job, "copies");
  const int n = a && ippGetValueTag(a) == IPP_TAG_INTEGER ? ippGetInteger(a, 0) : 1;
  return n >= 1 && n <= 999 ? n : 1;
}

}  // namespace

bool printRasterDocument(pappl_job_t* job, pappl_device_t* device, void*) {
  const std::string document = shownName(jobDocumentName(job));
  const char* spooled = papplJobGetFilename(job);
  const int fd = spooled ? ::open(spooled, O_RDONLY | O_CLOEXEC) : -1;
  if (fd < 0)
    return failJob(job, PAPPL_JREASON_NONE, document + ": the document is no longer there");
  std::unique_ptr<pappl_pr_options_t, void (*)(pappl_pr_options_t*)> options(
      papplJobCreatePrintOptions(job, 1, false), papplJobDeletePrintOptions);
  PapplDevicePort port(job, device, printerNameOf(job), CancelPoint::blockEnd);
  std::string out;
  BitImagePage(BitImageGeometry{}).startJob(out);
  bool ok = port.write(out).ok();
  out.clear();
  std::string problem;
  pappl_jreason_t reason = PAPPL_JREASON_NONE;
  const int copies = copiesOf(job);
  for (int copy = 0; ok && problem.empty() && copy < copies; ++copy) {
    ok = ::lseek(fd, 0, SEEK_SET) == 0;
    if (ok) problem = printRasterCopy(job, fd, *options, port, out, reason);
    ok = ok && !port.canceled() && port.failure().empty();
  }
  ::close(fd);
  if (ok) {
    // The printer is left reset, also after a page that was refused.
    BitImagePage(BitImageGeometry{}).endJob(out);
    port.write(out);
  }
  if (!deviceOutcome(job, port, document)) return false;
  if (!problem.empty()) return failJob(job, reason, document + ": " + problem + "; not printed");
  return ok;
}

namespace {

// The printer is found by its bell.
void identify(pappl_printer_t* printer, pappl_identify_actions_t, const char*) {
  if (pappl_device_t* device = papplPrinterOpenDevice(printer)) {
    papplDeviceWrite(device, "\a", 1);
    papplDeviceFlush(device);
    papplPrinterCloseDevice(printer);
  }
}

bool status(pappl_printer_t*) { return true; }

// A document of the printer's own bytes (kRawFormat) goes to the device
// exactly as it came. Anything else that reaches here is in no format this
// printer knows (PAPPL hands on what it could not type): printer commands
// or other bytes are never sent to the paper on a guess.
bool printRawDocument(pappl_job_t* job, pappl_pr_options_t*, pappl_device_t* device) {
  const char* format = papplJobGetFormat(job);
  const std::string document = shownName(jobDocumentName(job));
  if (!format || std::strcmp(format, kRawFormat) != 0)
    return failJob(job, PAPPL_JREASON_DOCUMENT_UNPRINTABLE_ERROR,
                   document + ": a document of type " + (format ? format : "unknown") +
                       " is neither text nor a page image; nothing printed");
  const char* spooled = papplJobGetFilename(job);
  const int fd = spooled ? ::open(spooled, O_RDONLY | O_CLOEXEC) : -1;
  if (fd < 0)
    return failJob(job, PAPPL_JREASON_NONE, document + ": the document is no longer there");
  PapplDevicePort port(job, device, printerNameOf(job), CancelPoint::anyByte);
  char buffer[64 * 1024];
  bool ok = true;
  const int copies = copiesOf(job);
  for (int copy = 0; ok && copy < copies; ++copy) {
    ok = ::lseek(fd, 0, SEEK_SET) == 0;
    while (ok) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n == 0) break;
      ok = n > 0 && port.write(std::string_view(buffer, static_cast<std::size_t>(n))).ok();
    }
  }
  ::close(fd);
  return deviceOutcome(job, port, document) && ok;
}

void setMedia(pappl_media_col_t& col, const char* name, int width, int length) {
  col = {};
  col.bottom_margin = kFootMargin;
  col.top_margin = kFootMargin;
  col.left_margin = kSideMargin;
  col.right_margin = kSideMargin;
  col.size_width = width;
  col.size_length = length;
  std::strncpy(col.size_name, name, sizeof col.size_name - 1);
  std::strncpy(col.source, "main", sizeof col.source - 1);
  std::strncpy(col.type, "stationery", sizeof col.type - 1);
}

void addVendorAttributes(ipp_t* attrs) {
  const std::vector<const char*> formats = formatKeywords();
  ippAddStrings(attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "gridweaver-format-supported",
                static_cast<int>(formats.size()), nullptr, formats.data());
  ippAddString(attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "gridweaver-format-default", nullptr,
               rowOf(JobSettings{}.columnFormat).ippKeyword.data());
  const TextJobAttributes unset;
  for (const BooleanAttribute& b : kBooleanAttributes) {
    const std::string base(b.name);
    ippAddBoolean(attrs, IPP_TAG_PRINTER, (base + "-supported").c_str(), 1);
    ippAddBoolean(attrs, IPP_TAG_PRINTER, (base + "-default").c_str(), unset.*b.member ? 1 : 0);
  }
  const auto keywords = [attrs](const std::string& name, const auto& list) {
    ippAddStrings(attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, (name + "-supported").c_str(),
                  static_cast<int>(std::size(list)), nullptr, std::data(list));
    ippAddString(attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, (name + "-default").c_str(), nullptr,
                 list[0]);
  };
  for (const KeywordAttribute& k : readingAttributes()) keywords(k.name, k.keywords);
  ippAddRange(attrs, IPP_TAG_PRINTER, (std::string(kTabSizeAttribute) + "-supported").c_str(),
              kTabSizeLow, kTabSizeHigh);
  ippAddInteger(attrs, IPP_TAG_PRINTER, IPP_TAG_INTEGER,
                (std::string(kTabSizeAttribute) + "-default").c_str(),
                kTabSizes.defaultRow().value);
  ippAddRange(attrs, IPP_TAG_PRINTER, "gridweaver-first-page-supported", 1, 99);
  ippAddInteger(attrs, IPP_TAG_PRINTER, IPP_TAG_INTEGER, "gridweaver-first-page-default", 1);

  // What an IPP Everywhere client looks for besides.
  static const char* const intents[] = {"auto", "perceptual", "relative"};
  ippAddStrings(attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "print-rendering-intent-supported", 3,
                nullptr, intents);
  ippAddString(attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "print-rendering-intent-default", nullptr,
               "auto");
  ippAddBoolean(attrs, IPP_TAG_PRINTER, "preferred-attributes-supported", 0);
  // One side only: the back of a sheet is never printed, so it is "normal".
  ippAddString(attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "pwg-raster-document-sheet-back", nullptr,
               "normal");
}

// The title lines: text attributes (no -supported list, so that PAPPL's
// web page gives each a text field), with no default of the driver's.
void addTitleLineAttributes(pappl_pr_driver_data_t& data) {
  data.vendor[data.num_vendor++] = kTitleLine1Attribute;
  data.vendor[data.num_vendor++] = kTitleLine2Attribute;
}

// The text of a title line: the job's value, else the printer's default.
std::string titleLine(ipp_attribute_t* a) {
  const char* text = a ? ippGetString(a, 0, nullptr) : nullptr;
  return text ? text : "";
}

}  // namespace

namespace {

// The library's raster road, which only its JPEG filter takes now: it
// draws the picture into the printer's own page (72 dpi, one bit a dot,
// the paper's width), and these callbacks print that page's lines as bit
// images through the job's port.
struct LibraryRasterJob {
  LibraryRasterJob(pappl_job_t* job, pappl_device_t* device)
      : port(job, device, printerNameOf(job), CancelPoint::blockEnd) {}
  PapplDevicePort port;
  std::unique_ptr<BitImagePage> page;
  std::string out;
  bool send() {
    const bool ok = out.empty() || port.write(out).ok();
    out.clear();
    return ok;
  }
};

LibraryRasterJob& libraryRasterJob(pappl_job_t* job) {
  return *static_cast<LibraryRasterJob*>(papplJobGetData(job));
}

bool startRasterJob(pappl_job_t* job, pappl_pr_options_t*, pappl_device_t* device) {
  auto* r = new LibraryRasterJob(job, device);
  papplJobSetData(job, r);
  BitImagePage(BitImageGeometry{}).startJob(r->out);
  return r->send();
}

bool startRasterPage(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t*, unsigned) {
  if (const std::string problem = rasterPageProblem(options->header); !problem.empty())
    return failJob(job, PAPPL_JREASON_DOCUMENT_UNPRINTABLE_ERROR,
                   shownName(jobDocumentName(job)) + ": " + problem + "; not printed");
  BitImageGeometry g;
  g.dotsPerInch = kDotsPerInch;
  g.skipDots = options->media.left_margin * kDotsPerInch / 2540;
  g.lineDots = 8 * kDotsPerInch;
  libraryRasterJob(job).page = std::make_unique<BitImagePage>(g);
  return true;
}

bool writeRasterLine(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t*, unsigned,
                     const unsigned char* line) {
  LibraryRasterJob& r = libraryRasterJob(job);
  if (!r.page) return false;
  // The printer's own page: its lines are as long as its header says.
  r.page->addLine(line, options->header.cupsBytesPerLine, r.out);
  return r.send();
}

bool endRasterPage(pappl_job_t* job, pappl_pr_options_t*, pappl_device_t*, unsigned) {
  LibraryRasterJob& r = libraryRasterJob(job);
  if (r.page) r.page->endPage(r.out);
  r.page.reset();
  return r.send();
}

bool endRasterJob(pappl_job_t* job, pappl_pr_options_t*, pappl_device_t*) {
  std::unique_ptr<LibraryRasterJob> r(&libraryRasterJob(job));
  papplJobSetData(job, nullptr);
  if (!r->port.canceled() && r->port.failure().empty()) {
    BitImagePage(BitImageGeometry{}).endJob(r->out);
    r->send();
  }
  return deviceOutcome(job, r->port, shownName(jobDocumentName(job)));
}

// A vendor attribute of a text job and the values it takes: one row each.
struct VendorRule {
  const char* name;
  ipp_tag_t tag;                      // IPP_TAG_KEYWORD also takes a name
  std::vector<std::string> keywords;  // for keywords
  int low = 0, high = 0;              // for integers
};

}  // namespace

const std::vector<KeywordAttribute>& readingAttributes() {
  static const std::vector<KeywordAttribute> list = [] {
    std::vector<KeywordAttribute> l;
    const auto add = [&l](const auto& choice) {
      const auto keywords = ippKeywords(choice);
      l.push_back({choice.ippAttribute.data(), {keywords.begin(), keywords.end()}});
    };
    add(kEncodings);
    add(kPrinterCharsets);
    add(kTextReadings);
    add(kLongLines);
    add(kLanguages);
    return l;
  }();
  return list;
}

namespace {

const std::vector<VendorRule>& vendorRules() {
  static const std::vector<VendorRule> rules = [] {
    std::vector<VendorRule> r;
    const auto words = [](const auto& list) {
      return std::vector<std::string>(std::begin(list), std::end(list));
    };
    r.push_back({kFormatAttribute, IPP_TAG_KEYWORD, words(formatKeywords())});
    for (const BooleanAttribute& b : kBooleanAttributes) r.push_back({b.name, IPP_TAG_BOOLEAN, {}});
    r.push_back({kFirstPageAttribute, IPP_TAG_INTEGER, {}, 1, 99});
    for (const KeywordAttribute& k : readingAttributes())
      r.push_back({k.name, IPP_TAG_KEYWORD, words(k.keywords)});
    r.push_back({kTabSizeAttribute, IPP_TAG_INTEGER, {}, kTabSizeLow, kTabSizeHigh});
    return r;
  }();
  return rules;
}

bool valueFits(const VendorRule& rule, ipp_attribute_t* a) {
  if (ippGetCount(a) != 1) return false;
  const ipp_tag_t tag = ippGetValueTag(a);
  switch (rule.tag) {
    case IPP_TAG_BOOLEAN:
      return tag == IPP_TAG_BOOLEAN;
    case IPP_TAG_INTEGER:
      return tag == IPP_TAG_INTEGER && ippGetInteger(a, 0) >= rule.low &&
             ippGetInteger(a, 0) <= rule.high;
    default: {
      if (tag != IPP_TAG_KEYWORD && tag != IPP_TAG_NAME) return false;
      const char* value = ippGetString(a, 0, nullptr);
      return value &&
             std::find(rule.keywords.begin(), rule.keywords.end(), value) != rule.keywords.end();
    }
  }
}

}  // namespace

std::vector<std::string> unsupportedJobValues(ipp_t* request) {
  std::vector<std::string> names;
  for (const VendorRule& rule : vendorRules()) {
    ipp_attribute_t* a = ippFindAttribute(request, rule.name, IPP_TAG_ZERO);
    if (a && !valueFits(rule, a)) names.push_back(rule.name);
  }
  return names;
}

std::string documentFormatOf(ipp_t* request) {
  const ipp_op_t op = ippGetOperation(request);
  const bool withData = op == IPP_OP_PRINT_JOB || op == IPP_OP_SEND_DOCUMENT;
  ipp_attribute_t* a = ippFindAttribute(request, "document-format", IPP_TAG_MIMETYPE);
  const char* format = a ? ippGetString(a, 0, nullptr) : nullptr;
  if (!format || !withData) return format ? format : "";
  // A document sent without a format is what its first bytes say (the
  // library types it as it arrives); one they say nothing of is unknown.
  if (std::strcmp(format, "application/octet-stream") == 0) {
    ipp_attribute_t* detected =
        ippFindAttribute(request, "document-format-detected", IPP_TAG_MIMETYPE);
    const char* typed = detected ? ippGetString(detected, 0, nullptr) : nullptr;
    return typed ? typed : "unknown";
  }
  return format;
}

bool checkJobRequest(pappl_client_t* client) {
  ipp_t* request = papplClientGetRequest(client);
  bool ok = true;
  // The library holds a document's format against the printer's own
  // attributes, which do not list the formats: the program holds it
  // against what the driver said the printer takes.
  if (const std::string format = documentFormatOf(request); !format.empty()) {
    ipp_t* capabilities = papplPrinterGetDriverAttributes(papplClientGetPrinter(client));
    ipp_attribute_t* supported =
        ippFindAttribute(capabilities, "document-format-supported", IPP_TAG_MIMETYPE);
    const bool printable = ippContainsString(supported, format.c_str());
    ippDelete(capabilities);
    if (!printable) {
      ipp_attribute_t* given = ippFindAttribute(request, "document-format", IPP_TAG_MIMETYPE);
      papplClientRespondIPP(client, IPP_STATUS_ERROR_DOCUMENT_FORMAT_NOT_SUPPORTED,
                            format == "unknown" ? "The document is neither text nor a page image."
                                                : "The printer does not print %s documents.",
                            format.c_str());
      if (given) {
        ipp_attribute_t* copy = ippCopyAttribute(papplClientGetResponse(client), given, 0);
        ippSetGroupTag(papplClientGetResponse(client), &copy, IPP_TAG_UNSUPPORTED_GROUP);
      }
      ok = false;
    }
  }
  const std::vector<std::string> bad = unsupportedJobValues(request);
  for (const std::string& name : bad)
    papplClientRespondIPPUnsupported(client, ippFindAttribute(request, name.c_str(), IPP_TAG_ZERO));
  return ok && bad.empty();
}

std::string jobDocumentName(pappl_job_t* job) {
  std::string name;
  if (ipp_attribute_t* a = papplJobGetAttribute(job, "document-name")) {
    if (const char* n = ippGetString(a, 0, nullptr)) name = n;
  }
  if (name.empty() && papplJobGetName(job)) name = papplJobGetName(job);
  if (name.empty()) name = "job " + std::to_string(papplJobGetID(job));
  return name;
}

void addRasterFilters(pappl_system_t* system) {
  for (const char* format : {"image/pwg-raster", "image/urf"})
    papplSystemAddMIMEFilter(system, format, kRawFormat, printRasterDocument, nullptr);
}

std::span<pappl_pr_driver_t> printerDrivers() {
  static std::vector<pappl_pr_driver_t> list = [] {
    std::vector<pappl_pr_driver_t> l;
    for (const Driver& d : drivers())
      l.push_back({d.name.c_str(), d.description.c_str(), d.deviceId.c_str(), nullptr});
    return l;
  }();
  return list;
}

std::string ieee1284DeviceId(PrinterModel printer) {
  const PrinterModelRow& row = rowOf(printer);
  return "MFG:" + std::string(row.deviceIdMaker) + ";MDL:" + std::string(row.makeAndModel) +
         ";CMD:ESCP;";
}

bool setUpDriver(pappl_system_t*, const char* driverName, const char*, const char*,
                 pappl_pr_driver_data_t* data, ipp_t** attrs, void*) {
  const std::optional<PrinterModel> model = printerModelForDriver(driverName ? driverName : "");
  if (!model) return false;

  data->identify_cb = identify;
  data->identify_default = PAPPL_IDENTIFY_ACTIONS_SOUND;
  data->identify_supported = PAPPL_IDENTIFY_ACTIONS_SOUND;
  data->status_cb = status;
  data->delete_cb = [](pappl_printer_t* printer, pappl_pr_driver_data_t*) {
    printerGate(papplPrinterGetID(printer)).deleted = true;
  };
  data->printfile_cb = printRawDocument;
  data->rstartjob_cb = startRasterJob;
  data->rstartpage_cb = startRasterPage;
  data->rwriteline_cb = writeRasterLine;
  data->rendpage_cb = endRasterPage;
  data->rendjob_cb = endRasterJob;

  const std::string_view description = rowOf(*model).makeAndModel;
  data->make_and_model[description.copy(
      data->make_and_model, std::min(description.size(), sizeof data->make_and_model - 1))] = '\0';
  data->format = kRawFormat;
  data->ppm = 1;
  data->kind = PAPPL_KIND_DOCUMENT;
  data->has_supplies = true;
  data->orient_default = IPP_ORIENT_PORTRAIT;
  data->color_supported = PAPPL_COLOR_MODE_AUTO | PAPPL_COLOR_MODE_MONOCHROME;
  data->color_default = PAPPL_COLOR_MODE_MONOCHROME;
  data->content_default = PAPPL_CONTENT_AUTO;
  data->quality_default =
      static_cast<ipp_quality_t>(rowOf(JobSettings{}.printQuality).ippQualityLow);
  data->scaling_default = PAPPL_SCALING_AUTO;
  data->raster_types =
      PAPPL_PWG_RASTER_TYPE_BLACK_1 | PAPPL_PWG_RASTER_TYPE_BLACK_8 | PAPPL_PWG_RASTER_TYPE_SGRAY_8;
  data->force_raster_type = PAPPL_PWG_RASTER_TYPE_BLACK_1;
  data->duplex = PAPPL_DUPLEX_NONE;
  data->sides_supported = PAPPL_SIDES_ONE_SIDED;
  data->sides_default = PAPPL_SIDES_ONE_SIDED;
  data->num_resolution = 1;
  data->x_resolution[0] = kDotsPerInch;
  data->y_resolution[0] = kDotsPerInch;
  data->x_default = kDotsPerInch;
  data->y_default = kDotsPerInch;
  data->left_right = kSideMargin;
  data->bottom_top = kFootMargin;

  data->num_media = 0;
  for (const Media& m : kMedia) data->media[data->num_media++] = m.name;
  data->num_source = 1;
  data->source[0] = "main";
  data->num_type = 1;
  data->type[0] = "stationery";
  setMedia(data->media_default, kMedia[0].name, kMedia[0].width, kMedia[0].length);
  data->media_ready[0] = data->media_default;

  data->num_vendor = 0;
  for (const char* name : {kFormatAttribute, kFirstPageAttribute, kTabSizeAttribute})
    data->vendor[data->num_vendor++] = name;
  for (const KeywordAttribute& k : readingAttributes()) data->vendor[data->num_vendor++] = k.name;
  for (const BooleanAttribute& b : kBooleanAttributes) data->vendor[data->num_vendor++] = b.name;
  addTitleLineAttributes(*data);

  *attrs = ippNew();
  addVendorAttributes(*attrs);
  return true;
}

const char* driverForDevice(const char*, const char*, const char* deviceId, void*) {
  if (!deviceId) return nullptr;
  // The model's name in the printer's MDL field, in any case, with or
  // without its dashes and blanks ("RX-80", "KX-P10").
  std::string id;
  for (const char c : std::string_view(deviceId)) {
    if (c != '-' && c != ' ') id += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  const std::size_t mdl = id.find("mdl:");
  if (mdl == std::string::npos) return nullptr;
  const std::string model = id.substr(mdl + 4, id.find(';', mdl) - mdl - 4);
  for (std::size_t i = 0; i < kPrinterModels.size(); ++i) {
    if (model.find(kPrinterModels[i].ippMatch) != std::string::npos)
      return drivers()[i].name.c_str();
  }
  return nullptr;
}

void printerCreated(pappl_printer_t* printer, void*) {
  pappl_supply_t ribbon{};
  ribbon.color = PAPPL_SUPPLY_COLOR_BLACK;
  std::strncpy(ribbon.description, "Ribbon", sizeof ribbon.description - 1);
  ribbon.is_consumed = true;
  ribbon.level = -1;  // a ribbon says nothing of how much is left
  ribbon.type = PAPPL_SUPPLY_TYPE_INK_RIBBON;
  papplPrinterSetSupplies(printer, 1, &ribbon);
}

namespace {

// The job's own value of an attribute, else the printer's default for it.
ipp_attribute_t* chosen(pappl_job_t* job, ipp_t* defaults, const char* name) {
  if (ipp_attribute_t* a = papplJobGetAttribute(job, name)) return a;
  return defaults
             ? ippFindAttribute(defaults, (std::string(name) + "-default").c_str(), IPP_TAG_ZERO)
             : nullptr;
}

void readBoolean(ipp_attribute_t* a, bool& value) {
  if (a && ippGetValueTag(a) == IPP_TAG_BOOLEAN) value = ippGetBoolean(a, 0) != 0;
}

}  // namespace

TextJobAttributes textJobAttributes(pappl_job_t* job) {
  TextJobAttributes t;
  pappl_printer_t* printer = papplJobGetPrinter(job);
  const char* driver = papplPrinterGetDriverName(printer);
  t.model = printerModelForDriver(driver ? driver : "").value_or(t.model);
  std::unique_ptr<ipp_t, void (*)(ipp_t*)> defaults(papplPrinterGetDriverAttributes(printer),
                                                    ippDelete);
  if (ipp_attribute_t* a = chosen(job, defaults.get(), kFormatAttribute)) {
    if (const char* keyword = ippGetString(a, 0, nullptr))
      t.format = columnFormatForKeyword(keyword).value_or(t.format);
  }
  for (const BooleanAttribute& b : kBooleanAttributes)
    readBoolean(chosen(job, defaults.get(), b.name), t.*b.member);
  t.titleLine1 = titleLine(chosen(job, defaults.get(), kTitleLine1Attribute));
  t.titleLine2 = titleLine(chosen(job, defaults.get(), kTitleLine2Attribute));
  // A keyword of the list, else the default: the list is what the printer
  // said it takes.
  const auto keyword = [&](const char* name, const auto& list) -> std::string {
    ipp_attribute_t* a = chosen(job, defaults.get(), name);
    const char* value = a ? ippGetString(a, 0, nullptr) : nullptr;
    for (const char* k : list) {
      if (value && std::strcmp(value, k) == 0) return k;
    }
    return list[0];
  };
  // The row of a reading choice's keyword; the encoding and the language
  // as the print command names them ("windows-1252" is cp1252).
  const auto row = [&](const auto& choice) {
    return rowForIppKeyword(choice, keyword(choice.ippAttribute.data(), ippKeywords(choice)));
  };
  t.encoding = row(kEncodings)->word;
  t.charset = row(kPrinterCharsets)->value;
  t.reading = row(kTextReadings)->value;
  t.longLines = row(kLongLines)->value;
  t.language = row(kLanguages)->word;
  if (ipp_attribute_t* a = chosen(job, defaults.get(), kTabSizeAttribute)) {
    const int n = ippGetInteger(a, 0);
    if (n >= kTabSizeLow && n <= kTabSizeHigh) t.tabSize = n;
  }
  if (ipp_attribute_t* a = chosen(job, defaults.get(), kFirstPageAttribute)) {
    const int n = ippGetInteger(a, 0);
    if (n >= 1 && n <= 99) t.firstPage = n;
  }
  int quality = 0;
  if (ipp_attribute_t* a = papplJobGetAttribute(job, "print-quality")) {
    quality = ippGetInteger(a, 0);
  } else {
    pappl_pr_driver_data_t data;
    papplPrinterGetDriverData(printer, &data);
    quality = data.quality_default;
  }
  t.quality = printQualityForIpp(quality).value_or(t.quality);
  t.copies = copiesOf(job);
  if (const char* name = papplJobGetName(job)) t.jobName = name;
  t.documentName = jobDocumentName(job);
  return t;
}

}  // namespace gw
