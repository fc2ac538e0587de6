#include "platform/netports.hpp"

namespace gw {

bool isNetworkDestination(const std::string&) { return false; }

std::unique_ptr<PrinterPort> makeNetworkPort(const std::string&, const PortOptions&) {
  return nullptr;
}

}  // namespace gw
