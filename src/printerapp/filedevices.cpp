/*
 * Turns file: device URIs into open descriptors confined to one configured folder and hands them
 * to PAPPL as a device scheme. A URI is parsed, its path is matched as text against the folder,
 * and the parts below the folder are then opened relative to a descriptor of it, so that the
 * kernel judges links as well. The folder is shared process-wide state without a lock, so it must
 * be set before printers or jobs use it. A policy refusal still becomes an open device, one whose
 * writes fail, while other failures make the open itself fail.
 */
#include "printerapp/filedevices.hpp"

#include <fcntl.h>
#include <linux/openat2.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "printerapp/deviceport.hpp"

namespace gw {

namespace {

// `given` is the spelling used in messages; `resolved` is the real path with links followed, and
// stays empty when it could not be resolved at the time of setting.
struct Folder {
  std::string given;
  std::string resolved;
};
Folder& folder() {
  static Folder f;
  return f;
}

struct FileUri {
  std::string path;
  std::string extension = "prn";
};

// The size is tested first because a string_view need not end in a NUL. Case is ignored, so
// "FILE:/x" counts too.
bool isFileUri(std::string_view uri) {
  return uri.size() >= 5 && ::strncasecmp(uri.data(), "file:", 5) == 0;
}

// The path and extension of a file: URI; nothing for another scheme or a
// file: URI that does not parse (whose path is then "").
std::optional<FileUri> fileUri(std::string_view uri) {
  if (!isFileUri(uri)) return std::nullopt;
  char scheme[32], userpass[256], host[256], resource[4096];
  int port = 0;
  // httpSeparateURI needs a NUL-terminated string, which the view does not promise.
  const std::string text(uri);
  FileUri f;
  if (httpSeparateURI(HTTP_URI_CODING_ALL, text.c_str(), scheme, sizeof scheme, userpass,
                      sizeof userpass, host, sizeof host, &port, resource,
                      sizeof resource) < HTTP_URI_STATUS_OK)
    return f;
  f.path = resource;
  // The resource still carries the query: "/srv/out?ext=pdf" gives the path "/srv/out" and the
  // extension "pdf". An option holding a slash is ignored and "prn" stays, since the extension
  // becomes part of a file name and a slash there would name another folder.
  if (const std::size_t q = f.path.find('?'); q != std::string::npos) {
    const std::string options = f.path.substr(q + 1);
    f.path.erase(q);
    if (options.rfind("ext=", 0) == 0 && options.find('/') == std::string::npos)
      f.extension = options.substr(4);
  }
  return f;
}

// The parts of `path` below the folder, or nothing when it is not below it
// or has a "." or ".." part. An empty list is the folder itself.
std::optional<std::vector<std::string>> partsBelowFolder(const std::string& path) {
  const Folder& f = folder();
  // Both spellings of the folder are accepted. With "/srv/out" resolving to "/data/out",
  // "/srv/out/a" and "/data/out/a" both give the one part "a", which is later opened below the
  // same folder.
  for (const std::string* base : {&f.resolved, &f.given}) {
    if (base->empty()) continue;
    std::string prefix = *base;
    while (prefix.size() > 1 && prefix.back() == '/') prefix.pop_back();
    if (path.compare(0, prefix.size(), prefix) != 0) continue;
    // The match must end at a part's boundary: for the folder "/srv/out", "/srv/output/a" has 'p'
    // at index 8 and is not below it. The root folder is exempt because its prefix is itself the
    // slash.
    if (path.size() > prefix.size() && path[prefix.size()] != '/' && prefix != "/") continue;
    std::vector<std::string> parts;
    std::size_t at = prefix.size();
    bool bad = false;
    while (at < path.size()) {
      const std::size_t end = std::min(path.find('/', at), path.size());
      const std::string part = path.substr(at, end - at);
      if (part == "." || part == "..") bad = true;
      // Empty parts come from leading, doubled or trailing slashes and are dropped, so
      // "/srv/out//a/" gives just "a".
      if (!part.empty()) parts.push_back(part);
      at = end + 1;
    }
    if (!bad) return parts;
  }
  return std::nullopt;
}

// openat(2) confined to the folder below `dir`: no ".." above it, no
// symbolic link that leads out of it, no /proc link.
int openBeneath(int dir, const std::string& path, int flags, mode_t mode = 0) {
  open_how how{};
  how.flags = static_cast<unsigned long long>(flags | O_CLOEXEC);
  // openat2 fails with EINVAL when a mode is given without O_CREAT.
  how.mode = (flags & O_CREAT) ? mode : 0;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  return static_cast<int>(::syscall(SYS_openat2, dir, path.c_str(), &how, sizeof how));
}

std::string joined(const std::vector<std::string>& parts) {
  std::string s;
  for (const std::string& p : parts) s += (s.empty() ? "" : "/") + p;
  // The folder itself has no parts; "." names it, where an empty path would fail with ENOENT.
  return s.empty() ? "." : s;
}

std::string systemReason(const std::string& name, int error) {
  if (error == EXDEV || error == ELOOP)
    return name + ": leads out of the file device folder " + folder().given;
  if (error == ENOSYS) return name + ": this kernel cannot open a file confined to a folder";
  return name + ": " + std::strerror(error);
}

// What only a change of the folder's contents or the device mends.
bool policyError(int error) { return error == EXDEV || error == ELOOP || error == ENOSYS; }

// A regular file with a second name may be a hard link to a file anywhere.
bool singleName(int fd, std::string& error, const std::string& name) {
  // The descriptor is examined, not the name, so the answer holds for the very file that would be
  // written. The opens here do not truncate, so a file turned away at this point keeps its
  // contents.
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    error = systemReason(name, errno);
    return false;
  }
  if (S_ISREG(st.st_mode) && st.st_nlink > 1) {
    error = name + ": a file with more than one name (a hard link) is not written";
    errno = EMLINK;
    return false;
  }
  return true;
}

OpenedFileDevice refusedWith(std::string error) { return {-1, std::move(error), true}; }

// Jobs of one name a folder takes before the next is refused.
constexpr int kMostSameNames = 100000;

}  // namespace

