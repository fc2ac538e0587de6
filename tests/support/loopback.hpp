#pragma once
// Loopback ports for the network tests. freeLoopbackPort: a port on
// 127.0.0.1 that nothing listens on right now (bound a moment, then freed),
// chosen below the system's range of ports for outgoing connections, so
// that no client's connection takes it before the server binds it.
// listensAloneOn: whether a process itself holds the listening sockets on
// a port, so a rig can tell its own server from another test's that took
// the same port meanwhile.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>

namespace gwtest {

// A TCP socket bound to 127.0.0.1 on `port`; -1 when it cannot be bound.
inline int bindLoopbackPort(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// A TCP socket bound to 127.0.0.1 on a port the system chose, and the port.
inline int bindLoopback(int& port) {
  const int fd = bindLoopbackPort(0);
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  port = static_cast<int>(ntohs(addr.sin_port));
  return fd;
}

inline int freeLoopbackPort() {
  // Outgoing connections take their local ports from this range; a port
  // below it is taken only by a server that binds it by number.
  int low = 32768;
  std::ifstream("/proc/sys/net/ipv4/ip_local_port_range") >> low;
  constexpr int kFirst = 10000;
  if (low > kFirst + 1000) {
    static std::mt19937 pick(std::random_device{}() ^ static_cast<unsigned>(::getpid()));
    std::uniform_int_distribution<int> among(kFirst, low - 1);
    for (int tries = 0; tries < 100; ++tries) {
      const int port = among(pick);
      const int fd = bindLoopbackPort(port);
      if (fd < 0) continue;
      ::close(fd);
      return port;
    }
  }
  int port = 0;
  ::close(bindLoopback(port));
  return port;
}

// The inodes of the TCP sockets listening on `port`, from `table`
// (/proc/net/tcp or /proc/net/tcp6).
inline std::set<unsigned long> listeningSockets(const char* table, int port) {
  std::set<unsigned long> inodes;
  std::ifstream in(table);
  std::string line;
  std::getline(in, line);  // the heading
  while (std::getline(in, line)) {
    // sl local_address rem_address st tx:rx tr:when retrnsmt uid timeout inode
    std::istringstream words(line);
    std::string sl, local, remote, state, queues, timer, retransmits, uid, timeout;
    unsigned long inode = 0;
    if (!(words >> sl >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
          timeout >> inode))
      continue;
    const std::size_t colon = local.rfind(':');
    if (state != "0A" || colon == std::string::npos) continue;  // 0A: listening
    if (std::stoi(local.substr(colon + 1), nullptr, 16) == port) inodes.insert(inode);
  }
  return inodes;
}

// The inodes of the sockets process `pid` holds; `known` false when its
// descriptors cannot be read.
inline std::set<unsigned long> socketsOf(pid_t pid, bool* known = nullptr) {
  std::set<unsigned long> inodes;
  std::error_code ec;
  const std::filesystem::path fds = "/proc/" + std::to_string(pid) + "/fd";
  std::filesystem::directory_iterator entries(fds, ec);
  if (known) *known = !ec;
  for (const auto& entry : entries) {
    std::error_code lec;
    const std::string target = std::filesystem::read_symlink(entry.path(), lec).string();
    // "socket:[INODE]"
    if (!lec && target.rfind("socket:[", 0) == 0) inodes.insert(std::stoul(target.substr(8)));
  }
  return inodes;
}

// True when process `pid` listens on `port` on IPv4 and every socket
// listening on that port, IPv4 or IPv6, is its own: a client of the port
// reaches this process and no other.
inline bool listensAloneOn(pid_t pid, int port) {
  const std::set<unsigned long> v4 = listeningSockets("/proc/net/tcp", port);
  if (v4.empty()) return false;
  bool known = false;
  const std::set<unsigned long> own = socketsOf(pid, &known);
  if (!known) return true;  // cannot tell: taken as its own
  for (unsigned long inode : v4)
    if (own.count(inode) == 0) return false;
  for (unsigned long inode : listeningSockets("/proc/net/tcp6", port))
    if (own.count(inode) == 0) return false;
  return true;
}

}  // namespace gwtest
