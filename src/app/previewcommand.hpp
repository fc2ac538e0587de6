#pragma once
// gridweaver preview: a printer byte stream drawn as pages.
#include <string>

namespace CLI {
class App;
}

namespace gw {

struct PreviewOptions {
  std::string input;
  std::string printer = "epson";
  std::string output;
  std::string paper = "letter";
  int dpi = 100;
};

CLI::App* addPreviewCommand(CLI::App& app, PreviewOptions& options);
int runPreviewCommand(const PreviewOptions& options);

}  // namespace gw
