#include "ports/port_command.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

extern char** environ;

namespace gw {

namespace {

constexpr const char* kLeftUnread = "the command exited before reading everything";
constexpr const char* kGivenUp = "given up while the command was still running";

// A descriptor that becomes readable when the process ends, where the
// system has them; -1 elsewhere.
int processDescriptor(pid_t pid) {
#if defined(SYS_pidfd_open)
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
  (void)pid;
  return -1;
#endif
}

// Whether a process of `group` is still alive. A member that has exited but
// waits to be reaped by whoever inherited it (a zombie, which some init
// processes reap late) has ended all the same.
bool groupHasLiveMember(pid_t group) {
  if (::kill(-group, 0) != 0 && errno == ESRCH) return false;
  DIR* proc = ::opendir("/proc");
  if (!proc) return true;
  bool alive = false;
  while (const dirent* entry = ::readdir(proc)) {
    const char* name = entry->d_name;
    if (name[0] < '1' || name[0] > '9') continue;
    const std::string path = std::string("/proc/") + name + "/stat";
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;  // gone meanwhile
    char stat[512];
    const ssize_t n = ::read(fd, stat, sizeof stat - 1);
    ::close(fd);
    if (n <= 0) continue;
    stat[n] = '\0';
    const char* close = std::strrchr(stat, ')');
    char state = 0;
    int ppid = 0, pgrp = 0;
    if (close && std::sscanf(close + 1, " %c %d %d", &state, &ppid, &pgrp) == 3 && pgrp == group &&
        state != 'Z') {
      alive = true;
      break;
    }
  }
  ::closedir(proc);
  return alive;
}

std::string exitText(int wstatus) {
  if (WIFEXITED(wstatus))
    return "the command exited with status " + std::to_string(WEXITSTATUS(wstatus));
  if (WIFSIGNALED(wstatus))
    return std::string("the command was ended by signal ") + std::to_string(WTERMSIG(wstatus)) +
           " (" + strsignal(WTERMSIG(wstatus)) + ")";
  return "the command ended abnormally";
}

}  // namespace

CommandPort::~CommandPort() {
  // A job still running when the port goes was abandoned (the program is
  // leaving on an error): its command is ended, not waited for.
  if (pipe_ >= 0) {
    ::close(pipe_);
    pipe_ = -1;
  }
  endGroup();
  finish();
}

PortStatus CommandPort::open() {
  if (jobFailure_) return *jobFailure_;
  if (child_ > 0) return {};
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return errnoStatus(errno);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The read end becomes the command's standard input; dup2 clears its
  // close-on-exec flag, every other descriptor of ours stays closed.
  posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
  if (!outputShown_) {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
  }
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // The command starts with SIGPIPE and SIGXFSZ at their defaults (we
  // ignore both) and unblocked whatever our own mask holds at this moment.
  sigset_t none, pipeOnly;
  sigemptyset(&none);
  sigemptyset(&pipeOnly);
  sigaddset(&pipeOnly, SIGPIPE);
  sigaddset(&pipeOnly, SIGXFSZ);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &pipeOnly);
  // Its own process group, with the shell as leader: whatever the command
  // starts belongs to the job, and a job that is given up ends all of it.
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr,
                           POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

