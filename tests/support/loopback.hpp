#pragma once
// Loopback ports for the network tests. freeLoopbackPort: a port on
// 127.0.0.1 that nothing listens on right now (bound a moment, then freed).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace gwtest {

// A TCP socket bound to 127.0.0.1 on a port the system chose, and the port.
inline int bindLoopback(int& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  port = static_cast<int>(ntohs(addr.sin_port));
  return fd;
}

inline int freeLoopbackPort() {
  int port = 0;
  ::close(bindLoopback(port));
  return port;
}

}  // namespace gwtest
