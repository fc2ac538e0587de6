#pragma once
// gridweaver printers: the spooler queues this machine can see, with the raw
// ones (no driver: the printer bytes pass unchanged) marked.
#include <iosfwd>
#include <string>
#include <string_view>

namespace CLI {
class App;
}

namespace gw {

struct PrintersOptions {
  std::string server;  // HOST[:PORT] or a socket path; empty: the configured one
};

CLI::App* addPrintersCommand(CLI::App& app, PrintersOptions& options);
// 0 when the server answered (with or without queues), 1 when it could not
// be reached or refused the question.
int runPrintersCommand(const PrintersOptions& options);
int listPrinters(const PrintersOptions& options, std::ostream& out, std::ostream& err);

// A queue without a driver: its make and model is the spooler's "Local Raw
// Printer", or it has none at all.
bool isRawQueue(std::string_view makeAndModel);

}  // namespace gw
