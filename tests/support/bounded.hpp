#pragma once
// Runs a program for a test with its output kept and its time bounded: the
// program and everything it starts are one process group, killed when the
// limit passes.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace gwtest {

struct BoundedResult {
  int status = -1;  // exit status; -1 when killed at the limit or not started
  std::string out;
  std::string err;
};

// `argv[0]` is a path or a name on PATH; `env` holds NAME=VALUE entries set
// for the program on top of the test's environment.
inline BoundedResult runBounded(const std::vector<std::string>& argv,
                                std::chrono::milliseconds limit,
                                const std::vector<std::string>& env = {},
                                const std::string& stdinPath = "/dev/null") {
  BoundedResult r;
  char outPath[] = "/tmp/gw-out-XXXXXX";
  char errPath[] = "/tmp/gw-err-XXXXXX";
  const int out = ::mkstemp(outPath);
  const int err = ::mkstemp(errPath);
  if (out < 0 || err < 0) return r;
  std::vector<std::string> envCopy = env;
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setpgid(0, 0);
    for (std::string& e : envCopy) ::putenv(e.data());
    const int in = ::open(stdinPath.c_str(), O_RDONLY);
    if (in < 0) ::_exit(125);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  ::close(out);
  ::close(err);
  if (pid > 0) {
    ::setpgid(pid, pid);
    const auto until = std::chrono::steady_clock::now() + limit;
    int status = 0;
    for (;;) {
      const pid_t done = ::waitpid(pid, &status, WNOHANG);
      if (done == pid) {
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        break;
      }
      if (std::chrono::steady_clock::now() >= until) {
        ::kill(-pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  auto slurp = [](const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ::unlink(path);
    return text;
  };
  r.out = slurp(outPath);
  r.err = slurp(errPath);
  return r;
}

}  // namespace gwtest
