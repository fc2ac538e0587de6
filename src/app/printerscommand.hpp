#pragma once
// gridweaver printers: the spooler queues this machine can see.
namespace CLI {
class App;
}

namespace gw {

CLI::App* addPrintersCommand(CLI::App& app);
int runPrintersCommand();

}  // namespace gw
