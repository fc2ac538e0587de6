// gridweaver-net.so: the spooler and network ports and the queue listing.
#include <type_traits>

#include "app/printerscommand.hpp"
#include "modules/entries.hpp"
#include "net/netports.hpp"

extern "C" {

gw::PrinterPort* gw_net_make_port(const std::string& destination, const gw::PortOptions& options) {
  return gw::makeNetworkPort(destination, options).release();
}

int gw_net_list_printers(const gw::PrintersOptions& options, std::ostream& out, std::ostream& err) {
  return gw::listPrinters(options, out, err);
}
}

// The entries' types, checked against the table both sides share.
static_assert(std::is_same_v<decltype(gw_net_make_port), gw::NetMakePortEntry>);
static_assert(std::is_same_v<decltype(gw_net_list_printers), gw::NetListPrintersEntry>);
