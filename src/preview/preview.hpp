#pragma once
// Drawing a printer byte stream as the printer would put it on paper.
#include <algorithm>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/settingstables.hpp"

namespace gw {

struct PreviewSettings {
  // A printer row's word (epson | gemini | panasonic): whose commands to
  // obey. Empty: the printer whose own pitch commands the stream holds, the
  // default printer when it holds none.
  std::string printer{rowOf(kDefaultPrinterModel).word};
  std::string output;            // OUT.pdf, "-" for a PDF on standard output, or
                                 // OUT.png for OUT-1.png, OUT-2.png, ... (the
                                 // numbers as wide as the last: OUT-01.png)
  std::string paper = "letter";  // letter | a4
  int dpi = 100;                 // PNG resolution
  // dots: each character as the print head's dots, from Debian's console
  // font; outline: a clean outline glyph stretched to its cell.
  std::string look = "dots";
};

// Where the stream comes from, a piece at a time: the preview never holds
// more of it than the piece it is drawing and the one printer command that
// may straddle two pieces.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Up to `size` bytes into `buffer`: how many, 0 at the end of the stream,
  // or -1 when the stream cannot be read further (error() says why; the
  // preview then writes nothing).
  virtual std::ptrdiff_t read(char* buffer, std::size_t size) = 0;
  // The message for a failed read, naming the stream.
  virtual std::string error() const = 0;
};

// A stream already in memory.
class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::string_view bytes) : bytes_(bytes) {}
  std::ptrdiff_t read(char* buffer, std::size_t size) override {
    const std::size_t n = std::min(size, bytes_.size());
    bytes_.copy(buffer, n);
    bytes_.remove_prefix(n);
    return static_cast<std::ptrdiff_t>(n);
  }
  std::string error() const override { return {}; }

 private:
  std::string_view bytes_;
};

// Another printer's pitch command met in the stream.
struct OtherPitchCommand {
  std::string printer;  // as messages name it: "GEMINI 10X"
  std::string command;  // as the command table names it: "ESC B n"
  bool operator==(const OtherPitchCommand&) const = default;
};

struct PreviewResult {
  bool ok = false;
  int pages = 0;  // 0 with ok: the stream puts nothing on paper; no file is written
  long unknownCommands = 0;
  std::string error;  // what went wrong, naming the file and the reason
  // The first few unknown commands, each once ("ESC x", "ESC <200>"), for a
  // message beside unknownCommands.
  std::vector<std::string> unknownNames;
  bool truncated = false;          // the stream ends inside a printer command
  std::vector<std::string> files;  // what was written, in order
  bool outputClosed = false;       // standard output's reader went away (| head)
  std::string family;              // the printer obeyed, its row's word: epson, gemini, panasonic
  std::string printerName;         // the same as messages name it: "GEMINI 10X"
  bool familyGuessed = false;      // chosen from the stream's pitch commands
  // Pitch commands of printers other than the one obeyed, each once, in
  // the order met.
  std::vector<OtherPitchCommand> otherFamilyCommands;
};

// A preview fed as the bytes are made: the print job hands each piece on as
// the printer accepts it, and every sheet is drawn and written as soon as it
// leaves the printer, so nothing of the job is held. Without a family named,
// the first pitch commands of the stream choose it; only the short head that
// holds them waits to be drawn.
class PreviewSession {
 public:
  virtual ~PreviewSession() = default;
  // The next bytes of the stream, cut anywhere.
  virtual void feed(std::string_view bytes) = 0;
  // The stream is over: the last sheet is handed on and the output
  // completed. A session given up without finish() leaves no file behind.
  virtual PreviewResult finish() = 0;
};

// Null with `error` set when a setting is wrong; the output is not opened
// until the first sheet is drawn.
std::unique_ptr<PreviewSession> startPreview(const PreviewSettings& settings, std::string& error);

// The settings are checked first (printer, paper, dpi from 10 to 1200, an
// output ending in .pdf or .png, or "-"); a bad one is an error naming it.
// The stream is read a piece at a time and every sheet is drawn and handed
// on as soon as it leaves the printer.
PreviewResult renderPreview(ByteSource& source, const PreviewSettings& settings);

inline PreviewResult renderPreview(std::string_view stream, const PreviewSettings& settings) {
  MemorySource source(stream);
  return renderPreview(source, settings);
}

}  // namespace gw
