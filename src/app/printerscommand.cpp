/*
 * Adds the "printers" subcommand to the command line; the run function returns 0.
 */
#include "app/printerscommand.hpp"

#include <CLI/CLI.hpp>

namespace gw {

CLI::App* addPrintersCommand(CLI::App& app) {
  return app.add_subcommand("printers", "List the print queues this machine can see");
}

int runPrintersCommand() { return 0; }

}  // namespace gw
