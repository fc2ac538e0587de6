// The tests link the modules' code itself: the tables the program would load
// are the modules' own from the start.
#include "net/netports.hpp"
#include "ports/netentries.hpp"
#include "preview/previewentries.hpp"
#include "text/icuentries.hpp"
#include "window/frontend.hpp"

namespace {

[[maybe_unused]] const bool kTablesProvided = [] {
  gw::icuEntryTable().provide(&gw::icuModuleEntries);
  gw::netEntryTable().provide(&gw::networkEntries);
  gw::previewEntryTable().provide(&gw::previewModuleEntries);
  gw::windowEntryTable().provide(&gw::windowModuleEntries);
  return true;
}();

}  // namespace
