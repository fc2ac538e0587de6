#pragma once
// gridweaver print: a print job from the command line, for scripts.
#include <optional>
#include <string>

namespace CLI {
class App;
}

namespace gw {

struct PrintOptions {
  std::string file;
  std::string printer = "epson";
  int columns = 2;
  bool condensed = false;
  bool noJustify = false;
  std::optional<std::string> title;
  std::optional<std::string> title2;
  bool bold = false;
  bool noPageNumbers = false;
  int startPage = 1;
  std::string output = "-";
  bool quiet = false;
  int printerTimeout = 30;
  std::string preview;  // OUT.pdf or OUT.png: draw the job as well
};

CLI::App* addPrintCommand(CLI::App& app, PrintOptions& options);
int runPrintCommand(const PrintOptions& options);

}  // namespace gw
