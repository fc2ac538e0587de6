/*
 * Turns a destination string into a printer port: the text is parsed first, and the kind found
 * picks a socket port or a CUPS port. Text that fails to parse still yields a port, which keeps
 * the parser's error and reports it from open and write, so callers meet the mistake as a port
 * status, not a null pointer.
 */
#include "platform/netports.hpp"

#include "platform/net_cups.hpp"
#include "platform/net_destination.hpp"
#include "platform/net_socket.hpp"

namespace gw {

namespace {

// A destination whose text is wrong: every job fails at its first page with
// the reason, the way an unreachable printer does.
class BadDestinationPort final : public PrinterPort {
 public:
  BadDestinationPort(std::string name, std::string reason)
      : name_(std::move(name)), reason_(std::move(reason)) {}
  std::string_view name() const override { return name_; }
  PortStatus open() override { return {0, PrinterFailure::printerIoError, reason_}; }
  // Gives the same failure as open(), whether or not open() was called before.
  PortStatus write(std::string_view) override { return open(); }

 private:
  std::string name_;
  std::string reason_;
};

}  // namespace

bool isNetworkDestination(const std::string& destination) { return hasNetworkScheme(destination); }

std::unique_ptr<PrinterPort> makeNetworkPort(const std::string& destination,
                                             const PortOptions& options) {
  std::string error;
  std::optional<NetDestination> dest = parseNetDestination(destination, error);
  if (!dest) return std::make_unique<BadDestinationPort>(destination, error);
  if (dest->kind == NetDestination::Kind::socket) {
    return std::make_unique<SocketPrinterPort>(destination, dest->host, dest->port,
                                               options.timeoutSeconds);
  }
  // Every kind other than socket ends here.
  return std::make_unique<CupsPrinterPort>(destination, std::move(*dest), options.timeoutSeconds);
}

}  // namespace gw
