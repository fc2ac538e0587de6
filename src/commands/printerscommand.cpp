/*
 * Offers the CUPS queue listing as a subcommand and runs it through the function table from
 * netEntries, whose listing entry may be empty.
 */
#include "commands/printerscommand.hpp"

#include <CLI/CLI.hpp>
#include <iostream>

#include "devices/messages.hpp"
#include "ports/netentries.hpp"

namespace gw {

CLI::App* addPrintersCommand(CLI::App& app, PrintersOptions& options) {
  CLI::App* cmd = app.add_subcommand(
      "printers",
      "List the print queues of the CUPS server; raw queues take this program's bytes as they "
      "are (--output cups:QUEUE)");
  // CLI11 writes the parsed value into options.server later, so options must outlive the parse.
  cmd->add_option("--server", options.server,
                  "The CUPS server as HOST[:PORT] (default: CUPS_SERVER or the local one)");
  return cmd;
}

int runPrintersCommand(const PrintersOptions& options) {
  const NetEntries& net = netEntries();
  if (!net.listPrinters) {
    std::cerr << "gridweaver: " << safeText(net.missing) << "\n";
    return 1;
  }
  return net.listPrinters(options, std::cout, std::cerr);
}

}  // namespace gw
