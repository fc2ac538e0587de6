#pragma once
// Filling the line buffer one page at a time: read, trim, justify, and each
// line shown by the job's view; at the end of the input the last chunk is
// closed with fill lines.
#include <string>
#include <string_view>

#include "core/linebuffer.hpp"
#include "core/outcomes.hpp"
#include "devices/dosline.hpp"
#include "print/justify.hpp"

namespace gw {
struct Program;

// Reads lines until the chunk is full, the input ends, a line is too long, a
// read fails or a key is pressed. The first call of a job begins with the key
// check; the calls after a printed page begin with the end-of-file test.
ChunkOutcome fillChunk(Program& p, bool startWithKeyCheck);
// A line of a DOS file that fits its column, put in its slot as the job
// prints and shows it: trimmed, then justified. `raw` stays readable
// kJustifySlack bytes past its end.
[[gnu::always_inline]] inline void storeDosLine(LineSlot& slot, std::string_view raw, bool justify,
                                                int columnWidth) {
  trimLine(raw);
  slot.setSize(justifyInto(slot.room(), raw, justify, columnWidth));
}
// The end of the input: trailing blank lines dropped, the chunk filled with
// single blanks.
void finishInput(Program& p);
// A key while reading: the job is abandoned and the view goes back to the
// menu.
void abortReading(Program& p);

}  // namespace gw
