#pragma once
// A port in front of a job's own port that keeps the job's first failure,
// so that the door can tell it in its own words once the job is over; every
// call goes on to the port behind it unchanged.
#include <algorithm>
#include <optional>
#include <string_view>
#include <utility>

#include "ports/printerport.hpp"

namespace gw {

class WatchedPort : public PrinterPort {
 public:
  explicit WatchedPort(PrinterPort& inner) : inner_(inner) {}
  std::string_view name() const override { return inner_.name(); }
  PortStatus open() override { return note(inner_.open()); }
  PortStatus write(std::string_view bytes) override {
    PortStatus status = inner_.write(bytes);
    accepted(bytes.substr(0, std::min(status.accepted, bytes.size())));
    return note(std::move(status));
  }
  PortStatus pageEnd() override { return note(inner_.pageEnd()); }
  void close() override { inner_.close(); }
  PortStatus endJob() override { return note(inner_.endJob()); }
  std::optional<FileIdentity> outputFile() const override { return inner_.outputFile(); }
  bool intoNullDevice() const override { return inner_.intoNullDevice(); }
  bool writesNeverWait() const override { return inner_.writesNeverWait(); }

  const std::optional<PortStatus>& firstFailure() const { return failure_; }
  // The job's first failure, and none for the next job.
  std::optional<PortStatus> takeFailure() { return std::exchange(failure_, std::nullopt); }

 protected:
  // The bytes the printer took of a write, in order.
  virtual void accepted(std::string_view) {}

 private:
  PortStatus note(PortStatus status) {
    if (!status.ok() && !failure_) failure_ = status;
    return status;
  }
  PrinterPort& inner_;
  std::optional<PortStatus> failure_;
};

}  // namespace gw
