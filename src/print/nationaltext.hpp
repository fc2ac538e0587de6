#pragma once
// Text read for the printers' national character sets, as the printer
// stream sends it: which pages use the sets, and each printer's sets in the
// stream's form.
#include "core/settingstables.hpp"
#include "devices/printerstream.hpp"

namespace gw {

struct Program;

// The printer's sets for the stream: a line byte that stands for a letter
// of a set (core/nationalsets.hpp) goes out at its code in a set that holds
// it, and an ASCII sign that some set replaces goes out in a set that
// keeps it.
const NationalSwitching& nationalSwitching(PrinterModel printer);

// Whether the job prints its titles through the sets (--charset national).
bool titlesUseNationalSets(const Program& p);
// Whether the page's lines were read for the sets: the file is read through
// the conditioning, for --charset national. A DOS file's bytes go as they
// are.
bool rowsUseNationalSets(const Program& p);

}  // namespace gw
