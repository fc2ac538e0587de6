#pragma once
// The printer that a test reads back.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "ports/printerport.hpp"

namespace gwtest {

// Keeps every byte in order; it can be told to fail after a given number
// of bytes.
class MemoryPrinterPort final : public gw::PrinterPort {
 public:
  std::string_view name() const override { return "memory"; }
  gw::PortStatus open() override {
    ++opens;
    isOpen = true;
    return {};
  }
  gw::PortStatus write(std::string_view data) override {
    if (writes++ == 0) {
      std::this_thread::sleep_for(firstWriteTakes);
      if (onFirstWrite) onFirstWrite();
    }
    gw::PortStatus status;
    std::size_t n = data.size();
    if (failAfter && bytes.size() + n > *failAfter) {
      n = *failAfter > bytes.size() ? *failAfter - bytes.size() : 0;
      status.failure = failWith;
      status.reason = "test failure";
    }
    bytes.append(data.substr(0, n));
    status.accepted = n;
    return status;
  }
  bool intoNullDevice() const override { return nullDevice; }
  gw::PortStatus endJob() override {
    ++jobsEnded;
    isOpen = false;
    return {};
  }

  std::string bytes;
  int opens = 0;
  int jobsEnded = 0;
  bool isOpen = false;
  // When set, bytes beyond this many (counted over the whole run) fail.
  std::optional<std::size_t> failAfter;
  // The first write takes this long, as a printer still warming up would:
  // meanwhile the job's other threads get as far ahead as they can.
  std::chrono::milliseconds firstWriteTakes{0};
  // Runs at the first write, after its wait: something done to the job's
  // input while the job has started.
  std::function<void()> onFirstWrite;
  // Says it is the null device, so that pages share its writes.
  bool nullDevice = false;
  int writes = 0;
  gw::PrinterFailure failWith = gw::PrinterFailure::printerOutOfPaper;
};

}  // namespace gwtest
