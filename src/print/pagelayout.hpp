#pragma once
// One page from the line buffer: heading, rows of newspaper columns, the
// page-number line, FF ESC "@"; a key between two lines abandons the job.
#include <cstdint>
#include <string_view>

#include "core/outcomes.hpp"

namespace gw {
struct Program;

// A page's rows laid out beforehand, as sendRows would send them after the
// heading: row i (from 0) starts at rowStarts[i], every row after the first
// with CR LF.
struct LaidOutRows {
  std::string_view bytes;
  const std::uint32_t* rowStarts = nullptr;
};

// With `laidOut`, the rows are those bytes instead of the line buffer's.
PageOutcome printPage(Program& p, const LaidOutRows* laidOut = nullptr);
// A key while printing: FF ESC "@" after the last line sent, the menu again.
void abortPrinting(Program& p);

}  // namespace gw
