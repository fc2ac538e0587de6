#pragma once
// The printer as the printer application reaches it: the device PAPPL opened
// for the job (file://, usb://, socket://), behind the port every job writes
// to. A job canceled while it prints stops at its next write, as a printer
// that stopped taking bytes would stop it.
#include <pappl/pappl.h>

#include <string>

#include "ports/printerport.hpp"

namespace gw {

class PapplDevicePort final : public PrinterPort {
 public:
  PapplDevicePort(pappl_job_t* job, pappl_device_t* device, std::string name)
      : job_(job), device_(device), name_(std::move(name)) {}
  std::string_view name() const override { return name_; }
  PortStatus open() override { return {}; }
  PortStatus write(std::string_view bytes) override;
  PortStatus pageEnd() override;
  bool canceled() const { return canceled_; }
  unsigned long long bytesWritten() const { return written_; }

 private:
  pappl_job_t* job_;
  pappl_device_t* device_;
  std::string name_;
  bool canceled_ = false;
  unsigned long long written_ = 0;
};

// Writes `bytes` whole to the device; false when the device failed or the
// job was canceled.
bool writeToDevice(pappl_job_t* job, pappl_device_t* device, std::string_view bytes);

}  // namespace gw
