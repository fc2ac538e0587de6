#pragma once
// The threads that run beside the main one (the speaker's, a spooler
// connection's, the window's sound) take no asynchronous signal: SIGINT,
// SIGTERM and SIGHUP reach the thread that waits for the printer, whose poll
// turns them into a stop and whose blocked write they cut short. A thread
// started while a SignalsBlockedHere is alive inherits the blocked mask;
// faults stay deliverable to the thread that causes them.
#include <pthread.h>
#include <signal.h>

#include <thread>
#include <utility>

namespace gw {

class SignalsBlockedHere {
 public:
  SignalsBlockedHere() {
    sigset_t all;
    sigfillset(&all);
    for (const int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGABRT})
      sigdelset(&all, fault);
    pthread_sigmask(SIG_BLOCK, &all, &saved_);
  }
  ~SignalsBlockedHere() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }
  SignalsBlockedHere(const SignalsBlockedHere&) = delete;
  SignalsBlockedHere& operator=(const SignalsBlockedHere&) = delete;

 private:
  sigset_t saved_;
};

// A thread that runs `f` with every asynchronous signal blocked.
template <class F>
std::thread threadWithoutSignals(F&& f) {
  const SignalsBlockedHere mask;
  return std::thread(std::forward<F>(f));
}

}  // namespace gw
