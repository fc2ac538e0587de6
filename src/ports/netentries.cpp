/*
 * Keeps the one table in a function-local static, built at first use.
 */
#include "ports/netentries.hpp"

namespace gw {

EntryTable<NetEntries>& netEntryTable() {
  static EntryTable<NetEntries> table("this program was built without its network module");
  return table;
}

}  // namespace gw
