#pragma once
// |COMMAND: the bytes of a print job piped into a command run by /bin/sh -c,
// one process per print job, so a spooler (|lp -d epson -o raw) sees one job
// per print job. The process starts at the job's first page and is waited for
// at the job's end; a non-zero exit, or an exit that leaves bytes of the job
// unread, is printerIoError. The command runs in a process group of its own,
// which a time-out or an abandoned job ends as a whole. The command is the
// person's own: running it is the point.
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>

#include "ports/port_fd.hpp"
#include "ports/printerport.hpp"

namespace gw {

class CommandPort final : public PrinterPort {
 public:
  // `destination` is the text as named ("|lp -d epson"), `command` what
  // follows the bar.
  // `outputShown` false: the command's standard output and error go to
  // /dev/null.
  CommandPort(std::string destination, std::string command, std::chrono::milliseconds timeout,
              bool outputShown = true)
      : destination_(std::move(destination)),
        command_(std::move(command)),
        timeout_(timeout),
        outputShown_(outputShown) {}
  ~CommandPort() override;
  CommandPort(const CommandPort&) = delete;
  CommandPort& operator=(const CommandPort&) = delete;

  std::string_view name() const override { return destination_; }
  PortStatus open() override;
  // A command that stops reading for the time-out is printerTimeout; one
  // that has exited is printerIoError with its exit status.
  PortStatus write(std::string_view bytes) override;
  PortStatus endJob() override;

  // The processes started so far, for tests.
  int processesStarted() const { return started_; }

 private:
  // Closes the pipe and waits for the process; a failure for a non-zero exit
  // or for bytes the command left unread.
  PortStatus finish();
  // Ends the command's whole process group (TERM, then KILL for what is
  // left after a second) and reaps the shell; the pipe is closed already.
  void endGroup();

  std::string destination_;
  std::string command_;
  std::chrono::milliseconds timeout_;
  bool outputShown_;
  int pipe_ = -1;
  pid_t child_ = -1;
  int started_ = 0;
  // Once a write of this job has failed, the job's process is gone; the rest
  // of the job reports that failure instead of starting another process.
  std::optional<PortStatus> jobFailure_;
  FdIo io_ = FdIo::system();
  SigpipeBlock sigpipe_;  // held while the process runs
};

}  // namespace gw
