// `gridweaver --window` as a script or a desktop starts it: off screen (SDL's
// offscreen driver), with no sound device: the one warning, the display
// looked for first, and a signal ending it with 128 + the signal's number.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "app/binaryrun.hpp"
#include "support/bounded.hpp"

namespace {

using namespace std::chrono_literals;

// The program started with `env` on top of the test's environment, standard
// error into `errPath`; ended with SIGKILL should the test fail first.
class WindowProgram {
 public:
  WindowProgram(const std::vector<std::string>& env, const std::string& errPath) {
    pid_ = ::fork();
    if (pid_ == 0) {
      for (const std::string& e : env) ::putenv(const_cast<char*>(e.c_str()));
      const int null = ::open("/dev/null", O_RDWR);
      const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(null, 0);
      ::dup2(null, 1);
      ::dup2(err, 2);
      ::execl(GW_BINARY, GW_BINARY, "--window", "--output", "/dev/null",
              static_cast<char*>(nullptr));
      ::_exit(126);
    }
  }
  ~WindowProgram() {
    if (pid_ > 0 && status_ < 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  void signal(int sig) { ::kill(pid_, sig); }
  int status(std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (status_ < 0 && std::chrono::steady_clock::now() < until) {
      int w = 0;
      if (::waitpid(pid_, &w, WNOHANG) == pid_)
        status_ = WIFEXITED(w) ? WEXITSTATUS(w) : 128 + WTERMSIG(w);
      else
        std::this_thread::sleep_for(5ms);
    }
    return status_;
  }

 private:
  pid_t pid_ = -1;
  int status_ = -1;
};

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t from = 0;
  for (std::size_t nl; (nl = text.find('\n', from)) != std::string::npos; from = nl + 1)
    out.push_back(text.substr(from, nl - from));
  if (from < text.size()) out.push_back(text.substr(from));
  return out;
}

// SIGTERM, SIGINT and SIGHUP end the window's program as they end the
// terminal's; without a sound device standard error holds the program's one
// warning and nothing from the sound libraries, and the warning comes once
// the window is open.
TEST(WindowRun, ASignalEndsItWith128PlusTheSignalAfterOneSoundWarning) {
  gwtest::ScratchDir dir;
  for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(strsignal(sig));
    // A file of its own for each run: the last run's line must not be
    // taken for this one's before the program has truncated the file.
    const std::string err = dir / ("err-" + std::to_string(sig) + ".txt");
    WindowProgram program({"SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=alsa", "AUDIODEV=hw:97,0",
                           "XDG_RUNTIME_DIR=/nonexistent"},
                          err);
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (gwtest::readFile(err).find('\n') == std::string::npos &&
           std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(5ms);
    const std::vector<std::string> said = lines(gwtest::readFile(err));
    ASSERT_EQ(said.size(), 1u) << gwtest::readFile(err);
    EXPECT_EQ(said[0].rfind("gridweaver: no sound", 0), 0u) << said[0];
    program.signal(sig);
    EXPECT_EQ(program.status(20s), 128 + sig);
    EXPECT_EQ(lines(gwtest::readFile(err)).size(), 1u) << gwtest::readFile(err);
  }
}

// Without a display the program says so and nothing else: the sound device
// is not even looked for.
TEST(WindowRun, WithoutADisplayOnlyThatIsSaid) {
  const gwtest::BoundedResult r = gwtest::runBounded(
      {"/usr/bin/env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u", "SDL_VIDEODRIVER",
       "SDL_AUDIODRIVER=nonesuch", "XDG_RUNTIME_DIR=/nonexistent", GW_BINARY, "--window"},
      60s);
  EXPECT_EQ(r.status, 1);
  const std::vector<std::string> said = lines(r.err);
  ASSERT_EQ(said.size(), 1u) << r.err;
  EXPECT_EQ(said[0].rfind("gridweaver: no display", 0), 0u) << said[0];
}

// A destination that cannot be opened is refused before any window is
// looked for, as in the terminal.
TEST(WindowRun, ADestinationThatCannotBeOpenedIsRefusedFirst) {
  const gwtest::BoundedResult r = gwtest::runBounded(
      {"/usr/bin/env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u", "SDL_VIDEODRIVER", GW_BINARY,
       "--window", "--output", "/nonexistent/LPT1.prn"},
      60s);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "gridweaver: /nonexistent/LPT1.prn: the folder /nonexistent does not exist\n");
}

}  // namespace
