#include "net/netports.hpp"

#include "net/net_cups.hpp"
#include "net/net_destination.hpp"
#include "net/net_socket.hpp"

namespace gw {

std::unique_ptr<PrinterPort> makeNetworkPort(const std::string& destination,
                                             const PortOptions& options) {
  std::string error;
  std::optional<NetDestination> dest = parseNetDestination(destination, error);
  if (!dest) return makeUnusablePort(destination, error);
  if (dest->kind == NetDestination::Kind::socket) {
    return std::make_unique<SocketPrinterPort>(destination, dest->host, dest->port,
                                               options.timeoutSeconds);
  }
  return std::make_unique<CupsPrinterPort>(destination, std::move(*dest), options.timeoutSeconds);
}

}  // namespace gw
