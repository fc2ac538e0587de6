#pragma once
// gridweaver preview: a printer byte stream drawn as pages.
#include <string>

namespace CLI {
class App;
}

namespace gw {

struct PreviewOptions {
  std::string input;
  std::string printer;  // empty: guessed from the stream's pitch commands
  std::string output;   // OUT.pdf, OUT.png, or "-" for a PDF on standard output
  std::string paper = "letter";
  int dpi = 100;
  std::string look = "dots";  // dots | outline
  // An input that is not a regular file (a pipe, a FIFO, a device) is
  // stopped after this many MiB: /dev/zero would otherwise run for ever.
  int maxInputMiB = 1024;
};

CLI::App* addPreviewCommand(CLI::App& app, PreviewOptions& options);
// 0 drawn (or nothing to draw); 1 the stream or the output failed; 2 wrong
// use; 141 standard output was closed by its reader.
int runPreviewCommand(const PreviewOptions& options);

}  // namespace gw
