// The raw TCP printer port and the destination texts, against a real
// listener on 127.0.0.1: bytes delivered exactly, one connection per job, and
// the three ways a peer fails (refusing, never reading, closing early).
#include "net/netports.hpp"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net/net_destination.hpp"
#include "net/net_socket.hpp"
#include "devices/printerstream.hpp"
#include "ports/printerports.hpp"
#include "support/loopback.hpp"
#include "support/rig.hpp"

namespace {

using gw::NetDestination;
using gw::PortStatus;
using gw::PrinterFailure;
using gwtest::showBytes;

// A TCP listener on 127.0.0.1 and a free port. It takes connections on a
// thread of its own and, by its mode, reads each one to the end, never reads,
// or reads a little and closes. Every wait is bounded.
// A port on 127.0.0.1 that nothing listens on (bound a moment, then freed).
int unusedLoopbackPort() { return gwtest::freeLoopbackPort(); }

class LoopbackListener {
 public:
  enum class Mode {
    readAll,     // read every connection until the peer shuts it down
    neverRead,   // accept, then take no byte until the listener goes
    closeEarly,  // read a few bytes, then close with the rest unread
  };

  explicit LoopbackListener(Mode mode, int receiveBuffer = 0) : mode_(mode) {
    fd_ = gwtest::bindLoopback(port_);
    // Set before listen() so accepted sockets start with it: a small window
    // fills fast when nobody reads.
    if (receiveBuffer > 0)
      ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    ::listen(fd_, 8);
    thread_ = std::thread([this] { run(); });
  }
  ~LoopbackListener() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;

  int port() const { return port_; }
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

