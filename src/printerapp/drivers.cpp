#include "printerapp/drivers.hpp"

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

// The raster road of one job: the page being gathered into bands, and the
// bytes for the device.
struct RasterJob {
  std::unique_ptr<BitImagePage> page;
  std::string out;
};

constexpr std::size_t kWriteAt = 32 * 1024;

bool flush(pappl_job_t* job, pappl_device_t* device, RasterJob& r) {
  const bool ok = writeToDevice(job, device, r.out);
  r.out.clear();
  return ok;
}

RasterJob& rasterJob(pappl_job_t* job) { return *static_cast<RasterJob*>(papplJobGetData(job)); }

bool startRasterJob(pappl_job_t* job, pappl_pr_options_t*, pappl_device_t* device) {
  auto* r = new RasterJob;
  papplJobSetData(job, r);
  BitImagePage(BitImageGeometry{}).startJob(r->out);
  return flush(job, device, *r);
}

bool startRasterPage(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t*, unsigned) {
  const auto& header = options->header;
  const int dpi = static_cast<int>(header.HWResolution[0]);
  if (!BitImagePage::supports(dpi) || header.cupsBitsPerPixel != 1) {
    papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "Raster page of %ux%u dpi, %u bits a dot: not printable",
                header.HWResolution[0], header.HWResolution[1], header.cupsBitsPerPixel);
    return false;
  }
  BitImageGeometry g;
  g.dotsPerInch = dpi;
  g.skipDots = options->media.left_margin * dpi / 2540;
  g.lineDots = 8 * dpi;
  rasterJob(job).page = std::make_unique<BitImagePage>(g);
  return true;
}

bool writeRasterLine(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device,
                     unsigned, const unsigned char* line) {
  RasterJob& r = rasterJob(job);
  // The line is as long as the header's bytes a line say, whatever its
  // width in dots.
  r.page->addLine(line, options->header.cupsBytesPerLine, r.out);
  return r.out.size() < kWriteAt || flush(job, device, r);
}

bool endRasterPage(pappl_job_t* job, pappl_pr_options_t*, pappl_device_t* device, unsigned) {
  RasterJob& r = rasterJob(job);
  if (r.page) r.page->endPage(r.out);
  r.page.reset();
  return flush(job, device, r);
}

bool endRasterJob(pappl_job_t* job, pappl_pr_options_t*, pappl_device_t* device) {
  std::unique_ptr<RasterJob> r(&rasterJob(job));
  papplJobSetData(job, nullptr);
  BitImagePage(BitImageGeometry{}).endJob(r->out);
  return flush(job, device, *r);
}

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
  const char* name = papplJobGetName(job) ? papplJobGetName(job) : "the document";
  if (!format || std::strcmp(format, kRawFormat) != 0) {
    papplLogJob(job, PAPPL_LOGLEVEL_ERROR,
                "%s: a document of type %s is neither text nor a page image; nothing printed", name,
                format ? format : "unknown");
    papplJobSetMessage(job, "%s: neither text nor a page image; nothing printed", name);
    return false;
  }
  const char* spooled = papplJobGetFilename(job);
  const int fd = spooled ? ::open(spooled, O_RDONLY | O_CLOEXEC) : -1;
  if (fd < 0) return false;
  char buffer[64 * 1024];
  bool ok = true;
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0 ||
        !writeToDevice(job, device, std::string_view(buffer, static_cast<std::size_t>(n)))) {
      ok = false;
      break;
    }
  }
  ::close(fd);
  return ok;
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
  keywords(kEncodingAttribute, kEncodingKeywords);
  keywords(kCharsetAttribute, kCharsetKeywords);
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

  data->num_media = 2;
  data->media[0] = "na_letter_8.5x11in";
  data->media[1] = "iso_a4_210x297mm";
  data->num_source = 1;
  data->source[0] = "main";
  data->num_type = 1;
  data->type[0] = "stationery";
  setMedia(data->media_default, data->media[0], 21590, 27940);
  data->media_ready[0] = data->media_default;

  data->num_vendor = 0;
  for (const char* name :
       {kFormatAttribute, kFirstPageAttribute, kEncodingAttribute, kCharsetAttribute})
    data->vendor[data->num_vendor++] = name;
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
  // The encoding as the print command names it: "windows-1252" is cp1252.
  t.encoding = rowForIppKeyword(kEncodings, keyword(kEncodingAttribute, kEncodingKeywords))->word;
  const std::string charset = keyword(kCharsetAttribute, kCharsetKeywords);
  t.charset = rowForIppKeyword(kPrinterCharsets, charset)->value;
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
  if (const char* name = papplJobGetName(job)) t.jobName = name;
  if (ipp_attribute_t* a = papplJobGetAttribute(job, "document-name")) {
    if (const char* name = ippGetString(a, 0, nullptr)) t.documentName = name;
  }
  if (t.documentName.empty()) t.documentName = t.jobName;
  if (t.documentName.empty()) t.documentName = "job " + std::to_string(papplJobGetID(job));
  return t;
}

}  // namespace gw
