/*
 * Turns a printer byte stream into drawn sheets. startPreview() checks the settings and builds a
 * StreamingPreview, which passes the bytes it is fed to a PrintHead that draws into a SheetDrawer.
 * With no printer named, the bytes wait in held_ until a pitch command tells the family, 64 KiB
 * have gathered or the stream ends. renderPreview() drives such a session from a ByteSource, and
 * previewModuleEntries() offers both functions to the program. A session takes its feed() calls
 * first and then one finish().
 */
#include "preview/preview.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <optional>

#include "devices/messages.hpp"
#include "preview/dotfont.hpp"
#include "preview/previewentries.hpp"
#include "preview/printhead.hpp"
#include "preview/sheetdrawer.hpp"
#include "print/escpcommands.hpp"

namespace gw {

namespace {

// Case does not count, so OUT.PDF passes for .pdf. A string shorter than the tail is turned away
// first, since the iterator below would otherwise start before its beginning.
bool endsWith(const std::string& s, std::string_view tail) {
  if (s.size() < tail.size()) return false;
  return std::equal(tail.begin(), tail.end(), s.end() - static_cast<std::ptrdiff_t>(tail.size()),
                    [](char a, char b) {
                      // std::tolower is defined only for unsigned char values and EOF, and a plain
                      // char of a name outside ASCII may be negative.
                      return std::tolower(static_cast<unsigned char>(a)) ==
                             std::tolower(static_cast<unsigned char>(b));
                    });
}

// A piece of the stream: what one read asks for.
constexpr std::size_t kPiece = 64 * 1024;
// How much of a stream's head may be read to find its family.
constexpr std::size_t kGuessHead = 64 * 1024;

// The print head and the drawer, made once the family is known; until then
// the stream's head is held.
class StreamingPreview final : public PreviewSession {
 public:
  StreamingPreview(std::optional<PrinterModel> printer, PaperSize paper, SheetDrawerSettings draw)
      : printer_(printer), paper_(paper), draw_(std::move(draw)) {
    // With a printer named there is nothing to find out, so nothing is ever held.
    if (printer_) begin();
  }

  void feed(std::string_view bytes) override {
    if (head_) {
      head_->feed(bytes);
      return;
    }
    // Without a family named, the stream's first pitch commands choose it;
    // they come in the first page heading, so only a short head waits.
    held_.append(bytes);
    // scanned_ keeps the place where the last search stopped, so the longer head is searched on
    // from there and not from its start.
    if (const auto guess = findPitchPrinter(held_, scanned_)) {
      printer_ = *guess;
      guessed_ = true;
      begin();
    } else if (held_.size() >= kGuessHead) {
      // printer_ is still unset here, so begin() takes the default and the result does not call it
      // guessed. The size is compared after the append, so one first piece of 64 KiB without a
      // pitch command is enough.
      begin();
    }
  }

  PreviewResult finish() override {
    // A short stream can end with its family still open; its held bytes are drawn now.
    if (!head_) begin();
    PreviewResult r;
    r.family = std::string(rowOf(*printer_).word);
    r.printerName = std::string(rowOf(*printer_).makeAndModel);
    r.familyGuessed = guessed_;
    // The print head finishes before the drawer: it decodes the bytes still pending and ends the
    // last inked sheet, which the drawer needs before it completes the output. The counts below
    // are final only after this.
    head_->finish();
    const bool written = drawer_->finish();
    r.pages = head_->sheets();
    r.unknownCommands = head_->unknownCommands();
    r.unknownNames = head_->unknownNames();
    r.truncated = head_->truncated();
    for (PrinterModel other : head_->otherPrinters())
      r.otherFamilyCommands.push_back(
          {std::string(rowOf(other).makeAndModel), std::string(pitchCommandName(other))});
    r.files = drawer_->files();
    if (!written) {
      r.error = drawer_->error();
      // EPIPE says that the reading end of a pipe is closed; it is reported apart from other write
      // errors only for standard output.
      r.outputClosed = draw_.output == "-" && drawer_->errorNumber() == EPIPE;
    }
    r.ok = written;
    return r;
  }

