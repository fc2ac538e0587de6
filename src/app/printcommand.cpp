#include "app/printcommand.hpp"

#include <CLI/CLI.hpp>

namespace gw {

CLI::App* addPrintCommand(CLI::App& app, PrintOptions& o) {
  CLI::App* cmd = app.add_subcommand("print", "Print a text file from the command line");
  cmd->add_option("FILE", o.file, "The text file (- reads standard input)")->required();
  return cmd;
}

int runPrintCommand(const PrintOptions&) { return 0; }

}  // namespace gw
