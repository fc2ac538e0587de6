#pragma once
// One page from the line buffer: heading, rows of newspaper columns, the
// page-number line, FF ESC "@"; a key between two lines abandons the job.
#include <cstdint>
#include <string_view>

#include "core/outcomes.hpp"

namespace gw {
struct Program;

// A page's rows laid out beforehand by the row layout, from column 0 as
// after the heading: the bytes, and where the stream's own line ends stand
// in them.
struct LaidOutRows {
  std::string_view bytes;
  const std::uint32_t* lineEnds = nullptr;
  int lineEndCount = 0;
};

// With `laidOut`, the rows are those bytes instead of the line buffer's.
PageOutcome printPage(Program& p, const LaidOutRows* laidOut = nullptr);
// A key while printing: FF ESC "@" after the last line sent, the menu again.
void abortPrinting(Program& p);

}  // namespace gw
