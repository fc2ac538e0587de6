#include "platform/port_command.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace gw {

namespace {

std::string exitText(int wstatus) {
  if (WIFEXITED(wstatus))
    return "the command exited with status " + std::to_string(WEXITSTATUS(wstatus));
  if (WIFSIGNALED(wstatus))
    return std::string("the command was ended by signal ") + std::to_string(WTERMSIG(wstatus)) +
           " (" + strsignal(WTERMSIG(wstatus)) + ")";
  return "the command ended abnormally";
}

}  // namespace

CommandPort::~CommandPort() { finish(); }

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
  // The command starts with SIGPIPE at its default and unblocked whatever
  // our own mask holds at this moment.
  sigset_t none, pipeOnly;
  sigemptyset(&none);
  sigemptyset(&pipeOnly);
  sigaddset(&pipeOnly, SIGPIPE);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &pipeOnly);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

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
  if (status.failure && status.reason == std::strerror(EPIPE)) {
    // The command has stopped reading, most likely by exiting; its status
    // says more than the broken pipe.
    const std::size_t accepted = status.accepted;
    const PortStatus ended = finish();
    status.reason +=
        ended.ok() ? " (the command exited before reading everything)" : " (" + ended.reason + ")";
    status.accepted = accepted;
  }
  if (status.failure == PrinterFailure::printerTimeout && child_ > 0) {
    // A command that has stopped reading would hold the job's end up for
    // ever; it is ended, as the job is.
    ::close(pipe_);
    pipe_ = -1;
    ::kill(child_, SIGTERM);
    finish();
  }
  if (!status.ok()) {
    jobFailure_ = status;
    jobFailure_->accepted = 0;
  }
  return status;
}

PortStatus CommandPort::finish() {
  if (pipe_ >= 0) {
    ::close(pipe_);
    pipe_ = -1;
  }
  sigpipe_.release();
  if (child_ <= 0) return {};
  int wstatus = 0;
  pid_t r;
  do {
    r = ::waitpid(child_, &wstatus, 0);
  } while (r < 0 && errno == EINTR);
  child_ = -1;
  if (r < 0) return errnoStatus(errno);
  if (WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0) return {};
  PortStatus status;
  status.failure = PrinterFailure::printerIoError;
  status.reason = exitText(wstatus);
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
