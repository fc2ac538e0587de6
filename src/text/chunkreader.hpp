#pragma once
// Filling the line buffer one page at a time: read, trim, justify, echo; at
// the end of the input the last chunk is closed with fill lines.
#include <string>
#include <string_view>

namespace gw {
struct Program;

enum class ChunkOutcome { chunkFull, inputEnded, aborted, lineTooLong, readFailed };

// The reading status lines, drawn once per job over the file prompt.
void drawReadingScreen(Program& p);
// Reads lines until the chunk is full, the input ends, a line is too long, a
// read fails or a key is pressed. The first call of a job begins with the key
// check; the calls after a printed page begin with the end-of-file test.
ChunkOutcome fillChunk(Program& p, bool startWithKeyCheck);
// Drops one trailing control character, then one trailing character above 127.
void trimLine(std::string& line);
void trimLine(std::string_view& line);
// Shows a line on rows 16 and 17 from column 3.
void echoLine(Program& p, const std::string& line);
// The end of the input: trailing blank lines dropped, the chunk filled with
// single blanks.
void finishInput(Program& p);
// A key while reading: the job is abandoned and the menu drawn again.
void abortReading(Program& p);

}  // namespace gw
