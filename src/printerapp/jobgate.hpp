#pragma once
// Each printer's gate for its job threads: one runs at a time (the printer
// application's replacement of libpappl's job thread holds `oneJob` while
// the library runs the job), and a printer deleted meanwhile is marked, so
// that a thread still waiting at the gate leaves without touching a job the
// deletion has freed.
#include <atomic>
#include <mutex>

namespace gw {

struct PrinterGate {
  std::mutex oneJob;
  std::atomic<bool> deleted{false};
};

// The gate of the printer with this id, made at its first use; gates last as
// long as the program (printers are few).
PrinterGate& printerGate(int printerId);

}  // namespace gw
