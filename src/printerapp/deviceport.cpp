#include "printerapp/deviceport.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "printerapp/filedevices.hpp"

namespace gw {

namespace {

// Blocks go to the device in pieces of this size, each written through and
// counted before the next: at 20 KB a second (a slow serial printer) a
// piece takes a fifth of a second, so a cancel is seen well within 2 s.
constexpr std::size_t kPiece = 4 * 1024;

// A socket printer's send queue: at 20 KB a second, under 2 s of printing.
constexpr int kSocketQueue = 16 * 1024;
// How long a canceled job waits for the printer to take the sheet's end.
constexpr auto kEndSheetWait = std::chrono::milliseconds(1500);

unsigned long long deviceCount(pappl_device_t* device) {
  pappl_devmetrics_t metrics{};
  papplDeviceGetMetrics(device, &metrics);
  return metrics.write_bytes;
}

}  // namespace

PapplDevicePort::PapplDevicePort(pappl_job_t* job, pappl_device_t* device, std::string name,
                                 CancelPoint cancelAt)
    : job_(job), device_(device), name_(std::move(name)), cancelAt_(cancelAt) {
  if (device_) {
    // Whatever an earlier user of the device left in its buffer is not
    // this job's: sent (or lost) before the count starts.
    papplDeviceFlush(device_);
    deviceBase_ = deviceCount(device_);
    // The program's file: scheme says its descriptor; the library keeps a
    // socket:// device's first in the device's data.
    const char* uri = job_ ? papplPrinterGetDeviceURI(papplJobGetPrinter(job_)) : nullptr;
    socket_ = uri && std::strncmp(uri, "socket:", 7) == 0;
    if (uri && std::strncmp(uri, "file:", 5) == 0) {
      fd_ = fileDeviceDescriptor(device_);
    } else if (const int* fd = static_cast<const int*>(papplDeviceGetData(device_));
               fd && socket_) {
      fd_ = *fd;
    }
    if (socket_ && fd_ >= 0)
      ::setsockopt(fd_, SOL_SOCKET, SO_SNDBUF, &kSocketQueue, sizeof kSocketQueue);
  }
}

bool PapplDevicePort::awaitRoom() {
  if (fd_ < 0) return !checkCanceled();
  for (;;) {
    if (checkCanceled()) return false;
    pollfd p{fd_, POLLOUT, 0};
    const int ready = ::poll(&p, 1, 50);
    if (ready > 0 || (ready < 0 && errno != EINTR)) return true;  // the write tells
  }
}

void PapplDevicePort::endSheet() {
  static constexpr char kEndSheet[] = {'\f', 27, '@'};
  // Canceled right after a page ended: the sheet is out and the printer
  // reset already; another form feed would only feed a blank one.
  if (tail_ == std::string_view(kEndSheet, sizeof kEndSheet)) return;
  if (fd_ < 0) {
    sendPiece(kEndSheet, sizeof kEndSheet);
    return;
  }
  // Three bytes fit as soon as the printer takes any: never a blocking
  // write, which waits until a third of the queue is free.
  const auto until = std::chrono::steady_clock::now() + kEndSheetWait;
  std::size_t sent = 0;
  while (sent < sizeof kEndSheet) {
    const ssize_t n = socket_ ? ::send(fd_, kEndSheet + sent, sizeof kEndSheet - sent,
                                       MSG_DONTWAIT | MSG_NOSIGNAL)
                              : ::write(fd_, kEndSheet + sent, sizeof kEndSheet - sent);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) break;
    if (std::chrono::steady_clock::now() >= until) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (sent < sizeof kEndSheet && job_)
    papplLogJob(job_, PAPPL_LOGLEVEL_WARN,
                "Canceled; the printer took no more bytes, so the sheet is not ended.");
}

bool PapplDevicePort::checkCanceled() {
  if (!canceled_ && job_ && papplJobIsCanceled(job_)) canceled_ = true;
  return canceled_;
}

bool PapplDevicePort::sendPiece(const char* bytes, std::size_t n) {
  if (!device_) {
    failure_ = "no device";
    return false;
  }
  errno = 0;
  const ssize_t taken = papplDeviceWrite(device_, bytes, n);
  papplDeviceFlush(device_);
  const int error = errno;
  // The library's flush says nothing of how it went; its count of the
  // bytes the device took does.
  const unsigned long long count = deviceCount(device_) - deviceBase_;
  if (taken < 0 || count < written_ + n) {
    const unsigned long long took = count > written_ ? count - written_ : 0;
    failure_ = "the printer took " + std::to_string(written_ + took) + " bytes and no more";
    if (error != 0) failure_ += std::string(": ") + std::strerror(error);
    written_ += took;
    return false;
  }
  written_ += n;
  tail_.append(bytes + n - std::min<std::size_t>(n, 3), std::min<std::size_t>(n, 3));
  if (tail_.size() > 3) tail_.erase(0, tail_.size() - 3);
  return true;
}

PortStatus PapplDevicePort::write(std::string_view bytes) {
  PortStatus status;
  const auto fail = [&](const char* reason) {
    status.failure = PrinterFailure::printerIoError;
    status.reason = reason;
    return status;
  };
  if (!failure_.empty()) return fail(failure_.c_str());
  if (checkCanceled()) return fail("the job was canceled");
  std::size_t end = bytes.size();
  while (status.accepted < end) {
    if (end == bytes.size() && !awaitRoom()) {
      // Canceled within the block: on to where the sheet can be ended.
      if (cancelAt_ == CancelPoint::anyByte) break;
      if (cancelAt_ == CancelPoint::lineEnd) {
        const std::size_t lf = bytes.find('\n', status.accepted);
        end = lf == std::string_view::npos ? status.accepted : lf + 1;
        continue;
      }
    }
    const std::size_t n = std::min(kPiece, end - status.accepted);
    if (!sendPiece(bytes.data() + status.accepted, n)) return fail(failure_.c_str());
    status.accepted += n;
  }
  if (canceled_) return fail("the job was canceled");
  return status;
}

void PapplDevicePort::finish() {
  if (finished_) return;
  finished_ = true;
  // A canceled job's sheet ends here and the printer is reset for the next.
  if (checkCanceled() && failure_.empty()) endSheet();
  pappl_printer_t* printer = job_ ? papplJobGetPrinter(job_) : nullptr;
  if (!printer) return;
  if (failure_.empty()) {
    papplPrinterSetReasons(printer, PAPPL_PREASON_NONE, PAPPL_PREASON_OFFLINE);
  } else {
    papplPrinterSetReasons(printer, PAPPL_PREASON_OFFLINE, PAPPL_PREASON_NONE);
    papplLogPrinter(printer, PAPPL_LOGLEVEL_ERROR, "%s: %s", name_.c_str(), failure_.c_str());
  }
}

std::string safeJobFileName(std::string_view jobName) {
  constexpr std::size_t kLongest = 64;
  std::string name;
  for (const char c : jobName) {
    if (name.size() == kLongest) break;
    const bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '_' || c == '+' || (c == '.' && !name.empty());
    name += safe ? c : '_';
  }
  return name.empty() ? std::string("job") : name;
}

std::string numberedJobFileName(std::string_view jobName, int n, std::string_view extension) {
  std::string name = safeJobFileName(jobName);
  if (n > 1) name += "-" + std::to_string(n);
  return name + "." + std::string(extension);
}

}  // namespace gw
