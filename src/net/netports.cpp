/*
 * Turns destination text into a port object, raw TCP or CUPS according to the parsed kind, and
 * publishes that factory beside the queue listing in one entry table.
 */
#include "net/netports.hpp"

#include "net/net_cups.hpp"
#include "net/net_destination.hpp"
#include "net/net_socket.hpp"
#include "net/printerslist.hpp"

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
  // Both cupsQueue and ipp end here; dest is moved from, so don't read it afterwards.
  return std::make_unique<CupsPrinterPort>(destination, std::move(*dest), options.timeoutSeconds);
}

const NetEntries& networkEntries() {
  static const NetEntries entries{
      [](const std::string& destination, const PortOptions& options) -> PrinterPort* {
        // release() gives up ownership: whoever calls this entry must delete the port.
        return makeNetworkPort(destination, options).release();
      },
      &listPrinters,
      {}};
  return entries;
}

}  // namespace gw
