#include "printerapp/jobonce.hpp"

#include <pthread.h>

#include <deque>
#include <mutex>
#include <set>
#include <utility>

namespace gw {

namespace {

std::mutex begunLock;
std::set<std::pair<int, int>> begun;  // printer id, job id
std::deque<std::pair<int, int>> begunInOrder;
// Jobs long gone need not be remembered: a copy follows its job within the
// time a thread takes to start.
constexpr std::size_t kRemembered = 4096;

bool firstToBegin(pappl_job_t* job) {
  const std::pair<int, int> key{papplPrinterGetID(papplJobGetPrinter(job)), papplJobGetID(job)};
  const std::lock_guard<std::mutex> hold(begunLock);
  if (!begun.insert(key).second) return false;
  begunInOrder.push_back(key);
  if (begunInOrder.size() > kRemembered) {
    begun.erase(begunInOrder.front());
    begunInOrder.pop_front();
  }
  return true;
}

}  // namespace

CopyFate fateOfCopy(time_t completedBefore, ipp_jstate_t stateAfter) {
  // The server's end of a job sets its state and its completion time
  // together; the start of a run sets the state to processing again. Not
  // yet completed: the first run will end the job, and this copy's start
  // is undone by it. Completed, and processing after: this copy started
  // the ended job again, and only its own end makes the printer idle.
  if (completedBefore != 0 && stateAfter == IPP_JSTATE_PROCESSING) return CopyFate::letThrough;
  return CopyFate::endThread;
}

JobRun claimJobRun(pappl_job_t* job) {
  if (firstToBegin(job)) return JobRun::first;
  const time_t completed = papplJobGetTimeCompleted(job);
  const ipp_jstate_t state = papplJobGetState(job);
  if (fateOfCopy(completed, state) == CopyFate::letThrough) {
    papplLogJob(job, PAPPL_LOGLEVEL_WARN, "Started again after its end; not printed again.");
    return JobRun::lateCopy;
  }
  papplLogJob(job, PAPPL_LOGLEVEL_DEBUG, "Started twice; the second start ends here.");
  pthread_exit(nullptr);
}

}  // namespace gw
