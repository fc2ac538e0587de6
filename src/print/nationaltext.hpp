#pragma once
// A conditioned text's lines as the printer stream sends them when they
// need more than their bytes: letters of the printers' national character
// sets, and letters made bold or underlined by backspace overstrike. Which
// pages need it, each printer's sets in the stream's form, and a cell sent
// with its set switches and print modes.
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
// Whether the page's lines were read for the sets: decoded under the unix
// reading, for --charset national. A DOS file's bytes go as they are.
bool rowsUseNationalSets(const Program& p);

// Whether a line of the page (of a conditioned text) has overstruck
// letters; then, as for the national sets, its rows go cell by cell
// through sendMarkedCell.
bool rowsNeedMarkedCells(const Program& p);

// A row's cell: the tab move to `column`, then the line (as national text
// when `national`),
// its overstruck letters between the commands of their print mode: double
// strike (ESC "G" ... ESC "H") for bold, in a draft job (a bold job prints
// every letter double struck and emphasised already, and is left so);
// ESC "-" 1 ... ESC "-" 0 for underline. A blank ends the run, and no mode
// is left on past the cell.
SendResult sendMarkedCell(Program& p, int column, std::string_view line, const LineMarks& marks,
                          bool national);

}  // namespace gw
