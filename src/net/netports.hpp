#pragma once
// Spooler and network destinations: cups:QUEUE, ipp://HOST[:PORT]/printers/QUEUE
// and socket://HOST[:PORT].
#include <memory>
#include <string>

#include "ports/netentries.hpp"
#include "ports/printerport.hpp"
#include "ports/printerports.hpp"

namespace gw {

// The port for a destination that isNetworkDestination (printerports.hpp)
// names. Lives in the spooler module.
std::unique_ptr<PrinterPort> makeNetworkPort(const std::string& destination,
                                             const PortOptions& options);

// The module's own entry table: makeNetworkPort and listPrinters.
const NetEntries& networkEntries();

}  // namespace gw
