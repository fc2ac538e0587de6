#pragma once
// Drawing a printer byte stream as the printer would put it on paper.
#include <string>
#include <string_view>

namespace gw {

struct PreviewSettings {
  std::string printer = "epson";  // epson | gemini | panasonic: whose commands to obey
  std::string output;             // OUT.pdf, or OUT.png for OUT-1.png, OUT-2.png, ...
  std::string paper = "letter";   // letter | a4
  int dpi = 100;                  // PNG resolution
};

struct PreviewResult {
  bool ok = false;
  int pages = 0;
  long unknownCommands = 0;
  std::string error;  // what went wrong, naming the file and the reason
};

PreviewResult renderPreview(std::string_view stream, const PreviewSettings& settings);

}  // namespace gw
