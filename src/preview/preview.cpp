#include "preview/preview.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <optional>

#include "devices/messages.hpp"
#include "preview/previewentries.hpp"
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

// A piece of the stream: what one read asks for.
constexpr std::size_t kPiece = 64 * 1024;
// How much of a stream's head may be read to find its family.
constexpr std::size_t kGuessHead = 64 * 1024;

}  // namespace

PreviewResult renderPreview(ByteSource& source, const PreviewSettings& settings) {
  PreviewResult r;
  std::optional<PrinterFamily> family;
  if (!settings.printer.empty()) {
    family = printerFamilyNamed(settings.printer);
    if (!family) {
      r.error = "unknown printer " + shownName(settings.printer) + " (epson, gemini or panasonic)";
      return r;
    }
  }
  PaperSize paper;
  if (!paperNamed(settings.paper, paper)) {
    r.error = "unknown paper " + shownName(settings.paper) + " (letter or a4)";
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
  if (settings.output == "-" || endsWith(settings.output, ".pdf")) {
    draw.format = SheetFormat::pdf;
  } else if (endsWith(settings.output, ".png")) {
    draw.format = SheetFormat::png;
  } else {
    r.error = shownName(settings.output) + ": the output must end in .pdf or .png";
    return r;
  }

  std::string piece(kPiece, '\0');
  bool ended = false;
  bool failed = false;
  // Reads the next piece into `piece`; false at the end or on a failure.
  auto next = [&](std::string& into) {
    if (ended || failed) return false;
    for (;;) {
      const std::ptrdiff_t n = source.read(into.data(), into.size());
      if (n > 0) {
        into.resize(static_cast<std::size_t>(n));
        return true;
      }
      if (n < 0) {
        failed = true;
        r.error = source.error();
      } else {
        ended = true;
      }
      return false;
    }
  };

  // Without a family named, the stream's first pitch commands choose it;
  // they come in the first page heading, so only a short head is read first.
  std::string head;
  if (!family) {
    std::size_t scanned = 0;
    while (head.size() < kGuessHead) {
      std::string more(kPiece, '\0');
      if (!next(more)) break;
      head += more;
      if ((family = findPitchFamily(head, scanned))) break;
    }
    if (failed) return r;
    r.familyGuessed = family.has_value();
    if (!family) family = PrinterFamily::epson;
  }
  r.family = std::string(printerFamilyName(*family));

  bool written = false;
  {
    SheetDrawer drawer(draw);
    PrintHead printHead(*family, paper, drawer);
    printHead.feed(head);
    head = std::string();
    for (;;) {
      piece.resize(kPiece);
      if (!next(piece)) break;
      printHead.feed(piece);
    }
    if (failed) return r;  // the drawer leaves nothing half-written behind
    printHead.finish();
    written = drawer.finish();
    r.pages = printHead.sheets();
    r.unknownCommands = printHead.unknownCommands();
    r.unknownNames = printHead.unknownNames();
    r.truncated = printHead.truncated();
    for (PrinterFamily other : printHead.otherFamilies())
      r.otherFamilyCommands.push_back(std::string(printerFamilyName(other)) +
                                      (other == PrinterFamily::gemini ? " ESC B n" : " ESC P n"));
    r.files = drawer.files();
    if (!written) {
      r.error = drawer.error();
      r.outputClosed = settings.output == "-" && drawer.errorNumber() == EPIPE;
    }
  }
  r.ok = written;
  return r;
}

const PreviewEntries& previewModuleEntries() {
  static const PreviewEntries entries{
      [](ByteSource& source, const PreviewSettings& settings, PreviewResult& result) {
        result = renderPreview(source, settings);
      },
      {}};
  return entries;
}

}  // namespace gw
