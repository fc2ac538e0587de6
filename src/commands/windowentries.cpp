// The program's side of the window module; built into the program, not into
// the module.
#include "window/frontend.hpp"

namespace gw {

EntryTable<WindowEntries>& windowEntryTable() {
  static EntryTable<WindowEntries> table("this program was built without its window module");
  return table;
}

}  // namespace gw
