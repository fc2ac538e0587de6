#pragma once
#include <fcntl.h>
#include <unistd.h>

namespace gw {

// The libraries below SDL (ALSA and the sound server's client, the display's
// client libraries) write their own lines to standard error while a device
// or a display is looked for; the program says what it found in one message
// of its own. Standard error goes to the null device for that while, and is
// given back after.
class QuietStandardError {
 public:
  QuietStandardError() {
    saved_ = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved_ >= 0 && null >= 0) ::dup2(null, STDERR_FILENO);
    if (null >= 0) ::close(null);
  }
  ~QuietStandardError() {
    if (saved_ < 0) return;
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
  }
  QuietStandardError(const QuietStandardError&) = delete;
  QuietStandardError& operator=(const QuietStandardError&) = delete;

 private:
  int saved_ = -1;
};

}  // namespace gw
