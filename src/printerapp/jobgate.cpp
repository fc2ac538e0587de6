#include "printerapp/jobgate.hpp"

#include <chrono>
#include <map>
#include <memory>
#include <set>
#include <thread>

namespace gw {

PrinterGate& printerGate(int printerId) {
  static std::mutex gatesLock;
  static std::map<int, std::unique_ptr<PrinterGate>> gates;
  const std::lock_guard<std::mutex> hold(gatesLock);
  std::unique_ptr<PrinterGate>& gate = gates[printerId];
  if (!gate) gate = std::make_unique<PrinterGate>();
  return *gate;
}

namespace {

std::mutex starts;
std::set<pappl_job_t*> claimed;

}  // namespace

bool claimJobStart(pappl_job_t* job) {
  const std::lock_guard<std::mutex> hold(starts);
  if (papplJobGetState(job) != IPP_JSTATE_PENDING) return false;
  // A raster job is pending while its document still comes in; it is
  // started again once it is all in the spool.
  if (!papplJobGetFilename(job)) return false;
  claimed.insert(job);
  return true;
}

void releaseJobStart(pappl_job_t* job) {
  const std::lock_guard<std::mutex> hold(starts);
  claimed.erase(job);
}

void cancelJob(pappl_job_t* job, void (*libraryCancel)(pappl_job_t*)) {
  std::unique_lock<std::mutex> hold(starts);
  if (claimed.count(job) != 0) {
    // Claimed: the library marks it processing within moments (a stopping
    // server may hand it back as pending, so the wait is bounded).
    hold.unlock();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (papplJobGetState(job) == IPP_JSTATE_PENDING && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  libraryCancel(job);
}

}  // namespace gw
