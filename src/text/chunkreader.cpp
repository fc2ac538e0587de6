/*
 * Draws nothing and answers every chunk request with readFailed, leaving Program untouched.
 */
#include "text/chunkreader.hpp"

#include "shell/program.hpp"

namespace gw {

void drawReadingScreen(Program&) {}
ChunkOutcome fillChunk(Program&, bool) { return ChunkOutcome::readFailed; }

}  // namespace gw
