/*
 * Holds the program's one ICU entry table, made on first use.
 */
#include "text/icuentries.hpp"

namespace gw {

EntryTable<IcuEntries>& icuEntryTable() {
  static EntryTable<IcuEntries> table("this program was built without its ICU module");
  return table;
}

}  // namespace gw
