/*
 * Finds the user behind a connected socket and answers questions about users and groups. peerOf
 * reads the credentials of a UNIX-socket client directly; for TCP it turns both ends of the
 * connection into the text the kernel's socket tables use and searches those tables for the
 * client's own socket, whose line holds its owner. A failure on the way leaves the user unset
 * instead of raising an error, so callers must treat an unset uid as an unknown client.
 */
#include "printerapp/peer.hpp"

#include <arpa/inet.h>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

namespace gw {

namespace {

// An address and port as the kernel's socket tables write them: each
// 32-bit word of the address in hexadecimal as the machine holds it, the
// port in hexadecimal.
std::string tableForm(const in_addr& a, in_port_t port) {
  char text[32];
  std::uint32_t word = 0;
  std::memcpy(&word, &a, sizeof word);
  std::snprintf(text, sizeof text, "%08X:%04X", word, ntohs(port));
  return text;
}

// Four words, each in the machine's byte order, not one 128-bit number: on a little-endian machine
// ::1 ends in 01000000.
std::string tableForm(const in6_addr& a, in_port_t port) {
  std::string text;
  char word[16];
  for (int i = 0; i < 4; ++i) {
    std::uint32_t w = 0;
    std::memcpy(&w, a.s6_addr + 4 * i, sizeof w);
    std::snprintf(word, sizeof word, "%08X", w);
    text += word;
  }
  std::snprintf(word, sizeof word, ":%04X", ntohs(port));
  return text + word;
}

bool loopback(const in_addr& a) { return (ntohl(a.s_addr) >> 24) == 127; }

// The IPv4 address inside an IPv4-mapped IPv6 one.
std::optional<in_addr> mapped(const in6_addr& a) {
  if (!IN6_IS_ADDR_V4MAPPED(&a)) return std::nullopt;
  in_addr v4{};
  std::memcpy(&v4, a.s6_addr + 12, sizeof v4);
  return v4;
}

// The owner of the socket listed in `table` with this local and remote
// end. Only a socket some process still holds counts: one given up (its
// inode 0) is listed as root's.
std::optional<uid_t> socketOwner(const char* table, const std::string& local,
                                 const std::string& remote) {
  std::ifstream in(table);
  std::string line;
  std::getline(in, line);  // the heading
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string slot, l, r, state, queues, timer, retransmits;
    long long uid = -1;
    unsigned long long timeout = 0, inode = 0;
    // The queues and the timer are each a pair joined by a colon and read as one word, which makes
    // uid the eighth word and inode the tenth. A line that does not fit is skipped.
    if (!(words >> slot >> l >> r >> state >> queues >> timer >> retransmits >> uid >> timeout >>
          inode))
      continue;
    if (l == local && r == remote && inode != 0 && uid >= 0) return static_cast<uid_t>(uid);
  }
  return std::nullopt;
}

std::optional<uid_t> loopbackTcpPeer(int fd) {
  sockaddr_storage mine{}, theirs{};
  socklen_t mineSize = sizeof mine, theirsSize = sizeof theirs;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&mine), &mineSize) != 0 ||
      ::getpeername(fd, reinterpret_cast<sockaddr*>(&theirs), &theirsSize) != 0)
    return std::nullopt;
  if (theirs.ss_family == AF_INET && mine.ss_family == AF_INET) {
    const auto& t = reinterpret_cast<const sockaddr_in&>(theirs);
    const auto& m = reinterpret_cast<const sockaddr_in&>(mine);
    // Addresses of other machines are turned away before the search, as their sockets are not in
    // this machine's tables.
    if (!loopback(t.sin_addr)) return std::nullopt;
    // The client's socket: its local end is our peer, its remote end us.
    return socketOwner("/proc/net/tcp", tableForm(t.sin_addr, t.sin_port),
                       tableForm(m.sin_addr, m.sin_port));
  }
  if (theirs.ss_family == AF_INET6 && mine.ss_family == AF_INET6) {
    const auto& t = reinterpret_cast<const sockaddr_in6&>(theirs);
    const auto& m = reinterpret_cast<const sockaddr_in6&>(mine);
    const std::optional<in_addr> t4 = mapped(t.sin6_addr), m4 = mapped(m.sin6_addr);
    if (t4 && m4) {
      if (!loopback(*t4)) return std::nullopt;
      if (auto uid = socketOwner("/proc/net/tcp", tableForm(*t4, t.sin6_port),
                                 tableForm(*m4, m.sin6_port)))
        return uid;
    } else if (!IN6_IS_ADDR_LOOPBACK(&t.sin6_addr)) {
      return std::nullopt;
    }
    return socketOwner("/proc/net/tcp6", tableForm(t.sin6_addr, t.sin6_port),
                       tableForm(m.sin6_addr, m.sin6_port));
  }
  return std::nullopt;
}

}  // namespace

Peer peerOf(int fd) {
  Peer peer;
  sockaddr_storage mine{};
  socklen_t size = sizeof mine;
  // The empty peer: no user, and not a UNIX socket.
  if (fd < 0 || ::getsockname(fd, reinterpret_cast<sockaddr*>(&mine), &size) != 0) return peer;
  if (mine.ss_family == AF_UNIX) {
    // Set before the credentials are read, so that if reading fails the client is still known as
    // one that cannot send a password.
    peer.unixSocket = true;
    ucred cred{};
    socklen_t credSize = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &credSize) == 0) peer.uid = cred.uid;
    return peer;
  }
  peer.uid = loopbackTcpPeer(fd);
  return peer;
}

std::string userName(uid_t uid) {
  passwd entry{}, *found = nullptr;
  std::vector<char> buffer(16384);
  if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found)
    return found->pw_name;
  // A uid without an account, or a failed look-up, still gives a usable text, such as "1001".
  return std::to_string(uid);
}

bool userInGroup(uid_t uid, gid_t gid) {
  passwd entry{}, *found = nullptr;
  std::vector<char> buffer(16384);
  if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found) return false;
  // The primary group comes from the account's entry and needs no search of the group list.
  if (found->pw_gid == gid) return true;
  std::vector<gid_t> groups(64);
  int count = static_cast<int>(groups.size());
  // With more than 64 groups the call fails but leaves the number needed in count, so the second
  // try has room. If that fails too, the user counts as not in the group.
  if (::getgrouplist(found->pw_name, found->pw_gid, groups.data(), &count) < 0) {
    groups.resize(static_cast<std::size_t>(count));
    if (::getgrouplist(found->pw_name, found->pw_gid, groups.data(), &count) < 0) return false;
  }
  for (int i = 0; i < count; ++i) {
    if (groups[static_cast<std::size_t>(i)] == gid) return true;
  }
  return false;
}

}  // namespace gw
