#include "ports/printerports.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <thread>

#include "devices/keyboard.hpp"
#include "ports/port_command.hpp"
#include "ports/port_device.hpp"
#include "ports/port_fd.hpp"
#include "ports/port_file.hpp"
#include "ports/port_stdout.hpp"
#include "support/processgroup.hpp"
#include "support/rig.hpp"

namespace {

namespace fs = std::filesystem;
using gw::PortStatus;
using gw::PrinterFailure;
using gwtest::showBytes;
using namespace std::chrono_literals;

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every byte value, 0 and 255 among them, and a CR LF: nothing may be
// translated or dropped on the way.
std::string everyByte() {
  std::string bytes;
  for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b);
  return bytes + "\r\n";
}

std::string failureName(const PortStatus& s) {
  return s.failure ? std::string(gw::failureText(*s.failure)) : "ok";
}

// One print job of `pages` pages the way the printer stream drives a port.
PortStatus printJob(gw::PrinterPort& port, const std::vector<std::string>& pages) {
  PortStatus first;
  auto keep = [&](PortStatus s) {
    if (first.ok() && !s.ok()) first = s;
    return s.ok();
  };
  for (const std::string& page : pages) {
    if (!keep(port.open())) break;
    if (!keep(port.write(page))) break;
    if (!keep(port.pageEnd())) break;
    port.close();
  }
  keep(port.endJob());
  return first;
}

