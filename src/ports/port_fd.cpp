#include "ports/port_fd.hpp"

#include <fcntl.h>
#include <linux/sockios.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

namespace gw {

int queuedBytes(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return -1;
  int n = 0;
  if (S_ISFIFO(st.st_mode) && ::ioctl(fd, FIONREAD, &n) == 0) return n;
  if (S_ISSOCK(st.st_mode) && ::ioctl(fd, SIOCOUTQ, &n) == 0) return n;
  return -1;
}

FdIo FdIo::system() { return FdIo{&::write, &::poll, nullptr, &queuedBytes}; }

PrinterFailure failureFromErrno(int err) {
  switch (err) {
    case ENOSPC:
#ifdef EDQUOT
    case EDQUOT:
#endif
      return PrinterFailure::printerOutOfPaper;
    case ETIMEDOUT:
      return PrinterFailure::printerTimeout;
    default:
      return PrinterFailure::printerIoError;
  }
}

PortStatus errnoStatus(int err, std::size_t accepted) {
  PortStatus status;
  status.accepted = accepted;
  status.failure = failureFromErrno(err);
  status.reason = std::strerror(err);
  // The raw errno goes along because CommandPort::write picks out EPIPE by it.
  status.error = err;
  return status;
}

namespace {
// How often a write that waits looks at whether the printer took bytes.
constexpr std::chrono::milliseconds kLookForProgress{250};

std::string durationText(std::chrono::milliseconds d) {
  // 1000 ms gives "1 second", 30000 ms "30 seconds", 1500 ms "1500 ms".
  if (d.count() % 1000 == 0) {
    const long seconds = static_cast<long>(d.count() / 1000);
    return std::to_string(seconds) + (seconds == 1 ? " second" : " seconds");
  }
  return std::to_string(d.count()) + " ms";
}
}  // namespace

PortStatus givenUp(std::size_t accepted) {
  PortStatus status;
  status.accepted = accepted;
  status.failure = PrinterFailure::printerIoError;
  status.reason = "given up: the program is ending";
  status.error = ECANCELED;
  return status;
}

PortStatus writeAll(const FdIo& io, int fd, std::string_view bytes,
                    std::optional<std::chrono::milliseconds> timeout, IoWaiter* waiter) {
  using Clock = std::chrono::steady_clock;
  using std::chrono::milliseconds;
  const auto now = io.now ? io.now : &Clock::now;
  PortStatus status;
  // The time-out runs from the last byte the printer took.
  Clock::time_point lastProgress = now();
  // What waited for the reader when the wait began, or at the last look
  // since (-1: not known).
  int queued = -1;
  const auto tookBytes = [&] {
    lastProgress = now();
    if (waiter) waiter->printerTookBytes();
  };
  while (status.accepted < bytes.size()) {
    const ssize_t n = io.write(fd, bytes.data() + status.accepted, bytes.size() - status.accepted);
    if (n > 0) {
      status.accepted += static_cast<std::size_t>(n);
      tookBytes();
      queued = -1;
      continue;
    }
    const int err = n < 0 ? errno : EAGAIN;  // a write of nothing: wait as for a full device
    if (err == EINTR) {
      // A signal: the waiter decides whether the program goes on waiting.
      if (waiter && waiter->wait(fd, POLLOUT, -1, false) == IoWaiter::Woken::givenUp)
        return givenUp(status.accepted);
      continue;
    }
    if (err != EAGAIN && err != EWOULDBLOCK) return errnoStatus(err, status.accepted);

    // The reader taking what waits for it is the printer taking bytes.
    if (io.queued) {
      const int q = io.queued(fd);
      if (q >= 0 && queued >= 0 && q < queued) tookBytes();
      queued = q;
    }
    // A long wait is cut into retries, so that room and bytes taken are
    // seen within a tenth of the time-out (at most a quarter second).
    int waitMs = io.queued ? static_cast<int>(kLookForProgress.count()) : -1;
    if (timeout) {
      const auto left = *timeout - std::chrono::duration_cast<milliseconds>(now() - lastProgress);
      if (left.count() <= 0) {
        status.failure = PrinterFailure::printerTimeout;
        status.reason = "no byte accepted for " + durationText(*timeout);
        return status;
      }
      const milliseconds retry = std::clamp(*timeout / 10, milliseconds(1), kLookForProgress);
      waitMs = static_cast<int>(std::min(left, retry).count());
    }
    if (waiter) {
      if (waiter->wait(fd, POLLOUT, waitMs, false) == IoWaiter::Woken::givenUp)
        return givenUp(status.accepted);
      continue;
    }
    pollfd pfd{fd, POLLOUT, 0};
    const int r = io.poll(&pfd, 1, waitMs);
    if (r < 0 && errno != EINTR) {
      const int pollErr = errno;
      return errnoStatus(pollErr, status.accepted);
    }
    // Ready, hung up or in error: the next write tells which. Nothing ready:
    // the next write looks for room all the same, and the loop works out
    // whether the time-out has passed.
  }
  return status;
}

PortStatus writeWhole(const FdIo& io, int fd, std::string_view bytes) {
  while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
  }
  // Where the piece begins: the file's end for a file opened to append
  // (under the lock no other locking job moves it), else the offset.
  const int flags = ::fcntl(fd, F_GETFL);
  off_t start = -1;
  if (flags >= 0 && (flags & O_APPEND) != 0) {
    struct stat st {};
    if (::fstat(fd, &st) == 0) start = st.st_size;
  } else {
    start = ::lseek(fd, 0, SEEK_CUR);
  }
  PortStatus status = writeAll(io, fd, bytes, std::nullopt);
  if (!status.ok() && status.accepted > 0 && start >= 0) {
    struct stat st {};
    const off_t end = start + static_cast<off_t>(status.accepted);
    if (::fstat(fd, &st) == 0 && st.st_size == end && ::ftruncate(fd, start) == 0) {
      if ((flags & O_APPEND) == 0) ::lseek(fd, start, SEEK_SET);
      status.accepted = 0;
    }
  }
  ::flock(fd, LOCK_UN);
  return status;
}

