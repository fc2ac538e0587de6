#pragma once
// The network module's entries (gridweaver-net.so: the spooler and network
// ports, the printer listing) as the program calls them: one table, the
// module's own once it is loaded, or a stub table without entries whose
// `missing` says why the module is not there.
#include <iosfwd>
#include <string>

namespace gw {

class PrinterPort;
struct PortOptions;
struct PrintersOptions;

struct NetEntries {
  // The port for a spooler or network destination; the caller's to delete.
  PrinterPort* (*makePort)(const std::string& destination, const PortOptions& options) = nullptr;
  // The queue listing of `gridweaver printers`: its exit status.
  int (*listPrinters)(const PrintersOptions& options, std::ostream& out,
                      std::ostream& err) = nullptr;
  // Empty when the entries are there; else why the module is missing.
  std::string missing;
};

// The table in use, asked of its source the first time. Without a source
// (a program built without the module loader) it is a stub table.
const NetEntries& netEntries();
// Where the table comes from: the module loader in the program, the linked
// module code in the tests. Set before the first netEntries().
void provideNetEntries(const NetEntries& (*source)());

}  // namespace gw
