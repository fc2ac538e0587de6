// CUPS destinations against a private cupsd on 127.0.0.1: a job sent through
// cups:QUEUE or ipp:// reaches the queue's backend byte for byte as the
// stream made it; a missing queue, a refused port and a server that never
// answers fail with the right kind and words; gridweaver printers lists the
// queue as raw.
#include "net/net_cups.hpp"

#include <cups/cups.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "commands/printerscommand.hpp"
#include "devices/printerstream.hpp"
#include "ports/printerports.hpp"
#include "support/cupsd.hpp"
#include "support/loopback.hpp"
#include "support/rig.hpp"

namespace {

using gw::PrinterFailure;
using gwtest::PrivateCupsd;
using gwtest::showBytes;

// Two pages of a job: every byte value, ESC sequences holding 0, blocks
// larger than the stream's buffer, the page ends.
void printJob(gw::PrinterStream& stream, int job) {
  // Each value from 0 to 255 occurs once, so a zero byte that ended a string early, or a high byte
  // altered on the way, would show up in the comparison.
  std::string everyByte;
  for (int b = 0; b < 256; ++b) everyByte += static_cast<char>(b);
  // The length is no multiple of the block size, so the last piece is a partial block. The letter
  // follows the job number: job 0 is filled with 'a' and job 1 with 'b', so swapped jobs can't
  // compare equal.
  const std::string big(2 * gw::PrinterStream::kBlockSize + 5, static_cast<char>('a' + job));
  for (int page = 0; page < 2; ++page) {
    // The stream's calls give a false value on success. A failed ASSERT returns from this helper
    // only, so a test that must stop wraps the call in ASSERT_NO_FATAL_FAILURE.
    ASSERT_FALSE(stream.openPrinter()) << stream.failureReason();
    stream.setWidth(96);
    // The length 5 is needed because the last byte is 0: built from the literal alone, the string
    // would end after the W and lose it.
    ASSERT_FALSE(stream.sendText(std::string("\x1b@\x1bW\x00", 5)));
    ASSERT_FALSE(stream.sendText(everyByte));
    ASSERT_FALSE(stream.sendNumber(page + 1));
    ASSERT_FALSE(stream.sendText(big));
    ASSERT_FALSE(stream.sendText("\x0c\x1b@"));
    ASSERT_FALSE(stream.closePrinter()) << stream.failureReason();
  }
  // Ending the job comes after both pages, so closing the printer between pages must not split
  // them into two jobs.
  ASSERT_FALSE(stream.endJob()) << stream.failureReason();
}

// The same job on the memory printer: what a file would hold.
std::string expectedBytes(int job) {
  // Declared before the stream, which holds a pointer to it, so the port outlives its user.
  gwtest::MemoryPrinterPort memory;
  gw::PrinterStream stream(&memory);
  printJob(stream, job);
  return memory.bytes;
}

// The caller passes the backend's output and the reference bytes; an empty optional means that no
// output turned up.
void expectSameBytes(const std::optional<std::string>& got, const std::string& sent) {
  ASSERT_TRUE(got) << "the backend wrote no job file in time";
  ASSERT_EQ(got->size(), sent.size());
  if (*got == sent) return;
  // The search needs no bounds check: the sizes are equal and the contents differ, so a mismatch
  // exists before the end. For "abc" against "abd" it stops at 2.
  std::size_t at = 0;
  while ((*got)[at] == sent[at]) ++at;
  FAIL() << "first difference at byte " << at << ": got " << showBytes(got->substr(at, 16))
         << ", sent " << showBytes(sent.substr(at, 16));
}

// Points libcups's configured server somewhere for the test's lifetime.
class CupsServerEnv {
 public:
  explicit CupsServerEnv(const std::string& server) {
    // Copied into a string at once, because the pointer from getenv may not survive the setenv
    // below.
    if (const char* old = std::getenv("CUPS_SERVER")) old_ = old;
    ::setenv("CUPS_SERVER", server.c_str(), 1);
    cupsSetServer(nullptr);  // forget the server libcups looked up before
  }
  ~CupsServerEnv() {
    if (old_) {
      ::setenv("CUPS_SERVER", old_->c_str(), 1);
    } else {
      ::unsetenv("CUPS_SERVER");
    }
    // The lookup made during the test has to be dropped as well, or later tests would go on using
    // its server.
    cupsSetServer(nullptr);
  }

