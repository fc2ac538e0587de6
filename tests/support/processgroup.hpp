#pragma once
// Whether a process group has ended: for tests of commands the printer
// ports start. A member that has exited but waits to be reaped by whoever
// inherited it (a zombie) counts as gone.
#include <fcntl.h>
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

namespace gwtest {

// The text of /proc/N/stat, empty when N has gone meanwhile. Read with plain
// system calls: a stream would throw on the ESRCH a vanished process gives.
inline std::string statOf(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  std::string text;
  char buf[512];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n < 0) text.clear();
      break;
    }
    text.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return text;
}

// True once no live process of `group` is left; waits up to five seconds.
inline bool groupGoneSoon(pid_t group) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  for (;;) {
    if (::kill(-group, 0) != 0 && errno == ESRCH) return true;
    bool alive = false;
    std::error_code listed;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", listed)) {
      const std::string name = entry.path().filename().string();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      // The process may exit between the listing and the read: a file that
      // cannot be opened or read (ESRCH) is a process that has gone.
      const std::string stat = statOf(entry.path() / "stat");
      const std::size_t close = stat.rfind(')');
      if (close == std::string::npos) continue;
      char state = 0;
      int ppid = 0, pgrp = 0;
      if (std::sscanf(stat.c_str() + close + 1, " %c %d %d", &state, &ppid, &pgrp) == 3 &&
          pgrp == group && state != 'Z')
        alive = true;
    }
    if (!alive) return true;
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace gwtest
