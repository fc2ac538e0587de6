#pragma once
// The interactive program in a terminal.
#include <string>

#include "text/conditioning.hpp"

namespace CLI {
class App;
}

namespace gw {

struct InteractiveOptions {
  std::string output = "LPT1.prn";
  bool quiet = false;
  int printerTimeout = 30;         // seconds
  TextOptions text;                // how the files typed at the prompt are read
  bool wrap = false;               // fill paragraphs into the column's lines
  std::string language = "en-us";  // hyphenation patterns for --wrap
};

void addInteractiveOptions(CLI::App& app, InteractiveOptions& options);
int runInteractive(const InteractiveOptions& options);

}  // namespace gw