 private:
  // Empty when the variable was not set at all, which differs from set to an empty text: the first
  // is undone by unsetenv, the second by setenv.
  std::optional<std::string> old_;
};

// One private server is started for the whole suite and shared by its tests. Tests that stop a
// server or need it without queues start their own.
class CupsPort : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!PrivateCupsd::installed()) return;
    server_ = new PrivateCupsd;
    // The outcome is kept rather than asserted here, so that SetUp can report it for each test. An
    // empty text means the start succeeded.
    startError_ = new std::string(server_->start());
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
    delete startError_;
    startError_ = nullptr;
  }
  void SetUp() override {
    // This must come before the next line: without an installed server both pointers are null, and
    // the skip returns before startError_ is dereferenced.
    if (!server_) GTEST_SKIP() << "cupsd or lpadmin is not installed";
    ASSERT_EQ(*startError_, "") << "the private cupsd did not start";
  }

  static std::string ippUri(const std::string& queue) {
    return "ipp://" + server_->server() + "/printers/" + queue;
  }
  // Gives 0 for a port of another type or a null one, which the callers' check for a number above
  // 0 turns into a failure.
  static int jobOf(gw::PrinterPort* port) {
    auto* cups = dynamic_cast<gw::CupsPrinterPort*>(port);
    return cups ? cups->jobId() : 0;
  }

  static PrivateCupsd* server_;
  static std::string* startError_;
};

PrivateCupsd* CupsPort::server_ = nullptr;
std::string* CupsPort::startError_ = nullptr;

TEST_F(CupsPort, AnIppJobArrivesByteForByteAsTheStreamMadeIt) {
  auto port = gw::makePrinterPort(ippUri("testraw"), gw::PortOptions{});
  gw::PrinterStream stream(port.get());
  ASSERT_NO_FATAL_FAILURE(printJob(stream, 0));
  const int job = jobOf(port.get());
  ASSERT_GT(job, 0);
  expectSameBytes(server_->jobOutput(job), expectedBytes(0));
}

TEST_F(CupsPort, EachPrintJobOnACupsQueueIsOneSpoolerJob) {
  // A cups: destination names no server, so libcups has to be pointed at the private one before
  // the port is made. Declared first, the setting is also undone last, after the stream and port
  // are gone.
  CupsServerEnv env(server_->server());
  auto port = gw::makePrinterPort("cups:testraw", gw::PortOptions{});
  gw::PrinterStream stream(port.get());
  std::vector<int> jobs;
  for (int job = 0; job < 2; ++job) {
    ASSERT_NO_FATAL_FAILURE(printJob(stream, job));
    // Read right after each job, since the same port carries the next one.
    jobs.push_back(jobOf(port.get()));
  }
  ASSERT_GT(jobs[0], 0);
  ASSERT_NE(jobs[0], jobs[1]);
  for (int job = 0; job < 2; ++job) {
    SCOPED_TRACE("job " + std::to_string(job + 1));
    expectSameBytes(server_->jobOutput(jobs[job]), expectedBytes(job));
  }
}

// Every entry of reasonParts must occur somewhere in the failure text.
struct RefusalCase {
  const char* name;
  std::string destination;
  std::vector<std::string> reasonParts;
};

