#pragma once
// The interactive program in a terminal.
#include <string>

namespace CLI {
class App;
}

namespace gw {

struct InteractiveOptions {
  std::string output = "LPT1.prn";
  bool quiet = false;
  int printerTimeout = 30;  // seconds
  bool window = false;      // in a window of its own instead of the terminal
  bool sound = false;       // tones through the sound device instead of the bell
};

void addInteractiveOptions(CLI::App& app, InteractiveOptions& options);
int runInteractive(const InteractiveOptions& options);

}  // namespace gw
