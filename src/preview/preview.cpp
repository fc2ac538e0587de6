#include "preview/preview.hpp"

#include <algorithm>
#include <cctype>

#include "preview/printhead.hpp"
#include "preview/sheetdrawer.hpp"
#include "print/escpcommands.hpp"

namespace gw {

namespace {

bool endsWith(const std::string& s, std::string_view tail) {
  if (s.size() < tail.size()) return false;
  return std::equal(tail.begin(), tail.end(), s.end() - static_cast<std::ptrdiff_t>(tail.size()),
                    [](char a, char b) {
                      return std::tolower(static_cast<unsigned char>(a)) ==
                             std::tolower(static_cast<unsigned char>(b));
                    });
}

}  // namespace

PreviewResult renderPreview(std::string_view stream, const PreviewSettings& settings) {
  PreviewResult r;
  const auto family = printerFamilyNamed(settings.printer);
  if (!family) {
    r.error = "unknown printer '" + settings.printer + "' (epson, gemini or panasonic)";
    return r;
  }
  PaperSize paper;
  if (!paperNamed(settings.paper, paper)) {
    r.error = "unknown paper '" + settings.paper + "' (letter or a4)";
    return r;
  }
  if (settings.dpi < 10 || settings.dpi > 1200) {
    r.error = "resolution " + std::to_string(settings.dpi) + " dpi is outside 10 to 1200";
    return r;
  }
  SheetDrawerSettings draw;
  draw.output = settings.output;
  draw.paper = paper;
  draw.dpi = settings.dpi;
  if (endsWith(settings.output, ".pdf")) {
    draw.format = SheetFormat::pdf;
  } else if (endsWith(settings.output, ".png")) {
    draw.format = SheetFormat::png;
  } else {
    r.error = "output '" + settings.output + "' must end in .pdf or .png";
    return r;
  }

  bool written = false;
  {
    SheetDrawer drawer(draw);
    PrintHead head(*family, paper, drawer);
    head.run(stream);
    written = drawer.finish();
    r.pages = head.sheets();
    r.unknownCommands = head.unknownCommands();
    r.unknownNames = head.unknownNames();
    r.truncated = head.truncated();
    r.files = drawer.files();
    if (!written) r.error = drawer.error();
  }
  r.ok = written;
  return r;
}

}  // namespace gw
