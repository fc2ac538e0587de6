#pragma once
// Standard output as the printer (gridweaver print without -o, or -o -).
// The descriptor is shared with whoever started us, so it is written as it
// stands (blocking) and never closed.
#include <string>

#include "ports/port_fd.hpp"
#include "ports/printerport.hpp"

namespace gw {

class StdoutPort final : public PrinterPort {
 public:
  explicit StdoutPort(int fd = 1, std::string name = "standard output")
      : fd_(fd), name_(std::move(name)) {}

  std::string_view name() const override { return name_; }
  PortStatus open() override { return {}; }
  // A reader that went away (a pipe into head) is printerIoError with
  // "Broken pipe", not the end of the program.
  PortStatus write(std::string_view bytes) override;
  PortStatus endJob() override {
    sigpipe_.release();
    return {};
  }

  // Standard output redirected into a file (>> file).
  std::optional<FileIdentity> outputFile() const override { return regularFileOn(fd_); }
  // Or into the null device (> /dev/null).
  bool intoNullDevice() const override { return isNullDevice(fd_); }

  void setIo(const FdIo& io) { io_ = io; }

 private:
  // Whether writes go PIPE_BUF at a time after a wait for room: standard
  // output into a pipe or socket left blocking. Known at the first write.
  bool paced();
  bool regularFile();

  int fd_;
  std::string name_;
  std::optional<bool> paced_;
  std::optional<bool> regular_;
  FdIo io_ = FdIo::system();
  SigpipeBlock sigpipe_;
};

}  // namespace gw
