#pragma once
// Sheets drawn with cairo: a PDF document of a page a sheet, or a PNG file a
// sheet. A sheet is drawn while the print head fills it and handed to its
// file when it leaves the printer; nothing of it is kept after that.
//
// Files are written beside their final name and renamed into place once
// complete, so a failed run never leaves a half-written file under the name
// the person asked for; PNG sheets are all renamed at the end, when the
// width of their numbers is known, and a failed run leaves none of them.
#include <memory>
#include <string>
#include <vector>

#include "preview/printhead.hpp"

namespace gw {

enum class SheetFormat { pdf, png };

// How a character is drawn: as the dots the print head puts on paper, or as
// a clean outline glyph of its cell.
enum class SheetLook { dots, outline };

struct SheetDrawerSettings {
  SheetFormat format = SheetFormat::pdf;
  std::string output;  // OUT.pdf, "-" (a PDF on standard output), or OUT.png for
                       // OUT-1.png, OUT-2.png, ... (OUT-01.png ... for ten or more)
  PaperSize paper;
  int dpi = 100;  // PNG only
  SheetLook look = SheetLook::dots;
};

class SheetDrawer final : public SheetSink {
 public:
  explicit SheetDrawer(SheetDrawerSettings settings);
  ~SheetDrawer() override;
  SheetDrawer(const SheetDrawer&) = delete;
  SheetDrawer& operator=(const SheetDrawer&) = delete;

  void glyph(const PlacedGlyph& glyph) override;
  void dots(const DotColumn& column) override;
  void sheetEnd() override;

  // Completes the output. False when anything failed; error() says what.
  bool finish();
  const std::string& error() const { return error_; }
  // The system's error number behind a failed write of the PDF, or 0.
  int errorNumber() const { return errorNumber_; }
  // The files written, in order.
  const std::vector<std::string>& files() const { return files_; }

  // "OUT.png" and sheet 2 of 13 give "OUT-02.png": the number has as many
  // digits as the last sheet's, so the names sort in the sheets' order.
  static std::string pngName(const std::string& output, int sheet, int sheets);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::string error_;
  int errorNumber_ = 0;
  std::vector<std::string> files_;
};

}  // namespace gw
