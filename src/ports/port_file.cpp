#include "ports/port_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace gw {

FilePort::~FilePort() {
  if (fd_ >= 0) ::close(fd_);
}

PortStatus FilePort::openAsDevice() {
  device_ = std::make_unique<DevicePort>(path_, deviceTimeout_);
  device_->setIo(io_);
  device_->setWaiter(waiter());
  return device_->open();
}

PortStatus FilePort::open() {
  if (device_) return device_->open();
  if (fd_ >= 0) return {};
  // Without waiting: a FIFO the name has come to lead to, with no reader
  // yet, says so (ENXIO) rather than holding the program in open().
  fd_ = openForPort(path_, O_WRONLY | O_CREAT | O_APPEND | O_NONBLOCK);
  if (fd_ < 0) {
    const int err = errno;
    if (err == ENXIO) return openAsDevice();
    return errnoStatus(err);
  }
  if (::isatty(fd_) == 1) {
    // The name came to lead to a terminal after all: no printer bytes there.
    ::close(fd_);
    fd_ = -1;
    return errnoStatus(ENOTTY);
  }
  if (isDeviceOrFifo(fd_)) {
    ::close(fd_);
    fd_ = -1;
    return openAsDevice();
  }
  return {};
}

bool FilePort::writesNeverWait() const {
  if (device_) return device_->writesNeverWait();
  return fd_ >= 0 || !isDeviceOrFifoAt(path_);
}

PortStatus FilePort::write(std::string_view bytes) {
  if (device_) return device_->write(bytes);
  if (fd_ < 0) {
    // The stream only writes between open() and endJob(); a write after a
    // failed open reports that open's failure again rather than losing bytes.
    if (PortStatus status = open(); !status.ok()) return status;
    if (device_) return device_->write(bytes);
  }
  // Each block is whole pages; a block that fails part way is taken back.
  PortStatus status = writeWhole(io_, fd_, bytes);
  // The disk starts on what the file has taken while the job goes on, so the
  // fdatasync at its end waits for little. Only a request: a file system
  // that has no use for it says so, and that changes nothing.
  unflushed_ += status.accepted;
  if (unflushed_ >= kWriteOutEvery) {
    (void)::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
    unflushed_ = 0;
  }
  return status;
}

std::optional<FileIdentity> FilePort::outputFile() const {
  return fd_ >= 0 ? regularFileOn(fd_) : regularFileAt(path_);
}

PortStatus FilePort::endJob() {
  if (device_) {
    // The next job looks at what the name leads to afresh.
    const PortStatus status = device_->endJob();
    device_.reset();
    return status;
  }
  if (fd_ < 0) return {};
  PortStatus status;
  // A delayed write error (a full or failing disk) shows here at the latest.
  if (::fdatasync(fd_) != 0 && errno != EINVAL && errno != EROFS) status = errnoStatus(errno);
  if (::close(fd_) != 0 && status.ok() && errno != EINTR) status = errnoStatus(errno);
  fd_ = -1;
  unflushed_ = 0;
  return status;
}

}  // namespace gw
