#pragma once
// What a job's columns say, read back from its byte stream by the preview's
// print head: each sheet's glyphs taken column by column, each column top
// to bottom, each row left to right, as a reader reads the page. A page's
// number line, its last, is left out. (Without page numbers a page's last
// row may reach so far right that the printer stream ends the next page's
// first line in the middle of its heading's double-width command, which
// the head then prints: a job read back has its page numbers.)
#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "core/settingstables.hpp"
#include "preview/printhead.hpp"
#include "print/pageheading.hpp"

namespace gwtest {

class ColumnReader final : public gw::SheetSink {
 public:
  explicit ColumnReader(const gw::PageGeometry& g)
      : pitch_(gw::columnPitch(g)), firstColumn_(g.leftMargin - 1), columns_(g.columnCount) {}

  void glyph(const gw::PlacedGlyph& g) override { sheet_.push_back(g); }
  void dots(const gw::DotColumn&) override {}
  void sheetEnd() override {
    // The body's glyphs are the narrowest on the sheet: a title is double
    // width.
    double narrowest = 1e9;
    int numberLine = -1;
    for (const auto& g : sheet_) {
      narrowest = std::min(narrowest, g.style.cellWidth);
      numberLine = std::max(numberLine, g.y);
    }
    std::vector<std::tuple<int, int, long, unsigned char>> placed;  // column, row, place, code
    for (const auto& g : sheet_) {
      if (g.style.cellWidth > narrowest * 1.5 || g.y == numberLine) continue;
      const long at = std::lround(g.x / g.style.cellWidth);
      int column = 0;
      while (column + 1 < columns_ && at >= (column + 1) * pitch_ + firstColumn_) ++column;
      placed.emplace_back(column, g.y, at, g.code);
    }
    std::sort(placed.begin(), placed.end());
    for (std::size_t k = 0; k < placed.size(); ++k) {
      if (k > 0 && std::get<1>(placed[k]) != std::get<1>(placed[k - 1])) text += '\n';
      text += static_cast<char>(std::get<3>(placed[k]));
    }
    text += '\n';
    sheet_.clear();
    ++sheets;
  }

  std::string text;  // the columns' characters, a line end after each row
  int sheets = 0;

 private:
  int pitch_;
  int firstColumn_;
  int columns_;
  std::vector<gw::PlacedGlyph> sheet_;
};

// The printed columns of `stream` as text, in reading order.
inline std::string printedColumns(std::string_view stream, const gw::PageGeometry& g,
                                  gw::PrinterModel family = gw::PrinterModel::epsonRx80) {
  ColumnReader reader(g);
  gw::PrintHead head(family, gw::PaperSize{}, reader);
  head.run(stream);
  return reader.text;
}

// The ASCII letters and digits of `text`, in order: what a reader checks
// that nothing was lost of (a hyphen the filler adds, the blanks of the
// justification and a line's end are none of them).
inline std::string lettersAndDigits(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) out += c;
  }
  return out;
}

}  // namespace gwtest
