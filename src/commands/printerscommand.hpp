#pragma once
// gridweaver printers: the spooler queues this machine can see, with the raw
// ones (no driver: the printer bytes pass unchanged) marked.
#include "net/printerslist.hpp"

namespace CLI {
class App;
}

namespace gw {

CLI::App* addPrintersCommand(CLI::App& app, PrintersOptions& options);
// listPrinters through the network module, on standard output and error.
int runPrintersCommand(const PrintersOptions& options);

}  // namespace gw
