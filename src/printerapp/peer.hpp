#pragma once
// Who is at the other end of a client's connection, as the kernel knows
// it: the user of a UNIX-socket client (its credentials when it
// connected), or of a loopback TCP client (the owner of the client's own
// socket, which this machine's socket table lists while the client holds
// it open). A client on another machine, or one whose socket is no longer
// any process's, has no user here.
#include <sys/types.h>

#include <optional>
#include <string>

namespace gw {

struct Peer {
  std::optional<uid_t> uid;
  bool unixSocket = false;  // a UNIX-socket client (no password travels there)
};

// The peer of the connected socket `fd`.
Peer peerOf(int fd);

// The login name of `uid`, else its number.
std::string userName(uid_t uid);

// Whether `uid` is in group `gid` (its own group or one of its others).
bool userInGroup(uid_t uid, gid_t gid);

}  // namespace gw
