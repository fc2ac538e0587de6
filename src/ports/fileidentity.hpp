#pragma once
// Which file a descriptor or a path is, by device and inode: a job must not
// print into the very file it reads (the file would grow under the reader
// for as long as the job runs).
#include <sys/types.h>

#include <optional>
#include <string>

namespace gw {

struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// The regular file open on `fd`, or at `path` (links followed); nothing for
// anything else (a terminal, a pipe, a device, a missing file). Devices are
// left out on purpose: /dev/null read and written at once is harmless.
std::optional<FileIdentity> regularFileOn(int fd);
std::optional<FileIdentity> regularFileAt(const std::string& path);

// True when `fd` is open on the null device (/dev/null by its device
// number, under whatever name).
bool isNullDevice(int fd);
// The same for a path, without opening it.
bool isNullDeviceAt(const std::string& path);

// True when `fd` is open on, or `path` leads to, a device or a FIFO: a
// printer name written as a device (directly, with its waits), never as a
// file.
bool isDeviceOrFifo(int fd);
bool isDeviceOrFifoAt(const std::string& path);

// True when both are the same regular file.
inline bool sameFile(const std::optional<FileIdentity>& a, const std::optional<FileIdentity>& b) {
  return a && b && *a == *b;
}

}  // namespace gw
