#include "net/net_socket.hpp"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "net/net_destination.hpp"
#include "ports/port_fd.hpp"

#ifdef __linux__
#include <linux/sockios.h>
#endif

namespace gw {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The send buffer asked for (the system doubles it): a few pages.
constexpr int kSendBuffer = 32 * 1024;

int msLeft(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(std::min<long long>(left, 1 << 30)) : 0;
}

std::string secondsText(milliseconds d) {
  const long long s = d.count() / 1000;
  if (d.count() % 1000 != 0) return std::to_string(d.count()) + " ms";
  return std::to_string(s) + (s == 1 ? " second" : " seconds");
}

// Waits for a non-blocking connect to finish, through the program's waiter
// when there is one; 0 or the errno.
int finishConnect(int fd, Clock::time_point deadline, IoWaiter* waiter) {
  for (;;) {
    const IoWaiter::Woken woken = waitOn(waiter, fd, POLLOUT, msLeft(deadline));
    if (woken == IoWaiter::Woken::givenUp) return ECANCELED;
    if (woken != IoWaiter::Woken::ready) {
      if (Clock::now() >= deadline) return ETIMEDOUT;
      continue;
    }
    int err = 0;
    socklen_t len = sizeof err;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) < 0) return errno;
    return err;
  }
}

// Starts a connect on a fresh non-blocking socket; the fd, or -1 with `err`.
int connectTo(const sockaddr* addr, socklen_t len, int family, Clock::time_point deadline, int& err,
              IoWaiter* waiter) {
  const int fd = ::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    err = errno;
    return -1;
  }
  // The system's send buffer grows to megabytes for a fast link; a printer
  // takes a few kilobytes a second. Kept to a few pages, so that the job
  // waits (through the waiter, with the keys and a stop alive) as the printer
  // takes its bytes, and a stop finds the job at a page the printer is
  // still taking rather than with the whole job already handed over.
  const int sendBuffer = kSendBuffer;
  ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
  int r;
  do {
    r = ::connect(fd, addr, len);
  } while (r < 0 && errno == EINTR);
  err = r == 0 ? 0 : errno;
  if (err == EINPROGRESS || err == EALREADY) {
    try {
      err = finishConnect(fd, deadline, waiter);
    } catch (...) {
      ::close(fd);
      throw;
    }
  }
  if (err != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

Connection connectStream(const std::string& host, int port, milliseconds timeout,
                         IoWaiter* waiter) {
  Connection result;
  const std::string where = hostPortText(host, port);
  const Clock::time_point deadline = Clock::now() + timeout;
  int err = 0;

  if (!host.empty() && host[0] == '/') {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (host.size() >= sizeof addr.sun_path) {
      result.reason = "cannot connect to " + where + ": the socket path is too long";
      return result;
    }
    std::memcpy(addr.sun_path, host.c_str(), host.size() + 1);
    result.fd = connectTo(reinterpret_cast<const sockaddr*>(&addr), sizeof addr, AF_UNIX, deadline,
                          err, waiter);
  } else {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV | AI_ADDRCONFIG;
    addrinfo* list = nullptr;
    const std::string service = std::to_string(port);
    int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &list);
    if (rc == EAI_NONAME || rc == EAI_ADDRFAMILY) {
      // AI_ADDRCONFIG hides loopback-only names on a machine with no other
      // address; ask again without it.
      hints.ai_flags = AI_NUMERICSERV;
      rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &list);
    }
    if (rc != 0) {
      result.reason = "cannot find the host " + host + ": " +
                      (rc == EAI_SYSTEM ? std::strerror(errno) : ::gai_strerror(rc));
      return result;
    }
    err = ENOENT;
    for (addrinfo* a = list; a && result.fd < 0; a = a->ai_next) {
      result.fd = connectTo(a->ai_addr, a->ai_addrlen, a->ai_family, deadline, err, waiter);
      // The time-out covers all addresses together; a stop ends the search.
      if (err == ETIMEDOUT || err == ECANCELED) break;
    }
    ::freeaddrinfo(list);
  }

  if (result.fd < 0) {
    result.reason = "cannot connect to " + where + ": " + std::strerror(err);
    if (err == ETIMEDOUT) result.reason += " (no answer within " + secondsText(timeout) + ")";
  }
  return result;
}

SocketPrinterPort::SocketPrinterPort(std::string name, std::string host, int port,
                                     int timeoutSeconds)
    : name_(std::move(name)),
      host_(std::move(host)),
      port_(port),
      timeout_(milliseconds(1000LL * std::max(timeoutSeconds, 1))) {}

SocketPrinterPort::~SocketPrinterPort() {
  // A job still open when the port goes is finished, so what was sent
  // reaches the printer.
  if (fd_ >= 0) endJob();
}

void SocketPrinterPort::drop() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