  std::string sh = "/bin/sh", dashC = "-c";
  std::string command = command_;
  char* argv[] = {sh.data(), dashC.data(), command.data(), nullptr};
  pid_t pid = -1;
  const int err = posix_spawn(&pid, "/bin/sh", &actions, &attr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  ::close(fds[0]);
  if (err != 0) {
    ::close(fds[1]);
    return errnoStatus(err);
  }
  // Our end is ours alone, so it can be non-blocking for the time-out.
  const int flags = ::fcntl(fds[1], F_GETFL);
  if (flags >= 0) ::fcntl(fds[1], F_SETFL, flags | O_NONBLOCK);
  pipe_ = fds[1];
  child_ = pid;
  sigpipe_.hold();
  ++started_;
  return {};
}

PortStatus CommandPort::write(std::string_view bytes) {
  if (jobFailure_) return *jobFailure_;
  if (pipe_ < 0) {
    if (PortStatus status = open(); !status.ok()) return status;
  }
  PortStatus status;
  status = writeAll(io_, pipe_, bytes, timeout_, waiter());
  if (!status.ok()) sigpipe_.absorb();
  if (status.failure && status.error == EPIPE) {
    // The command has stopped reading, most likely by exiting; how it ended
    // says more than the broken pipe.
    const PortStatus ended = finish();
    status.reason = ended.ok() ? kLeftUnread : ended.reason;
  }
  if (status.failure == PrinterFailure::printerTimeout && child_ > 0) {
    // A command that has stopped reading would hold the job's end up for
    // ever; it is ended, as the job is.
    ::close(pipe_);
    pipe_ = -1;
    endGroup();
    finish();
  }
  if (!status.ok()) {
    jobFailure_ = status;
    jobFailure_->accepted = 0;
  }
  return status;
}

void CommandPort::endGroup() {
  if (child_ <= 0) return;
  using Clock = std::chrono::steady_clock;
  // The shell leads the group, so its process id names the group until the
  // last member has gone, also after the shell itself has been reaped.
  const pid_t group = child_;
  ::kill(-group, SIGTERM);
  ::kill(-group, SIGCONT);  // a stopped member would never see the TERM
  bool reaped = false, gone = false;
  const Clock::time_point until = Clock::now() + std::chrono::seconds(1);
  while (!gone && Clock::now() < until) {
    if (!reaped) {
      int wstatus = 0;
      const pid_t r = ::waitpid(group, &wstatus, WNOHANG);
      reaped = r == group || (r < 0 && errno == ECHILD);
    }
    gone = reaped && !groupHasLiveMember(group);
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // A member that takes no notice of TERM is not let to linger.
  if (!gone) ::kill(-group, SIGKILL);
  if (!reaped) {
    int wstatus = 0;
    while (::waitpid(group, &wstatus, 0) < 0 && errno == EINTR) {
    }
  }
  child_ = -1;
}

PortStatus CommandPort::finish() {
  // A second read end of the pipe, opened only now that nothing more is
  // written: it keeps whatever the command leaves unread countable after the
  // command has gone. A command that exits without reading its whole job
  // (|true) has not printed it, whatever its exit status says.
  int unreadProbe = -1;
  if (pipe_ >= 0) {
    if (child_ > 0)
      unreadProbe = openForPort("/proc/self/fd/" + std::to_string(pipe_), O_RDONLY | O_NONBLOCK);
    ::close(pipe_);
    pipe_ = -1;
  }
  sigpipe_.release();
  if (child_ <= 0) return {};
  int wstatus = 0;
  pid_t r;
  int waitErr = 0;
  // A command may take its time after its input ends (or never end): it is
  // waited for through the program's waiter, so the screen, the keys and a
  // request to end stay alive meanwhile. A key gives the job up, and so
  // does a request to end, which goes on up; either way the command's group
  // is ended.
  if (const int ended = processDescriptor(child_); ended >= 0) {
    for (;;) {
      r = ::waitpid(child_, &wstatus, WNOHANG);
      waitErr = errno;
      if (r == child_ || (r < 0 && errno != EINTR)) break;
      IoWaiter::Woken woken = IoWaiter::Woken::timedOut;
      try {
        woken = waitOn(waiter(), ended, POLLIN, -1, true);
      } catch (...) {
        ::close(ended);
        if (unreadProbe >= 0) ::close(unreadProbe);
        endGroup();
        throw;
      }
      if (woken == IoWaiter::Woken::key || woken == IoWaiter::Woken::givenUp) {
        ::close(ended);
        if (unreadProbe >= 0) ::close(unreadProbe);
        endGroup();
        PortStatus status;
        status.failure = PrinterFailure::printerIoError;
        status.reason = kGivenUp;
        return status;
      }
    }
    ::close(ended);
  } else {
    do {
      r = ::waitpid(child_, &wstatus, 0);
    } while (r < 0 && errno == EINTR);
    waitErr = errno;
  }
  child_ = -1;
  int unread = 0;
  if (unreadProbe >= 0) {
    if (::ioctl(unreadProbe, FIONREAD, &unread) != 0) unread = 0;
    ::close(unreadProbe);
  }
  if (r < 0) return errnoStatus(waitErr);
  PortStatus status;
  status.failure = PrinterFailure::printerIoError;
  if (!WIFEXITED(wstatus) || WEXITSTATUS(wstatus) != 0) {
    status.reason = exitText(wstatus);
  } else if (unread > 0) {
    status.reason = kLeftUnread;
  } else {
    return {};
  }
  return status;
}

PortStatus CommandPort::endJob() {
  // A failure already reported is not reported twice; the process is waited
  // for either way.
  const bool reported = jobFailure_.has_value();
  jobFailure_.reset();
  PortStatus status = finish();
  return reported ? PortStatus{} : status;
}

}  // namespace gw
