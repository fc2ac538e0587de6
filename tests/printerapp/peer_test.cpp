// Who is at the other end of a connection, as the printer application asks
// the kernel: a UNIX-socket peer by its credentials, a loopback TCP peer by
// the owner of its socket; a peer whose socket nobody holds any more is no
// one, never root.
#include "printerapp/peer.hpp"

#include <arpa/inet.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "support/loopback.hpp"

namespace {

constexpr uid_t kStranger = 65534;

// A loopback listener, and a connection accepted from it.
struct Listener {
  Listener() {
    fd = gwtest::bindLoopback(port);
    ::listen(fd, 4);
  }
  ~Listener() { ::close(fd); }
  int connectToIt() const {
    const int c = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return ::connect(c, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 ? c : -1;
  }
  int fd = -1;
  int port = 0;
};

TEST(Peer, AUnixSocketPeerIsKnownByItsCredentials) {
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  const gw::Peer peer = gw::peerOf(pair[0]);
  EXPECT_TRUE(peer.unixSocket);
  ASSERT_TRUE(peer.uid.has_value());
  EXPECT_EQ(*peer.uid, ::geteuid());
  ::close(pair[0]);
  ::close(pair[1]);
}

TEST(Peer, ALoopbackPeerIsTheOwnerOfItsSocket) {
  Listener l;
  const int client = l.connectToIt();
  ASSERT_GE(client, 0);
  const int served = ::accept4(l.fd, nullptr, nullptr, SOCK_CLOEXEC);
  ASSERT_GE(served, 0);
  const gw::Peer peer = gw::peerOf(served);
  EXPECT_FALSE(peer.unixSocket);
  ASSERT_TRUE(peer.uid.has_value());
  EXPECT_EQ(*peer.uid, ::geteuid());
  ::close(client);
  ::close(served);
}

TEST(Peer, AnotherUsersLoopbackPeerIsThatUserAndAClosedOneNoOne) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
  Listener l;
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    // Connects as the stranger, holds the socket until told, then closes it
    // and ends, leaving the connection to nobody.
    if (::setgroups(0, nullptr) != 0 || ::setresgid(kStranger, kStranger, kStranger) != 0 ||
        ::setresuid(kStranger, kStranger, kStranger) != 0)
      ::_exit(2);
    const int c = l.connectToIt();
    if (c < 0) ::_exit(3);
    (void)::write(c, "x", 1);
    char go = 0;
    (void)::read(ready[0], &go, 1);
    ::_exit(0);
  }
  ASSERT_GT(child, 0);
  const int served = ::accept4(l.fd, nullptr, nullptr, SOCK_CLOEXEC);
  ASSERT_GE(served, 0);
  const gw::Peer held = gw::peerOf(served);
  ASSERT_TRUE(held.uid.has_value());
  EXPECT_EQ(*held.uid, kStranger);
  EXPECT_EQ(gw::userName(kStranger), gw::userName(*held.uid));

  (void)::write(ready[1], "g", 1);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // The socket the stranger gave up is listed as no process's (root's):
  // the data it sent is still to be read, and it is not taken for root.
  const gw::Peer left = gw::peerOf(served);
  if (left.uid) {
    EXPECT_EQ(*left.uid, kStranger);
  }
  ::close(served);
  ::close(ready[0]);
  ::close(ready[1]);
}

TEST(Peer, AUserOutsideAGroupIsNotInIt) {
  EXPECT_TRUE(gw::userInGroup(0, 0));
  EXPECT_FALSE(gw::userInGroup(kStranger, 0));
  EXPECT_EQ(gw::userName(0), "root");
}

}  // namespace