TEST_F(CupsPort, AQueueOrServerThatCannotTakeTheJobIsAnIoErrorWithTheRealReason) {
  const int closedPort = gwtest::freeLoopbackPort();
  const std::string refused = "127.0.0.1:" + std::to_string(closedPort);
  const std::vector<RefusalCase> cases = {
      {"no such queue", ippUri("nosuch"), {"no queue \"nosuch\"", server_->server()}},
      {"refused port",
       "ipp://" + refused + "/printers/testraw",
       {refused, std::strerror(ECONNREFUSED)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto port = gw::makePrinterPort(c.destination, gw::PortOptions{});
    gw::PrinterStream stream(port.get());
    // Both refusals have to surface when the first page is opened, before any data is sent.
    EXPECT_EQ(stream.openPrinter(), PrinterFailure::printerIoError);
    for (const auto& part : c.reasonParts)
      EXPECT_NE(stream.failureReason().find(part), std::string::npos) << stream.failureReason();
    EXPECT_EQ(stream.failureReason().find("Host is down"), std::string::npos);
    // The failure was already reported by openPrinter, so ending the job that never began must not
    // report it again.
    EXPECT_FALSE(stream.endJob());
  }
}

TEST_F(CupsPort, AServerThatNeverAnswersIsATimeOut) {
  // A listening socket nobody accepts on: the kernel completes the
  // connection and buffers the request, and no answer ever comes.
  int listening = 0;
  // The call also stores the chosen port number in its argument.
  const int fd = gwtest::bindLoopback(listening);
  ::listen(fd, 4);
  const std::string where = "127.0.0.1:" + std::to_string(listening);

  gw::PortOptions options;
  options.timeoutSeconds = 1;
  auto port = gw::makePrinterPort("ipp://" + where + "/printers/testraw", options);
  // Opening already waits for the server's answer, so the one-second limit expires here and not in
  // a later write.
  const gw::PortStatus status = port->open();
  EXPECT_EQ(status.failure, PrinterFailure::printerTimeout) << status.reason;
  EXPECT_NE(status.reason.find(where), std::string::npos) << status.reason;
  EXPECT_NE(status.reason.find("did not answer for 1 second"), std::string::npos) << status.reason;
  EXPECT_TRUE(port->endJob().ok());
  ::close(fd);
}

TEST_F(CupsPort, AServerThatGoesAwayMidJobIsAnIoErrorAndTheNextJobReportsItAtOnce) {
  // A server of its own, since stopping the shared one would break the other tests of the suite.
  PrivateCupsd doomed;
  ASSERT_EQ(doomed.start(), "");
  auto port =
      gw::makePrinterPort("ipp://" + doomed.server() + "/printers/testraw", gw::PortOptions{});
  ASSERT_TRUE(port->open().ok());
  ASSERT_TRUE(port->write("first bytes").ok());
  // Taken while the server still runs, for the check of the message after it has stopped.
  const std::string where = doomed.server();
  doomed.stop();

  // Far more than the connection buffers hold, so the loss shows in write.
  const std::string rest(16 << 20, 'z');
  const gw::PortStatus lost = port->write(rest);
  EXPECT_EQ(lost.failure, PrinterFailure::printerIoError) << lost.reason;
  // The port reports how many bytes it took before the loss, which must be short of the whole 16
  // MiB.
  EXPECT_LT(lost.accepted, rest.size());
  EXPECT_NE(lost.reason.find(where), std::string::npos) << lost.reason;
  EXPECT_TRUE(port->endJob().ok());

  // The same port object is reused: the earlier loss must not stick, and a new connection attempt
  // meets a port where nothing listens any more.
  const gw::PortStatus next = port->open();
  EXPECT_EQ(next.failure, PrinterFailure::printerIoError);
  EXPECT_NE(next.reason.find(std::strerror(ECONNREFUSED)), std::string::npos) << next.reason;
}

TEST_F(CupsPort, PrintersListsTheQueueAsRaw) {
  std::ostringstream out, err;
  EXPECT_EQ(gw::listPrinters({server_->server()}, out, err), 0) << err.str();
  EXPECT_NE(out.str().find("Print queues on " + server_->server()), std::string::npos) << out.str();
  // The closing newline pins the end of the row, so extra text after the model name would fail.
  EXPECT_NE(out.str().find("  testraw  raw     Local Raw Printer\n"), std::string::npos)
      << out.str();
  EXPECT_EQ(err.str(), "");
}

TEST_F(CupsPort, PrintersOnAnEmptyServerSaysSoAndAnUnreachableOneFails) {
  PrivateCupsd empty;
  ASSERT_EQ(empty.start(/*addQueue=*/false), "");
  std::ostringstream out, err;
  EXPECT_EQ(gw::listPrinters({empty.server()}, out, err), 0) << err.str();
  EXPECT_EQ(out.str(), "No print queues on " + empty.server() + ".\n");
  const std::string gone = empty.server();
  empty.stop();

  // Fresh streams keep the first listing out of the checks that the failing call writes only to
  // the error stream.
  std::ostringstream out2, err2;
  EXPECT_EQ(gw::listPrinters({gone}, out2, err2), 1);
  EXPECT_EQ(out2.str(), "");
  EXPECT_EQ(err2.str(), "gridweaver: cannot reach the print server " + gone + ": " +
                            std::strerror(ECONNREFUSED) + "\n");
}

TEST(RawQueue, TellsADriverlessQueueFromOneWithADriver) {
  EXPECT_TRUE(gw::isRawQueue("Local Raw Printer"));
  // An empty model text counts as raw too.
  EXPECT_TRUE(gw::isRawQueue(""));
  EXPECT_FALSE(gw::isRawQueue("HP LaserJet 4 Plus, hpcups 3.22"));
  EXPECT_FALSE(gw::isRawQueue("Generic PostScript Printer"));
}

}  // namespace
