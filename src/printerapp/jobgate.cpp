#include "printerapp/jobgate.hpp"

#include <map>
#include <memory>

namespace gw {

PrinterGate& printerGate(int printerId) {
  static std::mutex gatesLock;
  static std::map<int, std::unique_ptr<PrinterGate>> gates;
  const std::lock_guard<std::mutex> hold(gatesLock);
  std::unique_ptr<PrinterGate>& gate = gates[printerId];
  if (!gate) gate = std::make_unique<PrinterGate>();
  return *gate;
}

}  // namespace gw
