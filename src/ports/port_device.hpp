#pragma once
// A printer device (/dev/usb/lp0, /dev/lp0) or a FIFO, written directly. The
// descriptor is ours and non-blocking, so a printer that stops taking bytes
// is noticed: a block it does not accept within the time-out is
// printerTimeout. Where the driver reports the printer's status (the
// parallel and USB printer drivers do), paper out and the printer's error
// line are read before every block and when a write stalls.
#include <chrono>
#include <optional>
#include <string>

#include "ports/port_fd.hpp"
#include "ports/printerport.hpp"

namespace gw {

// The printer's status lines as the driver reports them.
struct DeviceStatus {
  bool paperOut = false;
  bool error = false;    // the error line is active (it is active low)
  bool selected = true;  // on line
};
// The status register of the parallel port, as LPGETSTATUS gives it.
DeviceStatus decodeLpStatus(int statusRegister);

class DevicePort final : public PrinterPort {
 public:
  DevicePort(std::string path, std::chrono::milliseconds timeout)
      : path_(std::move(path)), timeout_(timeout) {}
  ~DevicePort() override;
  DevicePort(const DevicePort&) = delete;
  DevicePort& operator=(const DevicePort&) = delete;

  std::string_view name() const override { return path_; }
  // Opens the device at a job's first page; it stays open for the job's
  // pages. A FIFO that nobody reads yet is waited for up to the time-out.
  PortStatus open() override;
  PortStatus write(std::string_view bytes) override;
  // Closes the device.
  PortStatus endJob() override;
  bool intoNullDevice() const override { return isNullDevice(fd_); }
  bool writesNeverWait() const override {
    return fd_ >= 0 ? isNullDevice(fd_) : isNullDeviceAt(path_);
  }

  void setIo(const FdIo& io) { io_ = io; }
  // Tests put a status reader here (after open()); it returns the raw
  // status register, or nothing when the driver does not report one.
  using StatusReader = std::optional<int> (*)(int fd);
  void setStatusReader(StatusReader reader) { readStatus_ = reader; }

 private:
  // A failure that the device status shows, if any.
  std::optional<PortStatus> statusFailure(std::size_t accepted) const;
  void closeDevice();

  std::string path_;
  std::chrono::milliseconds timeout_;
  int fd_ = -1;
  FdIo io_ = FdIo::system();
  StatusReader readStatus_ = nullptr;
  bool isFifo_ = false;
  SigpipeBlock sigpipe_;  // held while a FIFO is written
};

}  // namespace gw
