#pragma once
// The network module's entries (gridweaver-net.so: the spooler and network
// ports, the printer listing) as the program calls them: one table, the
// module's own once it is loaded, or a stub table without entries whose
// `missing` says why the module is not there.
#include <iosfwd>
#include <string>

#include "ports/entrytable.hpp"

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

// The program's one network table: provide() its source, get() the table.
EntryTable<NetEntries>& netEntryTable();
inline const NetEntries& netEntries() { return netEntryTable().get(); }

}  // namespace gw