namespace {
sigset_t pipeSignal() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGPIPE);
  return set;
}
}  // namespace

void SigpipeBlock::hold() {
  if (holding_) return;
  sigset_t pending;
  sigemptyset(&pending);
  sigpending(&pending);
  // Standard signals do not queue: a SIGPIPE of ours would merge with one already pending, so
  // absorb() then takes none.
  wasPending_ = sigismember(&pending, SIGPIPE) == 1;
  const sigset_t block = pipeSignal();
  sigset_t old;
  pthread_sigmask(SIG_BLOCK, &block, &old);
  // Remembered so that release() does not unblock what the caller had blocked.
  wasBlocked_ = sigismember(&old, SIGPIPE) == 1;
  holding_ = true;
}

void SigpipeBlock::absorb() {
  if (!holding_ || wasPending_) return;
  const sigset_t set = pipeSignal();
  // A zero time-out returns at once when no SIGPIPE is pending, so absorb() may follow a failure
  // of another kind.
  const timespec zero{0, 0};
  while (sigtimedwait(&set, nullptr, &zero) < 0 && errno == EINTR) {
  }
}

void SigpipeBlock::release() {
  if (!holding_) return;
  // Must come before the unblocking, which would deliver a SIGPIPE still pending.
  absorb();
  if (!wasBlocked_) {
    const sigset_t set = pipeSignal();
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  }
  holding_ = false;
}

int openForPort(const std::string& path, int flags) {
  for (;;) {
    // O_NOCTTY keeps a terminal named as the port from becoming the controlling terminal; the mode
    // counts only when `flags` creates a file.
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd >= 0 || errno != EINTR) return fd;
  }
}

}  // namespace gw
