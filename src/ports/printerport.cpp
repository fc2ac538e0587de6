#include "ports/printerport.hpp"

namespace gw {

std::string_view failureText(PrinterFailure failure) {
  switch (failure) {
    case PrinterFailure::printerOutOfPaper:
      return "out of paper";
    case PrinterFailure::printerIoError:
      return "I/O error";
    case PrinterFailure::printerTimeout:
      return "time-out";
  }
  return "I/O error";
}

PortStatus MemoryPrinterPort::open() {
  ++opens;
  isOpen = true;
  return {};
}

PortStatus MemoryPrinterPort::write(std::string_view data) {
  PortStatus status;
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

PortStatus MemoryPrinterPort::endJob() {
  ++jobsEnded;
  isOpen = false;
  return {};
}

}  // namespace gw
