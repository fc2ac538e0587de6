#include "app/interactive.hpp"

#include <CLI/CLI.hpp>

namespace gw {

void addInteractiveOptions(CLI::App& app, InteractiveOptions& o) {
  app.add_option("-o,--output", o.output,
                 "Where the printer byte stream goes: a file (appended to), a printer device, "
                 "|COMMAND, or a spooler or network printer")
      ->capture_default_str();
  app.add_flag("-q,--quiet", o.quiet, "No tones");
  app.add_option("--printer-timeout", o.printerTimeout,
                 "Seconds a printer may take to accept bytes")
      ->capture_default_str()
      ->check(CLI::Range(1, 3600));
}

int runInteractive(const InteractiveOptions&) { return 0; }

}  // namespace gw