PortStatus SocketPrinterPort::failed(PrinterFailure failure, std::string reason,
                                     std::size_t accepted) {
  drop();
  broken_ = true;
  PortStatus status;
  status.accepted = accepted;
  status.failure = failure;
  status.reason = std::move(reason);
  return status;
}

PortStatus SocketPrinterPort::lost(int err, std::size_t accepted) {
  const std::string what =
      err == ECONNRESET || err == EPIPE
          ? "the printer at " + hostPortText(host_, port_) + " closed the connection: "
          : "sending to " + hostPortText(host_, port_) + " failed: ";
  return failed(PrinterFailure::printerIoError, what + std::strerror(err), accepted);
}

PortStatus SocketPrinterPort::timedOut(std::size_t accepted) {
  return failed(PrinterFailure::printerTimeout,
                "the printer at " + hostPortText(host_, port_) + " took no bytes for " +
                    secondsText(timeout_),
                accepted);
}

PortStatus SocketPrinterPort::open() {
  if (broken_) {
    return {0, PrinterFailure::printerIoError,
            "the connection to " + hostPortText(host_, port_) + " was lost"};
  }
  if (fd_ >= 0) return {};
  Connection c = connectStream(host_, port_, timeout_, waiter());
  if (c.fd < 0) return failed(c.failure, c.reason);
  fd_ = c.fd;
  return {};
}

namespace {
// Sends on a socket whose peer may be gone without raising SIGPIPE.
ssize_t sendWithoutSignal(int fd, const void* data, std::size_t count) {
  return ::send(fd, data, count, MSG_NOSIGNAL);
}
}  // namespace

PortStatus SocketPrinterPort::write(std::string_view bytes) {
  if (fd_ < 0) {
    if (PortStatus s = open(); !s.ok()) return s;
  }
  // The descriptor ports' write loop: EINTR, short sends, and a time-out
  // that runs from the last byte the peer took.
  static const FdIo io{&sendWithoutSignal, &::poll};
  const PortStatus status = writeAll(io, fd_, bytes, timeout_, waiter());
  if (status.ok()) return status;
  if (status.failure == PrinterFailure::printerTimeout) return timedOut(status.accepted);
  return lost(status.error, status.accepted);
}

PortStatus SocketPrinterPort::endJob() {
  if (fd_ < 0) {
    broken_ = false;  // the next job starts afresh
    return {};
  }
  // No more bytes: the printer sees the end of the job. Then wait until the
  // peer has acknowledged every byte, so that a reset at the end is reported
  // rather than a job silently cut short; a peer that stops acknowledging
  // for the time-out is printerTimeout.
  if (::shutdown(fd_, SHUT_WR) < 0) {
    const int err = errno;
    PortStatus s = lost(err, 0);
    broken_ = false;
    return s;
  }
  Clock::time_point deadline = Clock::now() + timeout_;
  int lastQueued = -1;
  PortStatus result;
  for (;;) {
    int queued = 0;
#ifdef SIOCOUTQ
    if (::ioctl(fd_, SIOCOUTQ, &queued) < 0) queued = 0;
#endif
    if (queued == 0) break;
    if (lastQueued < 0 || queued < lastQueued) deadline = Clock::now() + timeout_;
    lastQueued = queued;
    const int wait = msLeft(deadline);
    if (wait == 0) {
      result = timedOut(0);
      break;
    }
    // Whatever the printer sends back is read and dropped; a reset shows
    // here. The wait goes through the program's waiter: the screen and the
    // keys stay alive, a key gives the job's end up (what the printer took
    // stays taken), and so does a stop.
    const IoWaiter::Woken woken = waitOn(waiter(), fd_, POLLIN, std::min(wait, 10), true);
    if (woken == IoWaiter::Woken::key || woken == IoWaiter::Woken::givenUp) {
      result = failed(PrinterFailure::printerIoError, "given up while the printer at " +
                                                          hostPortText(host_, port_) +
                                                          " was still taking the job");
      break;
    }
    if (woken == IoWaiter::Woken::ready) {
      char sink[4096];
      const ssize_t n = ::recv(fd_, sink, sizeof sink, 0);
      if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
        result = lost(errno, 0);
        break;
      }
      if (n == 0) {
        // The printer closed its side. Our bytes (and our FIN, which the
        // queue count includes) may still wait for their acknowledgement;
        // a reset would show as an error on the socket.
        int err = 0;
        socklen_t len = sizeof err;
        if (::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err != 0) {
          result = lost(err, 0);
          break;
        }
        if (waitOn(waiter(), -1, 0, std::min(msLeft(deadline), 5), true) !=
            IoWaiter::Woken::timedOut) {
          result = failed(PrinterFailure::printerIoError, "given up while the printer at " +
                                                              hostPortText(host_, port_) +
                                                              " was still taking the job");
          break;
        }
      }
    }
  }
  drop();
  broken_ = false;
  return result;
}

}  // namespace gw