struct PortsTest : ::testing::Test {
  fs::path dir;
  void SetUp() override {
    char tmpl[] = "/tmp/gw-ports-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  void TearDown() override { fs::remove_all(dir); }
  std::unique_ptr<gw::PrinterPort> make(const std::string& destination, int timeout = 30) {
    return gw::makePrinterPort(destination, gw::PortOptions{timeout});
  }
};

TEST_F(PortsTest, FileIsAppendedToAndNeverTruncated) {
  const fs::path out = dir / "LPT1.prn";
  { std::ofstream(out, std::ios::binary) << "earlier paper\n"; }
  auto port = make(out.string());
  EXPECT_EQ(port->name(), out.string());
  ASSERT_TRUE(printJob(*port, {everyByte(), "page 2\f\x1b@"}).ok());
  // A second job, and a port made afresh as the next run would make it.
  ASSERT_TRUE(printJob(*port, {"job 2"}).ok());
  ASSERT_TRUE(printJob(*make(out.string()), {"run 2"}).ok());
  const std::string want = "earlier paper\n" + everyByte() + "page 2\f\x1b@" + "job 2" + "run 2";
  EXPECT_EQ(slurp(out), want) << showBytes(slurp(out));
}

// A job long enough for the file to be written out while it goes on still
// leaves exactly its bytes after what the file held.
TEST_F(PortsTest, FileWrittenOutAsTheJobGoesOnKeepsEveryByte) {
  const fs::path out = dir / "long.prn";
  { std::ofstream(out, std::ios::binary) << "earlier paper\n"; }
  std::vector<std::string> pages;
  std::string want = "earlier paper\n";
  for (int k = 0; k < 9; ++k) {
    pages.push_back(std::string(1024 * 1024 - 1, static_cast<char>('a' + k)) + "\f");
    want += pages.back();
  }
  ASSERT_TRUE(printJob(*make(out.string()), pages).ok());
  std::string got(fs::file_size(out), '\0');
  std::ifstream(out, std::ios::binary).read(got.data(), static_cast<std::streamsize>(got.size()));
  EXPECT_TRUE(got == want) << "the file has " << got.size() << " bytes";
}

TEST_F(PortsTest, FileIsCreatedAtTheFirstPageWithTheUmasksMode) {
  const fs::path out = dir / "new.prn";
  const mode_t old = umask(027);
  auto port = make(out.string());
  EXPECT_FALSE(fs::exists(out)) << "nothing printed yet, nothing created";
  ASSERT_TRUE(port->open().ok());
  umask(old);
  ASSERT_TRUE(port->write("x").ok());
  // The page is in the file as soon as it has been handed over, before the
  // job ends.
  EXPECT_EQ(slurp(out), "x");
  EXPECT_TRUE(port->endJob().ok());
  struct stat st {};
  ASSERT_EQ(stat(out.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(PortsTest, DestinationsThatCannotBeOpenedSayWhy) {
  struct Case {
    std::string destination;
    std::string reason;
  };
  const fs::path unwritable = dir / "ro";
  fs::create_directory(unwritable);
  fs::permissions(unwritable, fs::perms::owner_read | fs::perms::owner_exec);
  std::vector<Case> cases = {
      {(dir / "missing" / "out.prn").string(), "No such file or directory"},
      {dir.string(), "Is a directory"},
      {"|", "no command after |"},
      {"|   ", "no command after |"},
      {"", "no destination"},
  };
  // root writes anywhere; the permission case only means something for others.
  if (geteuid() != 0) cases.push_back({(unwritable / "out.prn").string(), "Permission denied"});
  for (const Case& c : cases) {
    auto port = make(c.destination);
    const PortStatus s = port->open();
    EXPECT_EQ(failureName(s), "I/O error") << c.destination;
    EXPECT_EQ(s.reason, c.reason) << c.destination;
    // A write after the failed open reports it again; nothing is lost quietly.
    EXPECT_FALSE(port->write("x").ok()) << c.destination;
  }
}

TEST_F(PortsTest, DevFullIsAPrinterOutOfPaper) {
  auto port = make("/dev/full");
  ASSERT_TRUE(port->open().ok());
  const PortStatus s = port->write("page");
  EXPECT_EQ(failureName(s), "out of paper");
  EXPECT_EQ(s.reason, "No space left on device");
  EXPECT_EQ(s.accepted, 0u);
}

// Only the null device, under any name, says pages may share its writes:
// a write to any other device or to a FIFO may wait, and a signal meanwhile
// must find the pages before it whole.
TEST_F(PortsTest, OnlyTheNullDeviceLetsPagesShareItsWrites) {
  const fs::path fifo = dir / "lp.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  fs::create_symlink("/dev/null", dir / "nothing");
  struct Case {
    std::string destination;
    bool shares;
  };
  for (const Case& c : std::vector<Case>{{"/dev/null", true},
                                         {(dir / "nothing").string(), true},
                                         {"/dev/zero", false},
                                         {"/dev/full", false},
                                         {fifo.string(), false},
                                         {(dir / "out.prn").string(), false}}) {
    SCOPED_TRACE(c.destination);
    auto port = make(c.destination);
    ASSERT_TRUE(port->open().ok());
    EXPECT_EQ(port->intoNullDevice(), c.shares);
    port->endJob();
  }
  ::close(reader);
  // Standard output redirected there, or to a pipe.
  const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  int pipeEnds[2];
  ASSERT_EQ(::pipe(pipeEnds), 0);
  EXPECT_TRUE(gw::StdoutPort(null).intoNullDevice());
  EXPECT_FALSE(gw::StdoutPort(pipeEnds[1]).intoNullDevice());
  for (const int fd : {null, pipeEnds[0], pipeEnds[1]}) ::close(fd);
}

TEST_F(PortsTest, CommandReceivesExactBytesOneProcessPerJob) {
  const fs::path out = dir / "spool";
  const fs::path starts = dir / "starts";
  auto port = make("|echo started >> '" + starts.string() + "'; cat >> '" + out.string() + "'");
  ASSERT_TRUE(printJob(*port, {everyByte(), "page 2"}).ok());
  ASSERT_TRUE(printJob(*port, {std::string("\0job 2", 6)}).ok());
  // A job that printed no page starts no process.
  ASSERT_TRUE(port->endJob().ok());
  EXPECT_EQ(slurp(out), everyByte() + "page 2" + std::string("\0job 2", 6))
      << showBytes(slurp(out));
  EXPECT_EQ(slurp(starts), "started\nstarted\n");
  EXPECT_EQ(dynamic_cast<gw::CommandPort&>(*port).processesStarted(), 2);
}

// Under the full-screen program a command's own output (a spooler's "request
// id is ...") must not land on the screen; from the command line it is shown.
TEST_F(PortsTest, CommandOutputGoesWhereTheProgramSays) {
  for (bool shown : {true, false}) {
    const fs::path where = dir / (shown ? "shown" : "hidden");
    // The shell's own descriptors, as the port gave them.
    const std::string command = "|{ readlink /proc/$$/fd/1; readlink /proc/$$/fd/2; } | cat > '" +
                                where.string() + "'; cat > /dev/null";
    auto port = gw::makePrinterPort(command, gw::PortOptions{30, shown});
    ASSERT_TRUE(printJob(*port, {"page"}).ok());
    const std::string targets = slurp(where);
    SCOPED_TRACE(shown ? "shown" : "hidden");
    if (shown) {
      EXPECT_EQ(targets.find("/dev/null"), std::string::npos) << targets;
    } else {
      EXPECT_EQ(targets, "/dev/null\n/dev/null\n");
    }
  }
}

TEST_F(PortsTest, CommandThatFailsIsAnIoError) {
  struct Case {
    std::string command;
    std::string reasonHas;
    // Big enough by default that the pipe fills and a command that never
    // reads breaks it; a small job fits into the pipe whole.
    std::size_t pageBytes = 1 << 20;
    bool nextJobFails = true;  // a one-byte job
  };
  const std::vector<Case> cases = {
      {"|false", "status 1"},
      {"|exit 3", "status 3"},
      {"|kill -9 $$", "signal 9"},
      {"|no-such-command-here 2>/dev/null", "status 127"},
      // Reads everything, then reports failure: seen only at the job's end.
      {"|cat >/dev/null; exit 4", "status 4"},
      // Exits content without reading the job, or only part of it.
      {"|true", "the command exited before reading everything"},
      {"|true", "the command exited before reading everything", 9 * 1024},
      {"|head -c 100 >/dev/null", "the command exited before reading everything", 9 * 1024, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command + " with pages of " + std::to_string(c.pageBytes));
    const std::string page(c.pageBytes, 'x');
    auto port = make(c.command);
    const PortStatus s = printJob(*port, {page, page});
    EXPECT_EQ(failureName(s), "I/O error") << c.command;
    EXPECT_NE(s.reason.find(c.reasonHas), std::string::npos) << c.command << ": " << s.reason;
    // The next job starts a fresh process.
    EXPECT_EQ(failureName(printJob(*port, {"x"})), c.nextJobFails ? "I/O error" : "ok");
  }
}

TEST_F(PortsTest, CommandThatStopsReadingTimesOutAndIsEnded) {
  gw::CommandPort port("|sleep 30", "exec sleep 30", 50ms);
  ASSERT_TRUE(port.open().ok());
  const PortStatus s = port.write(std::string(1 << 20, 'x'));
  EXPECT_EQ(failureName(s), "time-out");
  EXPECT_GT(s.accepted, 0u) << "the pipe took what it holds";
  EXPECT_LT(s.accepted, std::size_t{1} << 20);
  EXPECT_TRUE(port.endJob().ok()) << "the failure was reported once, at the write";
}

// A command runs in a process group of its own, so a job that is given up,
// by a time-out or by leaving with the job unfinished, ends what the command
// started too, not only its shell.
TEST_F(PortsTest, CommandGivenUpEndsEverythingItStarted) {
  for (bool timeOut : {true, false}) {
    SCOPED_TRACE(timeOut ? "time-out" : "job left unfinished");
    const fs::path pidFile = dir / (timeOut ? "pid1" : "pid2");
    // The shell forks the sleep and waits for it.
    const std::string command = "echo $$ > '" + pidFile.string() + ".tmp'; mv '" +
                                pidFile.string() + ".tmp' '" + pidFile.string() + "'; sleep 30; :";
    pid_t group = -1;
    {
      gw::CommandPort port("|" + command, command, 100ms);
      ASSERT_TRUE(port.open().ok());
      const auto until = std::chrono::steady_clock::now() + 10s;
      while (!fs::exists(pidFile) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(5ms);
      group = std::atoi(slurp(pidFile).c_str());
      ASSERT_GT(group, 0);
      EXPECT_EQ(::getpgid(group), group) << "the shell leads a group of its own";
      if (timeOut) {
        EXPECT_EQ(failureName(port.write(std::string(1 << 20, 'x'))), "time-out");
      }
    }
    EXPECT_TRUE(gwtest::groupGoneSoon(group));
  }
}

// Everything a FIFO's reader gets until the writer closes; nothing when no
// end comes within a few seconds.
std::optional<std::string> readToTheEnd(int fd) {
  std::string got;
  const auto until = std::chrono::steady_clock::now() + 5s;
  char buf[4096];
  while (std::chrono::steady_clock::now() < until) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n == 0) return got;
    if (n > 0) got.append(buf, static_cast<std::size_t>(n));
  }
  return std::nullopt;
}

// A FIFO is written like a printer device: directly, with the time-out. The
// pages of a job share one open; the job's end closes it, so the reader sees
// the end of the job (not only when the program ends), and the next job
// opens it again.
TEST_F(PortsTest, FifoIsWrittenDirectlyAndClosedAtTheJobsEnd) {
  const fs::path fifo = dir / "lp";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  auto port = make(fifo.string());
  ASSERT_NE(dynamic_cast<gw::DevicePort*>(port.get()), nullptr);
  for (const std::string last : {"end", "second job"}) {
    SCOPED_TRACE(last);
    const int rd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(rd, 0);
    std::optional<std::string> got;
    std::thread reader([&] { got = readToTheEnd(rd); });
    const PortStatus s = printJob(*port, {everyByte(), last});
    reader.join();
    ::close(rd);
    EXPECT_TRUE(s.ok()) << s.reason;
    ASSERT_TRUE(got) << "the reader saw no end after the job";
    EXPECT_EQ(*got, everyByte() + last) << showBytes(*got);
  }
}

// A waiter that notes every wait; it gives the wait up (as a request to end
// does once its grace is over) from the given wait on, and can run something
// at each wait.
class NotingWaiter final : public gw::IoWaiter {
 public:
  struct Wait {
    int fd;
    short events;
  };
  std::vector<Wait> waits;
  int giveUpAt = 0;  // 0: never
  int keyAt = 0;     // a key arrives at this wait, when the wait takes one; 0: never
  std::function<void()> meanwhile;
  Woken wait(int fd, short events, int timeoutMs, bool keyEnds) override {
    waits.push_back({fd, events});
    if (giveUpAt > 0 && static_cast<int>(waits.size()) >= giveUpAt)
      throw gw::TerminationRequest{SIGINT};
    if (keyEnds && keyAt > 0 && static_cast<int>(waits.size()) >= keyAt) return Woken::key;
    if (meanwhile) meanwhile();
    // At most 10 ms a wait, also one without a limit: the caller waits again.
    return gw::waitOn(nullptr, fd, events, timeoutMs < 0 ? 10 : std::min(timeoutMs, 10));
  }
};

// A printer that is slow to appear or to take bytes is waited for through
// the program's waiter, not in a sleep or a poll of the port's own; a wait
// given up leaves in the FIFO exactly the bytes written before it.
TEST_F(PortsTest, DeviceWaitsGoThroughTheWaiter) {
  const fs::path fifo = dir / "lp";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  gw::DevicePort port(fifo.string(), 5000ms);
  NotingWaiter waiter;
  port.setWaiter(&waiter);
  int rd = -1;
  waiter.meanwhile = [&] {
    if (waiter.waits.size() == 3) rd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  };
  ASSERT_TRUE(port.open().ok());
  ASSERT_GE(rd, 0);
  ASSERT_EQ(waiter.waits.size(), 3u) << "the open waited for a reader through the waiter";
  EXPECT_EQ(waiter.waits[0].fd, -1);

  ::fcntl(rd, F_SETPIPE_SZ, 4096);
  waiter.waits.clear();
  waiter.meanwhile = nullptr;
  waiter.giveUpAt = 1;
  std::string data(20000, 'z');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>('a' + i % 26);
  EXPECT_THROW(port.write(data), gw::TerminationRequest);
  ASSERT_EQ(waiter.waits.size(), 1u);
  EXPECT_EQ(waiter.waits[0].events, POLLOUT);
  EXPECT_GE(waiter.waits[0].fd, 0);
  std::string drained;
  char buf[4096];
  for (ssize_t n; (n = ::read(rd, buf, sizeof buf)) > 0;)
    drained.append(buf, static_cast<std::size_t>(n));
  EXPECT_FALSE(drained.empty());
  EXPECT_LT(drained.size(), data.size());
  EXPECT_EQ(drained, data.substr(0, drained.size()));
  EXPECT_TRUE(port.endJob().ok());
  ::close(rd);
}

// A command that reads its whole job and then takes its time is waited for
// through the waiter: a key gives the job up and a request to end goes on
// up, and either way the command's group is ended at once; a command that
// ends by itself is waited for to its end.
TEST_F(PortsTest, TheEndOfACommandIsWaitedForThroughTheWaiter) {
  struct Case {
    const char* name;
    int keyAt;
    int giveUpAt;
    const char* command;
    const char* expected;  // the job's end, or "thrown"
  };
  const std::vector<Case> cases = {
      {"a key while it runs on", 3, 0, "cat >/dev/null; sleep 30", "I/O error"},
      {"a request to end while it runs on", 0, 3, "cat >/dev/null; sleep 30", "thrown"},
      {"a command that ends by itself", 0, 0, "cat >/dev/null; sleep 0.2", "ok"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path pidFile = dir / "pid";
    fs::remove(pidFile);
    const std::string command = "echo $$ > '" + pidFile.string() + "'; " + std::string(c.command);
    gw::CommandPort port("|" + command, command, 5000ms);
    NotingWaiter waiter;
    waiter.keyAt = c.keyAt;
    waiter.giveUpAt = c.giveUpAt;
    port.setWaiter(&waiter);
    ASSERT_TRUE(port.open().ok());
    ASSERT_TRUE(port.write("the whole job").ok());
    const auto started = std::chrono::steady_clock::now();
    if (std::string(c.expected) == "thrown") {
      EXPECT_THROW((void)port.endJob(), gw::TerminationRequest);
      EXPECT_TRUE(port.endJob().ok()) << "nothing is left to wait for";
    } else {
      const PortStatus s = port.endJob();
      EXPECT_EQ(failureName(s), c.expected) << s.reason;
      if (c.keyAt > 0) {
        EXPECT_NE(s.reason.find("given up"), std::string::npos) << s.reason;
      }
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    EXPECT_GE(waiter.waits.size(), 1u) << "the wait went through the waiter";
    const pid_t group = std::atoi(slurp(pidFile).c_str());
    ASSERT_GT(group, 0);
    EXPECT_TRUE(gwtest::groupGoneSoon(group));
  }
}

TEST_F(PortsTest, FifoNobodyReadsTimesOut) {
  const fs::path fifo = dir / "lp";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  {
    gw::DevicePort port(fifo.string(), 30ms);
    EXPECT_EQ(failureName(port.open()), "time-out");
  }
  // A reader that holds the FIFO open but takes nothing: the accepted count
  // is exactly what reached it.
  const int rd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(rd, 0);
  gw::DevicePort port(fifo.string(), 30ms);
  ASSERT_TRUE(port.open().ok());
  const PortStatus s = port.write(std::string(1 << 20, 'y'));
  EXPECT_EQ(failureName(s), "time-out");
  EXPECT_EQ(s.reason, "no byte accepted for 30 ms");
  std::string drained;
  char buf[4096];
  for (ssize_t n; (n = ::read(rd, buf, sizeof buf)) > 0;)
    drained.append(buf, static_cast<std::size_t>(n));
  EXPECT_EQ(drained.size(), s.accepted);
  ::close(rd);
}

// A FIFO whose reader drains it more slowly than the time-out lets a write
// wait (its pipe of 4 KiB takes a write again only once it is empty): the
// printer is taking bytes all the while, and the job goes through whole,
// for a device port and a command writing into such a FIFO alike.
TEST_F(PortsTest, APrinterThatDrainsItsPipeSlowlyIsNotTimedOut) {
  for (const bool command : {false, true}) {
    SCOPED_TRACE(command ? "|COMMAND" : "FIFO");
    const fs::path fifo = dir / (command ? "sink" : "lp");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int rd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(rd, 0);
    if (::fcntl(rd, F_SETPIPE_SZ, 4096) != 4096) GTEST_SKIP() << "cannot set the pipe's size";
    // 3,000 bytes a second: the first 4 KiB take 1.4 s, the time-out is 1 s.
    std::atomic<bool> done{false};
    std::string got;
    std::thread reader([&] {
      char buf[300];
      while (!done) {
        std::this_thread::sleep_for(100ms);
        const ssize_t n = ::read(rd, buf, sizeof buf);
        if (n > 0) got.append(buf, static_cast<std::size_t>(n));
        if (n == 0 && !got.empty()) break;
      }
    });
    const std::string page(6000, 'p');
    // dd holds at most 512 bytes of its own between the two pipes.
    auto port = make(command ? "|exec dd bs=512 status=none > " + fifo.string() : fifo.string(), 1);
    const PortStatus s = printJob(*port, {page});
    done = !s.ok();
    reader.join();
    ::close(rd);
    EXPECT_TRUE(s.ok()) << failureName(s) << ": " << s.reason;
    EXPECT_EQ(got.size(), page.size());
  }
}

// A name that leads to nothing when the port is made and to a FIFO by the
// job (the FIFO made after the program started) is written as the FIFO it
// is: a reader that takes nothing makes the write time out, as a device's
// would, rather than hold the program in write(); with no reader at all the
// open times out rather than waiting in open(). The next job looks again.
TEST_F(PortsTest, ANameThatComesToLeadToAFifoIsWrittenAsADevice) {
  const fs::path fifo = dir / "lp.fifo";
  auto port = make(fifo.string(), 1);
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(port->writesNeverWait());
  EXPECT_EQ(failureName(port->open()), "time-out");
  EXPECT_TRUE(port->endJob().ok());

  const int rd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(rd, 0);
  ASSERT_TRUE(port->open().ok());
  const PortStatus s = port->write(std::string(1 << 20, 'y'));
  EXPECT_EQ(failureName(s), "time-out");
  std::string drained;
  char buf[4096];
  for (ssize_t n; (n = ::read(rd, buf, sizeof buf)) > 0;)
    drained.append(buf, static_cast<std::size_t>(n));
  EXPECT_EQ(drained.size(), s.accepted);
  EXPECT_TRUE(port->endJob().ok());
  ::close(rd);

  // A regular file there again: appended to as ever.
  fs::remove(fifo);
  ASSERT_TRUE(port->open().ok());
  ASSERT_TRUE(port->write("page").ok());
  ASSERT_TRUE(port->endJob().ok());
  EXPECT_EQ(slurp(fifo), "page");
}

TEST(DeviceStatus, LinesOfTheParallelPortDecode) {
  struct Case {
    int reg;
    bool paperOut, error, selected;
  };
  // 0x20 paper out, 0x10 selected, 0x08 error line (active low).
  const std::vector<Case> cases = {
      {0x18, false, false, true}, {0x38, true, false, true},  {0x10, false, true, true},
      {0x00, false, true, false}, {0x28, true, false, false},
  };
  for (const Case& c : cases) {
    const gw::DeviceStatus s = gw::decodeLpStatus(c.reg);
    EXPECT_EQ(s.paperOut, c.paperOut) << std::hex << c.reg;
    EXPECT_EQ(s.error, c.error) << std::hex << c.reg;
    EXPECT_EQ(s.selected, c.selected) << std::hex << c.reg;
  }
}

TEST(DeviceStatus, ReportedStatusStopsThePageBeforeItsBytes) {
  struct Case {
    int reg;
    std::string failure, reason;
  };
  const std::vector<Case> cases = {
      {0x18, "ok", ""},
      {0x38, "out of paper", "the printer reports paper out"},
      {0x10, "I/O error", "the printer reports an error"},
      {0x00, "I/O error", "the printer reports an error and is off line"},
  };
  for (const Case& c : cases) {
    static int reg;
    reg = c.reg;
    gw::DevicePort port("/dev/null", 1s);
    ASSERT_TRUE(port.open().ok());
    port.setStatusReader([](int) -> std::optional<int> { return reg; });
    const PortStatus s = port.write("page");
    EXPECT_EQ(failureName(s), c.failure) << std::hex << c.reg;
    EXPECT_EQ(s.reason, c.reason) << std::hex << c.reg;
    EXPECT_EQ(s.accepted, s.ok() ? 4u : 0u) << std::hex << c.reg;
  }
}

TEST(StdoutPort, ReaderGoneIsAnIoErrorNotTheEndOfTheProgram) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ::close(fds[0]);
  gw::StdoutPort port(fds[1]);
  EXPECT_EQ(port.name(), "standard output");
  const PortStatus s = port.write("bytes");
  EXPECT_EQ(failureName(s), "I/O error");
  EXPECT_EQ(s.reason, "Broken pipe");
  ::close(fds[1]);
}

// The write loop against a descriptor that misbehaves in scripted ways.
struct ScriptedWrite {
  std::deque<long> steps;  // > 0: accept up to that many; 0: accept all; < 0: fail with -errno
  std::string written;
};
ScriptedWrite* script = nullptr;

ssize_t fakeWrite(int, const void* data, std::size_t count) {
  if (script->steps.empty()) {
    script->written.append(static_cast<const char*>(data), count);
    return static_cast<ssize_t>(count);
  }
  const long step = script->steps.front();
  script->steps.pop_front();
  if (step < 0) {
    errno = static_cast<int>(-step);
    return -1;
  }
  const std::size_t n = step == 0 ? count : std::min(count, static_cast<std::size_t>(step));
  script->written.append(static_cast<const char*>(data), n);
  return static_cast<ssize_t>(n);
}
int readyPoll(pollfd*, nfds_t, int) { return 1; }
int neverReadyPoll(pollfd*, nfds_t, int ms) {
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  return 0;
}

TEST(WriteAll, InterruptionsShortWritesAndFailuresCountExactly) {
  struct Case {
    const char* name;
    std::deque<long> steps;
    std::string failure;
    std::size_t accepted;
    std::string reason;
  };
  const std::string block = "0123456789";
  const std::vector<Case> cases = {
      {"whole", {0}, "ok", 10, ""},
      {"interrupted then whole", {-EINTR, -EINTR, 0}, "ok", 10, ""},
      {"short writes", {3, -EINTR, 1, 4, 2}, "ok", 10, ""},
      {"would block, then ready", {2, -EAGAIN, 0}, "ok", 10, ""},
      {"disk full after 4", {4, -ENOSPC}, "out of paper", 4, "No space left on device"},
      {"quota after 7", {7, -EDQUOT}, "out of paper", 7, "Disk quota exceeded"},
      {"device error", {-EIO}, "I/O error", 0, "Input/output error"},
      {"reader gone after 9", {9, -EPIPE}, "I/O error", 9, "Broken pipe"},
  };
  for (const Case& c : cases) {
    ScriptedWrite s{c.steps, {}};
    script = &s;
    const PortStatus status = gw::writeAll({&fakeWrite, &readyPoll}, 7, block, 1s);
    EXPECT_EQ(failureName(status), c.failure) << c.name;
    EXPECT_EQ(status.accepted, c.accepted) << c.name;
    EXPECT_EQ(status.reason, c.reason) << c.name;
    EXPECT_EQ(s.written, block.substr(0, c.accepted)) << c.name;
  }
  script = nullptr;
}

TEST(WriteAll, NoProgressForTheTimeOutIsATimeOut) {
  // Five bytes, then a descriptor that stays full however often it is tried.
  ScriptedWrite s{{5}, {}};
  s.steps.insert(s.steps.end(), 1000, -EAGAIN);
  script = &s;
  const PortStatus status = gw::writeAll({&fakeWrite, &neverReadyPoll}, 7, "0123456789", 20ms);
  script = nullptr;
  EXPECT_EQ(failureName(status), "time-out");
  EXPECT_EQ(status.accepted, 5u);
  EXPECT_EQ(status.reason, "no byte accepted for 20 ms");
}

// A descriptor on a clock of its own: poll() never calls it ready and only
// moves the clock on; room for a few bytes appears at a set moment, as on a
// socket whose peer's kernel makes room without poll() reporting it.
namespace quiet {
std::chrono::steady_clock::time_point clock;
std::optional<std::chrono::milliseconds> roomAt;  // from the start
std::chrono::steady_clock::time_point start;
std::chrono::steady_clock::time_point now() { return clock; }
int poll(pollfd*, nfds_t, int ms) {
  clock += std::chrono::milliseconds(ms);
  return 0;
}
ssize_t write(int, const void*, std::size_t) {
  if (roomAt && clock - start >= *roomAt) {
    roomAt.reset();
    return 3;
  }
  errno = EAGAIN;
  return -1;
}
}  // namespace quiet

TEST(WriteAll, RoomFoundDuringAWaitIsUsedAndTheTimeOutRunsFromThen) {
  struct Case {
    std::optional<std::chrono::milliseconds> roomAt;
    std::size_t accepted;
    std::chrono::milliseconds lastProgress;  // when the time-out starts running
  };
  const std::chrono::milliseconds timeout = 1000ms;
  const std::vector<Case> cases = {{std::nullopt, 0, 0ms}, {300ms, 3, 300ms}, {950ms, 3, 950ms}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.roomAt ? c.roomAt->count() : -1);
    quiet::start = quiet::clock = std::chrono::steady_clock::time_point{} + 1h;
    quiet::roomAt = c.roomAt;
    const PortStatus s =
        gw::writeAll({&quiet::write, &quiet::poll, &quiet::now}, 7, "0123456789", timeout);
    EXPECT_EQ(failureName(s), "time-out");
    EXPECT_EQ(s.accepted, c.accepted);
    // Reported a whole time-out after the last bytes went, and not much
    // later: room is looked for while the wait goes on.
    const auto reportedAt = quiet::clock - quiet::start;
    EXPECT_GE(reportedAt, c.lastProgress + timeout);
    EXPECT_LE(reportedAt, c.lastProgress + timeout + timeout / 4);
  }
}

// A pipe that its reader drains at a set speed, on a clock of its own: it
// takes a write only once it is empty (a pipe takes a write again once a
// whole page of it is free), and until then only what waits in it shrinks.
namespace draining {
std::chrono::steady_clock::time_point clock;
std::chrono::steady_clock::time_point start;
long perSecond = 0;      // bytes the reader takes a second
long stopsAfter = 0;     // bytes it takes in all, then nothing
long queuedAtStart = 0;  // what waits in the pipe when the write begins
long taken() {
  const long ms = std::chrono::duration_cast<std::chrono::milliseconds>(clock - start).count();
  return std::min({ms * perSecond / 1000, stopsAfter, queuedAtStart});
}
std::chrono::steady_clock::time_point now() { return clock; }
int queued(int) { return static_cast<int>(queuedAtStart - taken()); }
ssize_t write(int, const void*, std::size_t n) {
  if (queued(7) > 0) {
    errno = EAGAIN;
    return -1;
  }
  return static_cast<ssize_t>(n);
}
// The waiter's sleep moves the clock on; it counts what it is told.
struct Waiter final : gw::IoWaiter {
  int told = 0;
  Woken wait(int, short, int ms, bool) override {
    clock += std::chrono::milliseconds(ms < 0 ? 1000 : ms);
    return Woken::timedOut;
  }
  void printerTookBytes() override { ++told; }
};
}  // namespace draining

// A printer that drains its pipe slowly takes bytes all the while: the
// time-out runs from the last byte it took, not from the last write the
// pipe accepted (a FIFO read at 160 characters a second takes 25 s over
// 4 KiB), and the waiter hears of every byte taken, so that a key's stop
// waits on; a printer that stops taking them is timed out a time-out after
// its last byte.
TEST(WriteAll, APipeThatDrainsIsAPrinterTakingBytes) {
  struct Case {
    const char* name;
    long perSecond;
    long stopsAfter;
    std::string failure;
    std::chrono::milliseconds reportedAfter;  // at least; at most a quarter second more
  };
  const std::vector<Case> cases = {
      {"160 characters a second", 160, 1L << 30, "ok", 25600ms},
      {"1,500 bytes a second", 1500, 1L << 30, "ok", 2731ms},
      {"stops after 800 bytes", 160, 800, "time-out", 5000ms + 2000ms},
      {"takes nothing", 160, 0, "time-out", 2000ms},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    draining::start = draining::clock = std::chrono::steady_clock::time_point{} + 1h;
    draining::perSecond = c.perSecond;
    draining::stopsAfter = c.stopsAfter;
    draining::queuedAtStart = 4096;
    draining::Waiter waiter;
    const PortStatus s =
        gw::writeAll({&draining::write, &quiet::poll, &draining::now, &draining::queued}, 7,
                     "0123456789", 2000ms, &waiter);
    EXPECT_EQ(failureName(s), c.failure);
    EXPECT_EQ(s.accepted, c.failure == "ok" ? 10u : 0u);
    const auto reportedAt = draining::clock - draining::start;
    EXPECT_GE(reportedAt, c.reportedAfter);
    EXPECT_LE(reportedAt, c.reportedAfter + 250ms);
    if (c.stopsAfter > 0) {
      EXPECT_GE(waiter.told, 8) << "told at every look that found bytes taken";
    } else {
      EXPECT_EQ(waiter.told, 0);
    }
  }
}

}  // namespace
