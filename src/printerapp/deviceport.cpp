#include "printerapp/deviceport.hpp"

namespace gw {

namespace {

// Large writes go in pieces, so that a cancel is seen within one of them.
constexpr std::size_t kPiece = 64 * 1024;

}  // namespace

PortStatus PapplDevicePort::write(std::string_view bytes) {
  PortStatus status;
  while (status.accepted < bytes.size()) {
    if (job_ && papplJobIsCanceled(job_)) {
      canceled_ = true;
      status.failure = PrinterFailure::printerIoError;
      status.reason = "the job was canceled";
      return status;
    }
    const std::size_t n = std::min(kPiece, bytes.size() - status.accepted);
    const ssize_t done = papplDeviceWrite(device_, bytes.data() + status.accepted, n);
    if (done <= 0) {
      status.failure = PrinterFailure::printerIoError;
      status.reason = "the device took no more bytes";
      return status;
    }
    status.accepted += static_cast<std::size_t>(done);
    written_ += static_cast<unsigned long long>(done);
  }
  return status;
}

PortStatus PapplDevicePort::pageEnd() {
  papplDeviceFlush(device_);
  return {};
}

bool writeToDevice(pappl_job_t* job, pappl_device_t* device, std::string_view bytes) {
  PapplDevicePort port(job, device, {});
  return port.write(bytes).ok();
}

}  // namespace gw
