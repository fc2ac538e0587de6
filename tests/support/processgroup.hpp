#pragma once
// Whether a process group has ended: for tests of commands the printer
// ports start. A member that has exited but waits to be reaped by whoever
// inherited it (a zombie) counts as gone.
#include <signal.h>
#include <sys/types.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

namespace gwtest {

// True once no live process of `group` is left; waits up to five seconds.
inline bool groupGoneSoon(pid_t group) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  for (;;) {
    if (::kill(-group, 0) != 0 && errno == ESRCH) return true;
    bool alive = false;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
      const std::string name = entry.path().filename().string();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      std::ifstream in(entry.path() / "stat");
      const std::string stat{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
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
