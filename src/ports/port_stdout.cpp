#include "ports/port_stdout.hpp"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>

#include <algorithm>

namespace gw {

bool StdoutPort::regularFile() {
  if (!regular_) {
    struct stat st {};
    regular_ = ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode);
  }
  return *regular_;
}

bool StdoutPort::paced() {
  if (!paced_) {
    // A pipe or a socket that is not ours to make non-blocking: a write
    // into it can block for as long as its reader pleases, and a signal
    // that came before the write began would never cut it short.
    struct stat st {};
    const int flags = ::fcntl(fd_, F_GETFL);
    paced_ = ::fstat(fd_, &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) &&
             flags >= 0 && (flags & O_NONBLOCK) == 0;
  }
  return *paced_;
}

PortStatus StdoutPort::write(std::string_view bytes) {
  sigpipe_.hold();
  PortStatus status;
  if (regularFile()) {
    // Standard output redirected into a file: whole pages, as -o FILE.
    status = writeWhole(io_, fd_, bytes);
  } else if (!paced()) {
    status = writeAll(io_, fd_, bytes, std::nullopt, waiter());
  } else {
    // So each write is one the pipe has room for (PIPE_BUF bytes once poll
    // calls it writable) and the waits between go through the waiter, where
    // a stop is seen.
    while (status.accepted < bytes.size()) {
      if (waitOn(waiter(), fd_, POLLOUT, -1) == IoWaiter::Woken::givenUp) {
        status = givenUp(status.accepted);
        break;
      }
      const std::size_t n = std::min<std::size_t>(PIPE_BUF, bytes.size() - status.accepted);
      const PortStatus part =
          writeAll(io_, fd_, bytes.substr(status.accepted, n), std::nullopt, waiter());
      const std::size_t accepted = status.accepted + part.accepted;
      status = part;
      status.accepted = accepted;
      if (!part.ok()) break;
    }
  }
  if (!status.ok()) sigpipe_.absorb();
  return status;
}

}  // namespace gw
