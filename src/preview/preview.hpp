#pragma once
// Drawing a printer byte stream as the printer would put it on paper.
#include <string>
#include <string_view>
#include <vector>

namespace gw {

struct PreviewSettings {
  std::string printer = "epson";  // epson | gemini | panasonic: whose commands to obey
  std::string output;             // OUT.pdf, or OUT.png for OUT-1.png, OUT-2.png, ...
  std::string paper = "letter";   // letter | a4
  int dpi = 100;                  // PNG resolution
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
};

// The settings are checked first (printer, paper, dpi from 10 to 1200, an
// output ending in .pdf or .png); a bad one is an error naming it. Pages are
// drawn one at a time.
PreviewResult renderPreview(std::string_view stream, const PreviewSettings& settings);

}  // namespace gw
