#pragma once
// What every port that writes to a file descriptor shares: the system calls
// behind a seam that tests can fail, the mapping of errno values onto the
// three printer failures, and a write loop that takes EINTR, short writes and
// a printer that is slow to accept bytes.
#include <poll.h>
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "ports/printerport.hpp"

namespace gw {

// The system calls a port makes while writing. Tests put functions here that
// fail with EINTR, ENOSPC, EIO or accept only part of a block.
struct FdIo {
  ssize_t (*write)(int fd, const void* data, std::size_t count);
  int (*poll)(struct pollfd* fds, nfds_t count, int timeoutMs);
  // The clock the time-out is measured on; the steady clock when empty.
  std::chrono::steady_clock::time_point (*now)() = nullptr;
  // The bytes written but not yet taken by the reader (a pipe's or FIFO's
  // content, a connection's unsent queue), -1 when the descriptor does not
  // tell; empty: never told.
  int (*queued)(int fd) = nullptr;
  static FdIo system();
};

// ENOSPC and EDQUOT (the paper has run out) are printerOutOfPaper, ETIMEDOUT
// printerTimeout, everything else printerIoError.
PrinterFailure failureFromErrno(int err);
// A failed status with the system's words for `err`.
PortStatus errnoStatus(int err, std::size_t accepted = 0);

// The status of a write or wait given up because the program is ending and
// the printer would not take the bytes within the grace (ECANCELED).
PortStatus givenUp(std::size_t accepted = 0);

// What waits in `fd` for its reader: FIONREAD on a pipe or FIFO, the unsent
// queue of a socket; -1 for anything else.
int queuedBytes(int fd);

// Writes all of `bytes` to `fd`. `accepted` counts exactly the bytes the
// descriptor took, also when the write stops short. With a time-out the
// descriptor may be non-blocking: when it will not take more, the loop
// waits (through `waiter` when there is one, else in io.poll) and gives up
// with printerTimeout once the printer has taken no byte for that long. The
// printer takes bytes while its pipe or queue drains too, though a pipe
// only takes a write again once a whole page of it is free: a FIFO read at
// 160 characters a second takes 25 s over a page of 4 KiB, and is not
// timed out meanwhile. Every byte taken is told to the waiter
// (printerTookBytes), so that a key's stop waits for a printer that keeps
// taking them. Without
// one a full non-blocking descriptor waits without limit. A waiter that gives
// the wait up throws; the bytes written before stay written. A descriptor can
// take bytes before poll() calls it ready (a socket only reports room once a
// third of its buffer is free), so a long wait is cut into retries: room that
// appears is used, and counted, within a tenth of the time-out (at most a
// quarter second) of appearing. Counting it only at the end of the whole wait
// would start the time-out afresh there and nearly double it.
PortStatus writeAll(const FdIo& io, int fd, std::string_view bytes,
                    std::optional<std::chrono::milliseconds> timeout, IoWaiter* waiter = nullptr);

// Writes `bytes` (whole pages) to a regular file as one piece: under an
// exclusive lock on the file, so that another job appending to it that locks
// it too cannot put its bytes between the piece's parts, nor be cut by the
// truncation below. A write that fails part way (a full disk) is taken back:
// the file is truncated to where the piece began when the piece's bytes are
// the file's end, so the file holds whole pages only; `accepted` is then 0.
PortStatus writeWhole(const FdIo& io, int fd, std::string_view bytes);

// Keeps SIGPIPE blocked in this thread while a port that writes to a pipe
// or FIFO is in use, so a write whose reader is gone fails with EPIPE instead
// of ending the program. Blocking once per job, not once per write, keeps
// system calls off the write path. After an EPIPE, absorb() takes back the
// SIGPIPE that write raised, so none is left to arrive when the mask is
// restored; a SIGPIPE that was pending before hold() is left alone.
class SigpipeBlock {
 public:
  SigpipeBlock() = default;
  ~SigpipeBlock() { release(); }
  SigpipeBlock(const SigpipeBlock&) = delete;
  SigpipeBlock& operator=(const SigpipeBlock&) = delete;

  void hold();
  void absorb();
  void release();

 private:
  bool holding_ = false;
  bool wasPending_ = false;
  bool wasBlocked_ = false;
};

// Opens `path` for the port, taking EINTR; -1 with errno set on failure.
int openForPort(const std::string& path, int flags);

}  // namespace gw