void setFileDeviceFolder(std::string given) {
  Folder& f = folder();
  f.given = std::move(given);
  f.resolved.clear();
  if (f.given.empty()) return;
  char resolved[PATH_MAX];
  // If the folder does not exist yet, `resolved` stays empty and later opens fall back to the
  // given path.
  if (::realpath(f.given.c_str(), resolved)) f.resolved = resolved;
}

const std::string& fileDeviceFolder() { return folder().given; }

// This check compares text and touches no file; links are judged when the device is opened. URIs
// of other schemes get an empty answer.
std::string fileDeviceRefusal(std::string_view deviceUri) {
  const std::optional<FileUri> f = fileUri(deviceUri);
  if (!f) return {};
  if (folder().given.empty())
    return "file: devices are off; the server's file-device-directory option names the folder "
           "they may be in";
  if (f->path.empty()) return std::string(deviceUri) + ": not a file: URI with a path";
  if (!partsBelowFolder(f->path))
    return f->path + " is not in the file device folder " + folder().given;
  return {};
}

std::string jobFileName(std::string_view jobName, std::string_view extension, int n) {
  return numberedJobFileName(jobName, n, extension);
}

OpenedFileDevice openFileDevice(std::string_view deviceUri, std::string_view jobName) {
  const std::optional<FileUri> f = fileUri(deviceUri);
  if (!f) return refusedWith(std::string(deviceUri) + ": not a file: device");
  if (const std::string why = fileDeviceRefusal(deviceUri); !why.empty()) return refusedWith(why);
  // The list has a value here, because the refusal check above has already turned away paths
  // outside the folder.
  const std::vector<std::string> parts = *partsBelowFolder(f->path);
  const std::string& base = folder().resolved.empty() ? folder().given : folder().resolved;
  const int root = ::open(base.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (root < 0) return {-1, systemReason(base, errno), false};
  const std::string below = joined(parts);
  OpenedFileDevice out;
  // O_PATH finds out what is there without opening it for writing, which could block on a FIFO or
  // act on a device.
  const int found = openBeneath(root, below, O_PATH);
  struct stat st {};
  if (found < 0 && errno == ENOENT && !parts.empty()) {
    // A file not there yet: made, then appended to.
    out.fd = openBeneath(root, below, O_WRONLY | O_APPEND | O_CREAT, 0666);
    if (out.fd < 0) {
      out.refused = policyError(errno);
      out.error = systemReason(f->path, errno);
    }
  } else if (found < 0) {
    out.refused = policyError(errno);
    out.error = systemReason(f->path, errno);
  } else if (::fstat(found, &st) != 0) {
    out.error = systemReason(f->path, errno);
  } else if (S_ISDIR(st.st_mode)) {
    // A folder: a file a job, named after it, a new one: a job of the
    // same name before keeps its own.
    std::string name;
    for (int n = 1; n <= kMostSameNames; ++n) {
      name = jobFileName(jobName, f->extension, n);
      // O_EXCL makes the test for a free name and its creation one step, so two jobs of the same
      // name at once cannot share a file: the loser gets EEXIST and tries the next number.
      out.fd = openBeneath(found, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0666);
      if (out.fd >= 0 || errno != EEXIST) break;
    }
    if (out.fd < 0) {
      out.refused = policyError(errno);
      out.error = systemReason(f->path + "/" + name, errno);
    } else if (!singleName(out.fd, out.error, f->path + "/" + name)) {
      if (out.error.empty()) out.error = systemReason(f->path + "/" + name, errno);
      ::close(out.fd);
      out.fd = -1;
    }
  } else if (S_ISCHR(st.st_mode) || S_ISREG(st.st_mode)) {
    // The O_PATH descriptor cannot be written to, so the path is opened a second time under the
    // same confinement. Regular files are appended to, which keeps the output of earlier jobs.
    out.fd = openBeneath(root, below, S_ISREG(st.st_mode) ? O_WRONLY | O_APPEND : O_WRONLY);
    if (out.fd < 0) {
      out.refused = policyError(errno);
      out.error = systemReason(f->path, errno);
    }
  } else {
    out.refused = true;
    out.error = f->path + ": neither a folder, a file nor a character device";
  }
  // Checked after the open whichever branch made it, so a file that appeared or changed since the
  // first look is covered too.
  if (out.fd >= 0 && !singleName(out.fd, out.error, f->path)) {
    out.refused = true;
    ::close(out.fd);
    out.fd = -1;
  }
  if (found >= 0) ::close(found);
  ::close(root);
  return out;
}

namespace {

// An open file device: its file, or -1 and why it was refused.
struct FileDevice {
  int fd = -1;
  std::string refusal;
};

bool openDevice(pappl_device_t* device, const char* uri, const char* name) {
  OpenedFileDevice opened = openFileDevice(uri ? uri : "", name ? name : "job");
  if (opened.fd < 0) {
    papplDeviceError(device, "%s", opened.error.c_str());
    // False leaves the library to try again later. A refusal goes on instead, to a device with
    // descriptor -1 that carries its reason.
    if (!opened.refused) return false;
  }
  papplDeviceSetData(device, new FileDevice{opened.fd, std::move(opened.error)});
  return true;
}

// Frees what openDevice allocated, and clears the pointer so that a later call finds no device
// rather than freed memory.
void closeDevice(pappl_device_t* device) {
  if (auto* d = static_cast<FileDevice*>(papplDeviceGetData(device))) {
    if (d->fd >= 0) ::close(d->fd);
    delete d;
  }
  papplDeviceSetData(device, nullptr);
}

ssize_t writeDevice(pappl_device_t* device, const void* buffer, size_t bytes) {
  const auto* d = static_cast<FileDevice*>(papplDeviceGetData(device));
  if (!d) return -1;
  if (d->fd < 0) {
    papplDeviceError(device, "Not written: %s", d->refusal.c_str());
    return -1;
  }
  const char* at = static_cast<const char*>(buffer);
  std::size_t done = 0;
  // One write may take fewer bytes than asked: of 10 bytes, 6 may go first and 4 on the next
  // round. An interrupted call is repeated; a result of 0 counts as failure, as the loop could
  // otherwise spin without progress.
  while (done < bytes) {
    const ssize_t n = ::write(d->fd, at + done, bytes - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return -1;
    done += static_cast<std::size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

}  // namespace

// The device must be one this scheme opened, since its data is read as a FileDevice without a
// check.
int fileDeviceDescriptor(pappl_device_t* device) {
  const auto* d = static_cast<FileDevice*>(papplDeviceGetData(device));
  return d ? d->fd : -1;
}

void addFileDeviceScheme() {
  // The null callbacks are those for listing, reading, status and device ID: these devices are not
  // discovered and can only be written to.
  papplDeviceAddScheme("file", PAPPL_DEVTYPE_FILE, nullptr, openDevice, closeDevice, nullptr,
                       writeDevice, nullptr, nullptr);
}

}  // namespace gw
