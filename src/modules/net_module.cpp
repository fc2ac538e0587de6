// gridweaver-net.so: the spooler and network ports and the queue listing.
#include <type_traits>

#include "modules/entries.hpp"
#include "net/netports.hpp"

extern "C" const gw::NetEntries* gw_net_entries() { return &gw::networkEntries(); }

// The entry's type, checked against the table both sides share.
static_assert(std::is_same_v<decltype(gw_net_entries), gw::NetEntriesEntry>);
