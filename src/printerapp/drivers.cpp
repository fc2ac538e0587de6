#include "printerapp/drivers.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <memory>
#include <string_view>

#include "printerapp/bitimagepage.hpp"
#include "printerapp/deviceport.hpp"

namespace gw {

namespace {

// The raster road's resolution: square dots, one a pin.
constexpr int kDotsPerInch = 72;
// The print line is 8 inches; on letter paper a quarter inch is left on
// each side. Hundredths of a millimetre, as IPP counts margins.
constexpr int kSideMargin = 635;
constexpr int kFootMargin = 0;

struct Model {
  const char* driver;       // the driver's name
  const char* description;  // printer-make-and-model
  const char* deviceId;     // IEEE 1284
  const char* family;       // as gridweaver print --printer takes it
};

constexpr std::array kModels = std::to_array<Model>({
    {"epson-rx80", "EPSON RX80", "MFG:EPSON;MDL:RX-80;CMD:ESCP;", "epson"},
    {"star-gemini-10x", "Star GEMINI 10X", "MFG:Star;MDL:Gemini-10X;CMD:ESCP;", "gemini"},
    {"panasonic-kxp10", "PANASONIC KX-P10", "MFG:Panasonic;MDL:KX-P10;CMD:ESCP;", "panasonic"},
});

std::array<pappl_pr_driver_t, kModels.size()> makeDrivers() {
  std::array<pappl_pr_driver_t, kModels.size()> drivers{};
  for (std::size_t i = 0; i < kModels.size(); ++i)
    drivers[i] = {kModels[i].driver, kModels[i].description, kModels[i].deviceId, nullptr};
  return drivers;
}

const Model* modelNamed(const char* driver) {
  if (!driver) return nullptr;
  for (const Model& m : kModels) {
    if (std::strcmp(m.driver, driver) == 0) return &m;
  }
  return nullptr;
}

// The vendor attributes' values, as their -supported attributes list them.
constexpr std::array<const char*, 4> kFormats{"two-pica", "two-condensed", "three-elite",
                                              "four-condensed"};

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
  const int fd = ::open(papplJobGetFilename(job), O_RDONLY | O_CLOEXEC);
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
  ippAddStrings(attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "gridweaver-format-supported",
                static_cast<int>(kFormats.size()), nullptr, kFormats.data());
  ippAddString(attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "gridweaver-format-default", nullptr,
               kFormats[0]);
  for (const char* name :
       {kJustifyAttribute, kPageNumbersAttribute, kTitleAttribute, kWrapAttribute}) {
    const std::string base(name);
    ippAddBoolean(attrs, IPP_TAG_PRINTER, (base + "-supported").c_str(), 1);
    const bool on = base == kJustifyAttribute || base == kPageNumbersAttribute;
    ippAddBoolean(attrs, IPP_TAG_PRINTER, (base + "-default").c_str(), on ? 1 : 0);
  }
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

}  // namespace

std::span<pappl_pr_driver_t> printerDrivers() {
  static std::array<pappl_pr_driver_t, kModels.size()> drivers = makeDrivers();
  return drivers;
}

std::string driverFamily(const char* driverName) {
  const Model* m = modelNamed(driverName);
  return m ? m->family : "";
}

bool setUpDriver(pappl_system_t*, const char* driverName, const char*, const char*,
                 pappl_pr_driver_data_t* data, ipp_t** attrs, void*) {
  const Model* model = modelNamed(driverName);
  if (!model) return false;

  data->identify_cb = identify;
  data->identify_default = PAPPL_IDENTIFY_ACTIONS_SOUND;
  data->identify_supported = PAPPL_IDENTIFY_ACTIONS_SOUND;
  data->status_cb = status;
  data->printfile_cb = printRawDocument;
  data->rstartjob_cb = startRasterJob;
  data->rstartpage_cb = startRasterPage;
  data->rwriteline_cb = writeRasterLine;
  data->rendpage_cb = endRasterPage;
  data->rendjob_cb = endRasterJob;

  std::strncpy(data->make_and_model, model->description, sizeof data->make_and_model - 1);
  data->format = kRawFormat;
  data->ppm = 1;
  data->kind = PAPPL_KIND_DOCUMENT;
  data->has_supplies = true;
  data->orient_default = IPP_ORIENT_PORTRAIT;
  data->color_supported = PAPPL_COLOR_MODE_AUTO | PAPPL_COLOR_MODE_MONOCHROME;
  data->color_default = PAPPL_COLOR_MODE_MONOCHROME;
  data->content_default = PAPPL_CONTENT_AUTO;
  data->quality_default = IPP_QUALITY_DRAFT;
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
  for (const char* name : {kFormatAttribute, kJustifyAttribute, kPageNumbersAttribute,
                           kFirstPageAttribute, kTitleAttribute, kWrapAttribute})
    data->vendor[data->num_vendor++] = name;

  *attrs = ippNew();
  addVendorAttributes(*attrs);
  return true;
}

const char* driverForDevice(const char*, const char*, const char* deviceId, void*) {
  if (!deviceId) return nullptr;
  const std::string_view id(deviceId);
  for (const Model& m : kModels) {
    // The model's MDL field, wherever the printer puts it in its ID.
    std::string_view want(m.deviceId);
    const std::size_t mdl = want.find("MDL:");
    want = want.substr(mdl, want.find(';', mdl) - mdl + 1);
    if (id.find(want) != std::string_view::npos) return m.driver;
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
  t.family = driverFamily(papplPrinterGetDriverName(printer));
  std::unique_ptr<ipp_t, void (*)(ipp_t*)> defaults(papplPrinterGetDriverAttributes(printer),
                                                    ippDelete);
  if (ipp_attribute_t* a = chosen(job, defaults.get(), kFormatAttribute)) {
    const char* keyword = ippGetString(a, 0, nullptr);
    for (const char* f : kFormats) {
      if (keyword && std::strcmp(keyword, f) == 0) t.format = f;
    }
  }
  readBoolean(chosen(job, defaults.get(), kJustifyAttribute), t.justify);
  readBoolean(chosen(job, defaults.get(), kPageNumbersAttribute), t.pageNumbers);
  readBoolean(chosen(job, defaults.get(), kTitleAttribute), t.title);
  readBoolean(chosen(job, defaults.get(), kWrapAttribute), t.wrap);
  if (ipp_attribute_t* a = chosen(job, defaults.get(), kFirstPageAttribute)) {
    const int n = ippGetInteger(a, 0);
    if (n >= 1 && n <= 99) t.firstPage = n;
  }
  if (ipp_attribute_t* a = papplJobGetAttribute(job, "print-quality")) {
    t.quality = static_cast<ipp_quality_t>(ippGetInteger(a, 0));
  } else {
    pappl_pr_driver_data_t data;
    papplPrinterGetDriverData(printer, &data);
    t.quality = data.quality_default;
  }
  if (const char* name = papplJobGetName(job)) t.jobName = name;
  if (ipp_attribute_t* a = papplJobGetAttribute(job, "document-name"))
    t.documentName = ippGetString(a, 0, nullptr) ? ippGetString(a, 0, nullptr) : "";
  if (t.documentName.empty()) t.documentName = t.jobName;
  if (t.documentName.empty()) t.documentName = "job " + std::to_string(papplJobGetID(job));
  return t;
}

}  // namespace gw
