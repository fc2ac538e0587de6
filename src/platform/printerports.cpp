/*
 * Chooses the port for a destination: network ones go to makeNetworkPort, any other text gets a
 * MemoryPrinterPort without the options.
 */
#include "platform/printerports.hpp"

#include "platform/netports.hpp"

namespace gw {

std::unique_ptr<PrinterPort> makePrinterPort(const std::string& destination,
                                             const PortOptions& options) {
  if (isNetworkDestination(destination)) return makeNetworkPort(destination, options);
  return std::make_unique<MemoryPrinterPort>();
}

}  // namespace gw
