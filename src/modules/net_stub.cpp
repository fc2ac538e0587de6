// The program's side of the spooler module: the network ports and the queue
// listing, forwarded to gridweaver-net.so.
#include <iostream>

#include "app/printerscommand.hpp"
#include "modules/entries.hpp"
#include "modules/loader.hpp"
#include "net/netports.hpp"
#include "platform/messages.hpp"

namespace gw {

std::unique_ptr<PrinterPort> makeNetworkPort(const std::string& destination,
                                             const PortOptions& options) {
  std::string error;
  auto* make = reinterpret_cast<NetMakePortEntry*>(moduleEntry(kNetModule, kNetMakePort, error));
  if (!make) return makeUnusablePort(destination, error);
  return std::unique_ptr<PrinterPort>(make(destination, options));
}

int listPrinters(const PrintersOptions& options, std::ostream& out, std::ostream& err) {
  std::string error;
  auto* list =
      reinterpret_cast<NetListPrintersEntry*>(moduleEntry(kNetModule, kNetListPrinters, error));
  if (!list) {
    err << "gridweaver: " << safeText(error) << "\n";
    return 1;
  }
  return list(options, out, err);
}

}  // namespace gw