 private:
  void begin() {
    if (!printer_) printer_ = kDefaultPrinterModel;
    drawer_ = std::make_unique<SheetDrawer>(draw_);
    head_ = std::make_unique<PrintHead>(*printer_, paper_, *drawer_);
    // The held bytes go first, so the print head sees the stream whole and in order.
    head_->feed(held_);
    held_ = std::string();
  }

  std::optional<PrinterModel> printer_;
  bool guessed_ = false;
  PaperSize paper_;
  SheetDrawerSettings draw_;
  std::string held_;  // the head read while the family is not known
  std::size_t scanned_ = 0;
  // Declared before head_ and so destroyed after it, because the print head draws into this
  // drawer.
  std::unique_ptr<SheetDrawer> drawer_;
  std::unique_ptr<PrintHead> head_;
};

}  // namespace

std::unique_ptr<PreviewSession> startPreview(const PreviewSettings& settings, std::string& error) {
  std::optional<PrinterModel> printer;
  if (!settings.printer.empty()) {
    printer = printerModelNamed(settings.printer);
    if (!printer) {
      std::string words;
      // Three words a, b and c are joined as "a, b or c".
      for (std::size_t i = 0; i < kPrinterModels.size(); ++i)
        words += std::string(i == 0                           ? ""
                             : i + 1 == kPrinterModels.size() ? " or "
                                                              : ", ") +
                 std::string(kPrinterModels[i].word);
      error = "unknown printer " + shownName(settings.printer) + " (" + words + ")";
      return nullptr;
    }
  }
  PaperSize paper;
  if (!paperNamed(settings.paper, paper)) {
    error = "unknown paper " + shownName(settings.paper) + " (letter or a4)";
    return nullptr;
  }
  if (settings.dpi < 10 || settings.dpi > 1200) {
    error = "resolution " + std::to_string(settings.dpi) + " dpi is outside 10 to 1200";
    return nullptr;
  }
  SheetDrawerSettings draw;
  if (settings.look == "dots") {
    draw.look = SheetLook::dots;
    // The console font is asked for only here, so the outline look works on a machine without it.
    if (!dotFontReady(error)) {
      error = "cannot draw the dots: " + error + " (--look outline draws without it)";
      return nullptr;
    }
  } else if (settings.look == "outline") {
    draw.look = SheetLook::outline;
  } else {
    error = "unknown look " + shownName(settings.look) + " (dots or outline)";
    return nullptr;
  }
  draw.output = settings.output;
  draw.paper = paper;
  draw.dpi = settings.dpi;
  if (settings.output == "-" || endsWith(settings.output, ".pdf")) {
    draw.format = SheetFormat::pdf;
  } else if (endsWith(settings.output, ".png")) {
    draw.format = SheetFormat::png;
  } else {
    error = shownName(settings.output) + ": the output must end in .pdf or .png";
    return nullptr;
  }
  return std::make_unique<StreamingPreview>(printer, paper, std::move(draw));
}

PreviewResult renderPreview(ByteSource& source, const PreviewSettings& settings) {
  PreviewResult r;
  std::unique_ptr<PreviewSession> session = startPreview(settings, r.error);
  if (!session) return r;
  // One buffer serves all the reads, so a session may keep no view into it after feed() returns;
  // held_ and the print head's pending bytes are copies.
  std::string piece(kPiece, '\0');
  for (;;) {
    const std::ptrdiff_t n = source.read(piece.data(), piece.size());
    if (n == 0) break;
    if (n < 0) {
      // The session is given up: nothing half-written is left behind.
      r.error = source.error();
      return r;
    }
    session->feed(std::string_view(piece.data(), static_cast<std::size_t>(n)));
  }
  return session->finish();
}

const PreviewEntries& previewModuleEntries() {
  static const PreviewEntries entries{
      [](ByteSource& source, const PreviewSettings& settings, PreviewResult& result) {
        // The table's entry hands its result back through a reference, so the returned value is
        // assigned to it here.
        result = renderPreview(source, settings);
      },
      &startPreview,
      {}};
  return entries;
}

}  // namespace gw
