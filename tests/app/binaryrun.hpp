#pragma once
// Runs the built gridweaver binary with arguments, standard input from a
// file, standard output and error kept; standard output may instead be a
// terminal (a pseudo-terminal the test holds).
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace gwtest {

inline std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void writeFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A private directory, removed afterwards.
struct ScratchDir {
  std::filesystem::path path;
  ScratchDir() {
    std::string pattern = "/tmp/gw-app-XXXXXX";
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path = pattern;
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  std::string operator/(const std::string& name) const { return (path / name).string(); }
};

struct RunResult {
  int status = -1;  // exit status, or 128 + signal
  std::string out;
  std::string err;
  long maxRssKiB = 0;  // the child's peak resident memory
};

// `stdoutFd` >= 0: the child's standard output is that descriptor and `out`
// stays empty.
// `binary` is the program to run, the build's own unless given.
// `closed`: standard descriptors (0, 1, 2) the program starts without.
inline RunResult runGridweaver(const std::vector<std::string>& args, const ScratchDir& dir,
                               const std::string& stdinPath = "/dev/null", int stdoutFd = -1,
                               const std::string& binary = GW_BINARY,
                               const std::vector<int>& closed = {}) {
  const std::string outPath = dir / ".stdout", errPath = dir / ".stderr";
  std::vector<std::string> argv = {binary};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> cargv;
  for (auto& a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);

  const pid_t pid = ::fork();
  if (pid == 0) {
    const int in = ::open(stdinPath.c_str(), O_RDONLY);
    const int out =
        stdoutFd >= 0 ? stdoutFd : ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0 || err < 0) ::_exit(125);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    for (int fd : {in, out, err})
      if (fd > 2) ::close(fd);
    for (int fd : closed) ::close(fd);
    ::execv(cargv[0], cargv.data());
    ::_exit(126);
  }
  RunResult r;
  int wstatus = 0;
  struct rusage usage {};
  while (::wait4(pid, &wstatus, 0, &usage) < 0) {
  }
  r.maxRssKiB = usage.ru_maxrss;
  r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  if (stdoutFd < 0) r.out = readFile(outPath);
  r.err = readFile(errPath);
  return r;
}

}  // namespace gwtest
