#pragma once
// One page from the line buffer: heading, rows of newspaper columns, the
// page-number line, FF ESC "@"; a key between two lines abandons the job.
#include "core/outcomes.hpp"

namespace gw {
struct Program;
PageOutcome printPage(Program& p);
// A key while printing: FF ESC "@" after the last line sent, the menu again.
void abortPrinting(Program& p);

}  // namespace gw
