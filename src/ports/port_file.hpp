#pragma once
// A regular file as the paper: created when missing (0666 less the umask),
// only ever appended to, never truncated, so two jobs leave both their pages.
// The file is opened at a job's first page and closed at the job's end.
// Every block (whole pages) goes to the file with write() as it comes, under
// a lock on the file, so a finished page is in the file once the page ends,
// two jobs appending at once never mix inside a page, and a block that a
// full disk cuts short is taken out again; every few MiB the system is asked to
// start writing the file out, and the job's end adds fdatasync() so the
// finished job is on the disk.
//
// A name that has come to lead to a FIFO or a device since the port was
// made (a FIFO made after the program started) is written as a device is
// (ports/port_device.hpp), with its waits: never blind, and never opened
// in a way that could wait for a reader with the screen and keys stopped.
#include <chrono>
#include <memory>
#include <string>

#include "ports/port_device.hpp"
#include "ports/port_fd.hpp"
#include "ports/printerport.hpp"

namespace gw {

class FilePort final : public PrinterPort {
 public:
  // `deviceTimeout`: how long a device or FIFO the name leads to may take
  // nothing.
  explicit FilePort(std::string path,
                    std::chrono::milliseconds deviceTimeout = std::chrono::seconds(30))
      : path_(std::move(path)), deviceTimeout_(deviceTimeout) {}
  ~FilePort() override;
  FilePort(const FilePort&) = delete;
  FilePort& operator=(const FilePort&) = delete;

  std::string_view name() const override { return path_; }
  PortStatus open() override;
  PortStatus write(std::string_view bytes) override;
  PortStatus endJob() override;
  // The file as it is now, also before the first page opens it.
  std::optional<FileIdentity> outputFile() const override;
  bool intoNullDevice() const override { return device_ && device_->intoNullDevice(); }
  // The file is a regular one, once it is made if it is not there yet;
  // unless the name leads to a device or a FIFO now.
  bool writesNeverWait() const override;

  void setIo(const FdIo& io) { io_ = io; }

 private:
  static constexpr std::size_t kWriteOutEvery = 8 << 20;

  // The name leads to a device or a FIFO: the job's pages go there.
  PortStatus openAsDevice();

  std::string path_;
  std::chrono::milliseconds deviceTimeout_;
  std::unique_ptr<DevicePort> device_;
  int fd_ = -1;
  // Bytes taken since the system was last asked to write the file out.
  std::size_t unflushed_ = 0;
  FdIo io_ = FdIo::system();
};

}  // namespace gw
