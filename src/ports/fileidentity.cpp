/*
 * Answers what kind of file a descriptor or path leads to, from fstat or stat alone, so nothing is
 * opened. A negative descriptor or a failed call gives the same answer as a file of another kind:
 * no identity, or false.
 */
#include "ports/fileidentity.hpp"

#include <sys/stat.h>

namespace gw {

namespace {
std::optional<FileIdentity> ofRegular(const struct stat& st) {
  if (!S_ISREG(st.st_mode)) return std::nullopt;
  return FileIdentity{st.st_dev, st.st_ino};
}
bool deviceOrFifo(const struct stat& st) { return S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode); }
}  // namespace

std::optional<FileIdentity> regularFileOn(int fd) {
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0) return std::nullopt;
  return ofRegular(st);
}

std::optional<FileIdentity> regularFileAt(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return ofRegular(st);
}

bool isDeviceOrFifo(int fd) {
  struct stat st {};
  return fd >= 0 && ::fstat(fd, &st) == 0 && deviceOrFifo(st);
}

bool isDeviceOrFifoAt(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && deviceOrFifo(st);
}

bool isNullDeviceAt(const std::string& path) {
  struct stat st {};
  struct stat null {};
  // st_rdev is the device a node stands for, while st_dev is the file system holding the node, so
  // a null device node made elsewhere still matches. /dev/null itself is looked up only for a
  // character device.
  return ::stat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode) && ::stat("/dev/null", &null) == 0 &&
         S_ISCHR(null.st_mode) && st.st_rdev == null.st_rdev;
}

bool isNullDevice(int fd) {
  struct stat st {};
  struct stat null {};
  return fd >= 0 && ::fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) &&
         ::stat("/dev/null", &null) == 0 && S_ISCHR(null.st_mode) && st.st_rdev == null.st_rdev;
}

}  // namespace gw
