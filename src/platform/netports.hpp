#pragma once
// Spooler and network destinations: cups:QUEUE, ipp://HOST[:PORT]/printers/QUEUE
// and socket://HOST[:PORT].
#include <memory>
#include <string>

#include "platform/printerport.hpp"
#include "platform/printerports.hpp"

namespace gw {

// True when the destination names a spooler or network printer.
bool isNetworkDestination(const std::string& destination);
// The port for such a destination.
std::unique_ptr<PrinterPort> makeNetworkPort(const std::string& destination,
                                             const PortOptions& options);

}  // namespace gw