  // Waits (at most `limit`) until `count` connections have ended, then gives
  // the bytes of every connection ended so far, in order.
  std::vector<std::string> connections(std::size_t count,
                                       std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
      {
        std::lock_guard lock(mutex_);
        if (done_.size() >= count || std::chrono::steady_clock::now() >= until) return done_;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

 private:
  bool readable(int fd, int ms) {
    pollfd pfd{fd, POLLIN, 0};
    return ::poll(&pfd, 1, ms) > 0;
  }

  void run() {
    while (!stop_) {
      if (!readable(fd_, 20)) continue;
      const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      std::string got;
      if (mode_ == Mode::neverRead) {
        while (!stop_) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      } else {
        const std::size_t limit = mode_ == Mode::closeEarly ? 1000 : std::string::npos;
        char buf[65536];
        // A connection that goes quiet for 10 s is given up on.
        while (got.size() < limit && !stop_ && readable(c, 10000)) {
          const ssize_t n = ::recv(c, buf, std::min(sizeof buf, limit - got.size()), 0);
          if (n <= 0) break;
          got.append(buf, static_cast<std::size_t>(n));
        }
      }
      ::close(c);
      std::lock_guard lock(mutex_);
      done_.push_back(std::move(got));
    }
  }

  Mode mode_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<std::string> done_;
  std::thread thread_;
};

std::string everyByte() {
  std::string bytes;
  for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b);
  return bytes;
}

std::string socketUri(int port) { return "socket://127.0.0.1:" + std::to_string(port); }

// ---------------------------------------------------------------- destinations

struct DestinationCase {
  const char* text;
  bool valid;
  NetDestination::Kind kind;
  const char* host;
  int port;
  const char* queue;
  const char* errorPart;  // for invalid texts: words the reason must hold
};

TEST(NetDestination, ParsesEveryFormAndNamesWhatIsWrong) {
  using K = NetDestination::Kind;
  const std::vector<DestinationCase> cases = {
      {"cups:epson", true, K::cupsQueue, "", 0, "epson", ""},
      {"CUPS:Epson_RX80", true, K::cupsQueue, "", 0, "Epson_RX80", ""},
      {"ipp://127.0.0.1:8631/printers/raw", true, K::ipp, "127.0.0.1", 8631, "raw", ""},
      {"ipp://printhost/printers/raw", true, K::ipp, "printhost", 631, "raw", ""},
      {"ipp://[::1]:632/classes/all", true, K::ipp, "::1", 632, "all", ""},
      {"socket://127.0.0.1", true, K::socket, "127.0.0.1", 9100, "", ""},
      {"socket://127.0.0.1:9101/", true, K::socket, "127.0.0.1", 9101, "", ""},
      {"socket://[::1]:9102", true, K::socket, "::1", 9102, "", ""},
      {"cups:", false, K::cupsQueue, "", 0, "", "no queue name"},
      {"cups:my printer", false, K::cupsQueue, "", 0, "", "not a valid queue name"},
      {"cups:a/b", false, K::cupsQueue, "", 0, "", "not a valid queue name"},
      {"ipp://host/jobs/3", false, K::ipp, "", 0, "", "/printers/QUEUE"},
      {"ipp://host/printers/", false, K::ipp, "", 0, "", "no queue name"},
      {"ipp://host/printers/a%2Fb", false, K::ipp, "", 0, "", "not a valid queue name"},
      {"ipp://host:99999/printers/q", false, K::ipp, "", 0, "", "bad port"},
      {"socket://host:12x", false, K::socket, "", 0, "", "bad port"},
      {"socket://host/lp0", false, K::socket, "", 0, "", "takes no path"},
      {"socket://", false, K::socket, "", 0, "", "no host"},
      {"socket://user@host", false, K::socket, "", 0, "", "user name"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ASSERT_TRUE(gw::isNetworkDestination(c.text));
    std::string error;
    const auto dest = gw::parseNetDestination(c.text, error);
    if (!c.valid) {
      EXPECT_FALSE(dest);
      EXPECT_NE(error.find(c.errorPart), std::string::npos) << error;
      continue;
    }
    ASSERT_TRUE(dest) << error;
    EXPECT_EQ(dest->kind, c.kind);
    EXPECT_EQ(dest->host, c.host);
    EXPECT_EQ(dest->port, c.port);
    EXPECT_EQ(dest->queue, c.queue);
  }
}

TEST(NetDestination, LeavesOtherDestinationsToTheLocalPorts) {
  for (const char* text : {"-", "out.prn", "/dev/usb/lp0", "|lpr -o raw", "cupsjob.txt", "ipp:/x",
                           "socket:/x", "./cups:epson", ""}) {
    EXPECT_FALSE(gw::isNetworkDestination(text)) << text;
  }
}

TEST(NetDestination, AMalformedDestinationFailsAtTheFirstPageWithTheReason) {
  auto port = gw::makePrinterPort("socket://printer/lp0", gw::PortOptions{});
  ASSERT_NE(port, nullptr);
  EXPECT_EQ(port->name(), "socket://printer/lp0");
  gw::PrinterStream stream(port.get());
  EXPECT_EQ(stream.openPrinter(), PrinterFailure::printerIoError);
  EXPECT_NE(stream.failureReason().find("takes no path"), std::string::npos)
      << stream.failureReason();
  EXPECT_FALSE(stream.endJob());
}

// ---------------------------------------------------------------- socket://

// The same items through a stream on the socket port and a stream on the
// memory port: two jobs of two pages each, every byte value, blocks larger
// than the stream's buffer.
struct SentJobs {
  std::string memory;
  std::vector<std::string> perJobMemory;
};

void printJobs(gw::PrinterStream& stream, std::vector<std::string>* perJob,
               gwtest::MemoryPrinterPort* memory) {
  const std::string big(3 * gw::PrinterStream::kBlockSize + 17, '\xff');
  for (int job = 0; job < 2; ++job) {
    const std::size_t before = memory ? memory->bytes.size() : 0;
    for (int page = 0; page < 2; ++page) {
      ASSERT_FALSE(stream.openPrinter()) << stream.failureReason();
      stream.setWidth(136);
      ASSERT_FALSE(
          stream.sendText(std::string("\x1b"
                                      "W\x00",
                                      3)));
      ASSERT_FALSE(stream.sendText(everyByte()));
      ASSERT_FALSE(stream.sendNumber(job * 10 + page));
      ASSERT_FALSE(stream.tabTo(40));
      ASSERT_FALSE(stream.sendText(big));
      ASSERT_FALSE(stream.sendText("\x0c\x1b@"));
      ASSERT_FALSE(stream.closePrinter()) << stream.failureReason();
    }
    ASSERT_FALSE(stream.endJob()) << stream.failureReason();
    if (memory && perJob) perJob->push_back(memory->bytes.substr(before));
  }
}

TEST(SocketPort, DeliversEveryByteInOrderOneConnectionPerJob) {
  LoopbackListener printer(LoopbackListener::Mode::readAll);
  auto port = gw::makePrinterPort(socketUri(printer.port()), gw::PortOptions{});
  gw::PrinterStream viaSocket(port.get());
  ASSERT_NO_FATAL_FAILURE(printJobs(viaSocket, nullptr, nullptr));

  gwtest::MemoryPrinterPort memory;
  gw::PrinterStream viaMemory(&memory);
  std::vector<std::string> expected;
  ASSERT_NO_FATAL_FAILURE(printJobs(viaMemory, &expected, &memory));

  const std::vector<std::string> got = printer.connections(2);
  ASSERT_EQ(got.size(), 2u);
  for (std::size_t job = 0; job < 2; ++job) {
    SCOPED_TRACE("job " + std::to_string(job + 1));
    ASSERT_EQ(got[job].size(), expected[job].size());
    if (got[job] != expected[job]) {
      std::size_t at = 0;
      while (got[job][at] == expected[job][at]) ++at;
      FAIL() << "first difference at byte " << at << ": got " << showBytes(got[job].substr(at, 16))
             << ", sent " << showBytes(expected[job].substr(at, 16));
    }
  }
  EXPECT_EQ(viaSocket.printerColumn(), viaMemory.printerColumn());
}

TEST(SocketPort, ARefusedPortIsAnIoErrorNamingTheAddressAndTheReason) {
  const int port = unusedLoopbackPort();
  auto printer = gw::makePrinterPort(socketUri(port), gw::PortOptions{});
  gw::PrinterStream stream(printer.get());
  EXPECT_EQ(stream.openPrinter(), PrinterFailure::printerIoError);
  const std::string& reason = stream.failureReason();
  EXPECT_NE(reason.find("127.0.0.1:" + std::to_string(port)), std::string::npos) << reason;
  EXPECT_NE(reason.find(std::strerror(ECONNREFUSED)), std::string::npos) << reason;
  EXPECT_FALSE(stream.endJob());
}

// A peer that fails part-way through a large block: the port says how much
// it took before it stopped, and the failure kind.
struct PeerFailureCase {
  const char* name;
  LoopbackListener::Mode mode;
  PrinterFailure expected;
  const char* reasonPart;
};

TEST(SocketPort, APeerThatStopsTakingBytesFailsTheWriteWithTheRightKind) {
  const std::vector<PeerFailureCase> cases = {
      {"never reads", LoopbackListener::Mode::neverRead, PrinterFailure::printerTimeout,
       "took no bytes for 1 second"},
      {"closes early", LoopbackListener::Mode::closeEarly, PrinterFailure::printerIoError,
       "closed the connection"},
  };
  // Far more than the kernel buffers of both ends hold.
  const std::string job(16 << 20, 'x');
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackListener printer(c.mode, 4096);
    gw::SocketPrinterPort port(socketUri(printer.port()), "127.0.0.1", printer.port(), 1);
    ASSERT_TRUE(port.open().ok());
    const PortStatus status = port.write(job);
    EXPECT_EQ(status.failure, c.expected) << status.reason;
    EXPECT_LT(status.accepted, job.size());
    EXPECT_NE(status.reason.find(c.reasonPart), std::string::npos) << status.reason;
    EXPECT_NE(status.reason.find(printer.address()), std::string::npos) << status.reason;
    // The job is over for this connection: no more bytes, no second report.
    EXPECT_FALSE(port.write("more").ok());
    EXPECT_TRUE(port.endJob().ok());
  }
}

TEST(SocketPort, TheNextJobAfterAFailureConnectsAfresh) {
  LoopbackListener printer(LoopbackListener::Mode::closeEarly);
  gw::SocketPrinterPort port(socketUri(printer.port()), "127.0.0.1", printer.port(), 2);
  const std::string job(16 << 20, 'y');
  ASSERT_TRUE(port.open().ok());
  EXPECT_EQ(port.write(job).failure, PrinterFailure::printerIoError);
  port.endJob();

  ASSERT_TRUE(port.open().ok());
  EXPECT_TRUE(port.write(std::string("\0ok\xff", 4)).ok());
  EXPECT_TRUE(port.endJob().ok());
  const auto got = printer.connections(2);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1], std::string("\0ok\xff", 4)) << showBytes(got[1]);
}

}  // namespace
