#pragma once
// How the steps of a job end, passed from one to the next: values, never
// error codes or exceptions.
namespace gw {

// One fill of the line buffer.
enum class ChunkOutcome { chunkFull, inputEnded, aborted, lineTooLong, readFailed };
// One page sent.
enum class PageOutcome { nextChunk, jobEnded, printerFailed };
// A whole job (or one file of it).
enum class JobEnd { completed, aborted, lineTooLong, readFailed, printerFailed };

}  // namespace gw
