#pragma once
// The printer as the paper sees it: a print head that moves along the line in
// the pitch in force and paper that moves up in the line spacing in force,
// driven by a byte stream decoded with the printer command table. What it
// puts on paper goes to a SheetSink, a sheet at a time, so that nothing of a
// drawn sheet has to be kept once the sheet has left the printer.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/settingstables.hpp"
#include "print/escpcommands.hpp"

namespace gw {

// Vertical positions are whole 1/216 inch, the finest paper step of these
// printers: every line spacing they offer is a whole number of them.
inline constexpr int kVerticalUnitsPerInch = 216;

struct GlyphStyle {
  double cellWidth = 0.1;  // inches: the pitch, doubled for double width
  bool doubleWidth = false;
  bool emphasis = false;
  bool doubleStrike = false;
  bool italic = false;
  bool underline = false;
  bool operator==(const GlyphStyle&) const = default;
};

struct PlacedGlyph {
  double x = 0;            // inches from the left end of the print line
  int y = 0;               // 1/216 inch from the top of the sheet to the top of the line
  unsigned char code = 0;  // the byte printed
  // What the printer prints for it: code page 437 above 127, ASCII or the
  // national character set in force below.
  char32_t character = U' ';
  GlyphStyle style;
};

// The character code page 437 has at `code`.
char32_t cp437Character(unsigned char code);

// One column of a bit image: `pins` dots from the top of the line down, one
// every 1/72 inch, the highest bit of `bits` the top dot.
struct DotColumn {
  double x = 0;      // inches, as for PlacedGlyph
  int y = 0;         // 1/216 inch, as for PlacedGlyph
  double width = 0;  // inches, one dot
  unsigned bits = 0;
  int pins = 8;
};

class SheetSink {
 public:
  virtual ~SheetSink() = default;
  virtual void glyph(const PlacedGlyph& glyph) = 0;
  virtual void dots(const DotColumn& column) = 0;
  // The sheet has left the printer; whatever comes next is on a new sheet.
  virtual void sheetEnd() = 0;
};

struct PaperSize {
  double width = 8.5;    // inches
  double height = 11.0;  // inches; also the form length
};
// "letter" (8.5 x 11 in) or "a4" (210 x 297 mm); false for anything else.
bool paperNamed(std::string_view name, PaperSize& size);

// The length of the print line: 80 pica characters.
inline constexpr double kLineLength = 8.0;

// The printer whose own pitch command begins at the ESC at `pos`: a command
// of the command table that only that printer obeys, which sets a pitch it
// knows (the Gemini's ESC "B" n, n 1 to 3; the Panasonic's ESC "P" n, n 0
// or 1). Empty for anything else, and when the stream ends before the two
// bytes after the ESC. The other printers read those bytes differently (a
// list of vertical tabs; pica and a control code), which is why a stream
// drawn for the wrong printer goes wrong.
std::optional<PrinterModel> pitchCommandPrinter(std::string_view stream, std::size_t pos);

// The name the command table gives the printer's own pitch command, the one
// pitchCommandPrinter tells: "ESC B n".
std::string_view pitchCommandName(PrinterModel printer);

// The printer of the first pitch command in `head` from `pos` on, the stream
// read as the default printer reads it; empty when there is none. `pos` is
// left after the last complete step read, so a head that grows is read on
// from there.
std::optional<PrinterModel> findPitchPrinter(std::string_view head, std::size_t& pos);

class PrintHead {
 public:
  PrintHead(PrinterModel printer, const PaperSize& paper, SheetSink& sink);

  // The next piece of the stream. A command cut off at the end of a piece is
  // kept and completed by the next one, so the pieces may be cut anywhere:
  // any cut draws what the whole stream draws.
  void feed(std::string_view piece);
  // The stream is over: a command still incomplete is not obeyed, and a last
  // sheet with something on it is handed on; an empty one is not.
  void finish();
  // The whole stream: feed, then finish.
  void run(std::string_view stream);

  int sheets() const { return sheets_; }
  long unknownCommands() const { return unknown_; }
  // Up to a few names of the unknown commands, each once: "ESC x", "ESC <200>".
  const std::vector<std::string>& unknownNames() const { return unknownNames_; }
  // The stream ended inside a command, which was not obeyed.
  bool truncated() const { return truncated_; }
  // The printers other than this head's whose pitch commands it met, each
  // once, in the order met.
  const std::vector<PrinterModel>& otherPrinters() const { return otherPrinters_; }

 private:
  // Obeys the steps of `bytes` that are complete; returns how many bytes they
  // took. At the end of the stream (`last`) everything is taken.
  std::size_t consume(std::string_view bytes, bool last);
  void obey(const DecodedItem& item);
  void print(unsigned char code);
  void bitImage(const DecodedItem& item);
  void lineFeed(int units);
  void carriageReturn();
  void ejectSheet();
  void reset();
  void noteUnknown(unsigned char byte);
  double pitchWidth() const;  // inches a character, without double width
  double cellWidth() const;   // inches a character, with double width

  PrinterModel printer_;
  PaperSize paper_;
  int sheetUnits_;  // sheet height, 1/216 inch
  SheetSink& sink_;

  // The carriage.
  double x_ = 0;  // inches from the left end of the line
  int y_ = 0;     // 1/216 inch from the top of the sheet
  bool inked_ = false;

  // The print modes that ESC "@" puts back.
  bool elite_ = false;
  bool condensed_ = false;
  bool doubleWidth_ = false;
  bool lineDoubleWidth_ = false;
  bool emphasis_ = false;
  bool doubleStrike_ = false;
  bool italic_ = false;
  bool underline_ = false;
  int lineSpacing_ = 36;       // 1/216 inch: 1/6 inch
  int nationalSet_ = kUsaSet;  // Epson's number of the set in force
  double leftMargin_ = 0;
  double rightMargin_ = kLineLength;
  std::vector<int> tabs_;  // columns in the pitch in force

  int sheets_ = 0;
  long unknown_ = 0;
  std::vector<std::string> unknownNames_;
  bool truncated_ = false;
  std::vector<PrinterModel> otherPrinters_;
  std::string pending_;  // the start of a command cut off at the end of a piece
};

}  // namespace gw
