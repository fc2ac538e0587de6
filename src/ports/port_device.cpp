#include "ports/port_device.hpp"

#include <fcntl.h>
#include <linux/lp.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace gw {

namespace {

std::optional<int> lpStatus(int fd) {
  int status = 0;
  if (::ioctl(fd, LPGETSTATUS, &status) != 0) return std::nullopt;
  return status;
}

}  // namespace

DeviceStatus decodeLpStatus(int r) {
  DeviceStatus s;
  s.paperOut = (r & LP_POUTPA) != 0;
  s.error = (r & LP_PERRORP) == 0;
  s.selected = (r & LP_PSELECD) != 0;
  return s;
}

DevicePort::~DevicePort() { closeDevice(); }

void DevicePort::closeDevice() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

PortStatus DevicePort::endJob() {
  // Pages of one job share the open device (a FIFO's reader sees one
  // stream); between jobs nothing holds it, so a reader sees the end.
  closeDevice();
  sigpipe_.release();
  return {};
}

PortStatus DevicePort::open() {
  if (fd_ >= 0) return {};
  using Clock = std::chrono::steady_clock;
  const Clock::time_point until = Clock::now() + timeout_;
  for (;;) {
    fd_ = openForPort(path_, O_WRONLY | O_NONBLOCK);
    if (fd_ >= 0) break;
    const int err = errno;
    // ENXIO: a FIFO without a reader (or a printer that is not there). A
    // FIFO's reader may be starting; give it the time-out to appear.
    if (err != ENXIO) return errnoStatus(err);
    if (Clock::now() >= until) {
      PortStatus status;
      status.failure = PrinterFailure::printerTimeout;
      status.reason = "nothing reads from it";
      return status;
    }
    // No descriptor to wait on: look again every 10 ms, the screen and the
    // keys kept alive meanwhile.
    if (waitOn(waiter(), -1, 0, 10) == IoWaiter::Woken::givenUp) return givenUp();
  }
  // Printer bytes never reach a terminal, whatever name led to it
  // (/dev/tty, /dev/stdout, /proc/self/fd/1): they would garble it, and
  // could set its modes or answer back.
  if (::isatty(fd_) == 1) {
    closeDevice();
    PortStatus status;
    status.failure = PrinterFailure::printerIoError;
    status.reason =
        "a terminal: printer bytes would garble it; name a printer device, a file or |COMMAND";
    status.error = ENOTTY;
    return status;
  }
  struct stat st {};
  isFifo_ = ::fstat(fd_, &st) == 0 && S_ISFIFO(st.st_mode);
  // Only a driver that answers the status request is asked before every
  // block; for others (a FIFO, /dev/null) the request would only cost time.
  readStatus_ = lpStatus(fd_) ? &lpStatus : nullptr;
  return {};
}

std::optional<PortStatus> DevicePort::statusFailure(std::size_t accepted) const {
  const std::optional<int> raw = readStatus_ ? readStatus_(fd_) : std::nullopt;
  if (!raw) return std::nullopt;
  const DeviceStatus s = decodeLpStatus(*raw);
  PortStatus status;
  status.accepted = accepted;
  if (s.paperOut) {
    status.failure = PrinterFailure::printerOutOfPaper;
    status.reason = "the printer reports paper out";
  } else if (s.error) {
    status.failure = PrinterFailure::printerIoError;
    status.reason = s.selected ? "the printer reports an error"
                               : "the printer reports an error and is off line";
  } else {
    return std::nullopt;
  }
  return status;
}

PortStatus DevicePort::write(std::string_view bytes) {
  if (fd_ < 0) {
    if (PortStatus status = open(); !status.ok()) return status;
  }
  if (auto failed = statusFailure(0)) return *failed;
  if (isFifo_) sigpipe_.hold();  // a FIFO whose reader has gone
  PortStatus status = writeAll(io_, fd_, bytes, timeout_, waiter());
  if (!status.ok()) sigpipe_.absorb();
  // A printer that stopped taking bytes often says why.
  if (status.failure == PrinterFailure::printerTimeout) {
    if (auto failed = statusFailure(status.accepted)) return *failed;
  }
  return status;
}

}  // namespace gw
