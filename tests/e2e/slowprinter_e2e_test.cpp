// The interactive program with a printer that takes its time, an input that
// arrives as it is written, a terminal that goes away and a file size limit,
// in a real terminal (tmux on a private socket).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "e2e/tmux.hpp"
#include "support/loopback.hpp"
#include "support/rig.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The 40 x 25 screen stands centred in the 80 x 30 terminal.
constexpr int kTop = 2;
constexpr int kLeft = 20;
const std::string kPageEnd = "\f\x1b@";
const std::string kDoubleLine = "════════════════════════════════════════";  // 40 of them

// Lines that fit the 60-character condensed column: a page of them is about
// 7 KB, more than the printer's pipe holds.
std::string story(int count) {
  std::string text;
  for (int n = 1; n <= count; ++n)
    text += "Line " + std::to_string(n) + " of a story the printer takes its time over\r\n";
  return text;
}

// Lines that fit the 34-character pica column.
std::string shortStory(int count) {
  std::string text;
  for (int n = 1; n <= count; ++n) text += "Line " + std::to_string(n) + " of a short story\r\n";
  return text;
}

// The pipe holds 4 KiB, in one page of the kernel's: small writes fill it to
// within one write of its end.
constexpr int kFull = 4096 - 200;

// A FIFO as the printer, read by a thread of the test that takes nothing
// until released, then everything up to the end of the job. Its pipe holds
// 4 KiB.
class SlowPrinter {
 public:
  explicit SlowPrinter(const std::string& path) {
    ::mkfifo(path.c_str(), 0600);
    fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
    size_ = fd_ >= 0 ? ::fcntl(fd_, F_SETPIPE_SZ, 4096) : -1;
    thread_ = std::thread([this] { run(); });
  }
  ~SlowPrinter() {
    stop_ = true;
    thread_.join();
    if (fd_ >= 0) ::close(fd_);
  }
  bool ready() const { return size_ == 4096; }
  void release() { released_ = true; }
  // Released by the reading thread itself once `ready` holds (looked at
  // every millisecond): the printer starts taking bytes a moment after the
  // program did something, with no round trip through the test.
  void releaseWhen(std::function<bool()> ready) {
    std::lock_guard<std::mutex> lock(mutex_);
    releaseWhen_ = std::move(ready);
  }
  bool released() const { return released_; }
  // Bytes waiting in the pipe, not yet taken.
  int held() const {
    int n = 0;
    return ::ioctl(fd_, FIONREAD, &n) == 0 ? n : -1;
  }
  // The writer closed the FIFO after the reader took everything.
  bool ended() const { return ended_; }
  std::string bytes() {
    std::lock_guard<std::mutex> lock(mutex_);
    return bytes_;
  }

 private:
  void run() {
    char buf[4096];
    while (!stop_ && !ended_) {
      if (!released_) {
        {
          std::lock_guard<std::mutex> lock(mutex_);
          if (releaseWhen_ && releaseWhen_()) released_ = true;
        }
        if (!released_) std::this_thread::sleep_for(1ms);
        continue;
      }
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      const ssize_t n = ::read(fd_, buf, sizeof buf);
      if (n > 0) {
        std::lock_guard<std::mutex> lock(mutex_);
        bytes_.append(buf, static_cast<std::size_t>(n));
      } else if (n == 0) {
        ended_ = true;
      }
    }
  }
  int fd_ = -1;
  int size_ = -1;
  std::atomic<bool> stop_{false};
  std::atomic<bool> released_{false};
  std::atomic<bool> ended_{false};
  std::mutex mutex_;
  std::string bytes_;
  std::function<bool()> releaseWhen_;
  std::thread thread_;
};

// Bytes typed into the terminal that the program has not read yet; -1 when
// the terminal cannot be looked at.
int unreadInput(const std::string& tty) {
  const int fd = ::open(tty.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return -1;
  int n = -1;
  if (::ioctl(fd, FIONREAD, &n) != 0) n = -1;
  ::close(fd);
  return n;
}

// Bytes the process has read so far, from any file (/proc/PID/io); -1 when
// it cannot be looked at.
long bytesRead(pid_t pid) {
  const std::string io = gwtest::readWholeFile("/proc/" + std::to_string(pid) + "/io").value_or("");
  const std::size_t at = io.find("rchar: ");
  return at == std::string::npos ? -1 : std::atol(io.c_str() + at + 7);
}

// The process waits in the kernel (state S in /proc/PID/stat).
bool sleeping(pid_t pid) {
  const std::string stat =
      gwtest::readWholeFile("/proc/" + std::to_string(pid) + "/stat").value_or("");
  const std::size_t end = stat.rfind(") ");
  return end != std::string::npos && end + 2 < stat.size() && stat[end + 2] == 'S';
}

class SlowE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!gwtest::tmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  }
  static bool at(gwtest::TmuxSession& t, int row, int column, const std::string& text,
                 std::chrono::milliseconds limit = gwtest::TmuxSession::kDefaultTimeout) {
    return t.waitForTextAt(kTop + row, kLeft + column, text, limit);
  }
  static void startToMenu(gwtest::TmuxSession& t) {
    ASSERT_TRUE(t.started()) << "tmux did not start";
    ASSERT_TRUE(at(t, 18, 6, "[Press Any Key To Continue]")) << t.capture();
    t.sendKeys("x");
    ASSERT_TRUE(at(t, 6, 23, "EPSON RX80")) << "no menu:\n" << t.capture();
  }
  // No title, no page numbers; `condensed`: two condensed columns.
  static void plainJob(gwtest::TmuxSession& t, bool condensed) {
    t.sendKeys("4");
    ASSERT_TRUE(at(t, 12, 28, "NO")) << t.capture();
    t.sendKeys("6");
    ASSERT_TRUE(at(t, 16, 28, "NO")) << t.capture();
    if (condensed) {
      t.sendKeys("2");
      ASSERT_TRUE(t.waitForText("TWO (COND.)")) << t.capture();
    }
  }
  // Option 7 with the file named at the prompt.
  static void askForFile(gwtest::TmuxSession& t, const std::string& name) {
    t.sendKeys("7");
    ASSERT_TRUE(at(t, 10, 1, "Drive\\Path\\Filename?")) << t.capture();
    // The name shows as it is typed before Enter takes it: a test stopped
    // here says whether the keys or the Enter were not taken.
    t.sendKeys(name);
    ASSERT_TRUE(at(t, 12, 2, name)) << "the name typed never showed:\n" << t.capture();
    t.sendKeys("\r");
  }
  // From the notice to the printing screen of a plain condensed job of
  // story.txt.
  static void printStory(gwtest::TmuxSession& t) {
    ASSERT_NO_FATAL_FAILURE(startToMenu(t));
    ASSERT_NO_FATAL_FAILURE(plainJob(t, true));
    ASSERT_NO_FATAL_FAILURE(askForFile(t, "story.txt"));
    ASSERT_NO_FATAL_FAILURE(expectPrintingScreen(t));
  }
  static void expectMenuBack(gwtest::TmuxSession& t) {
    ASSERT_TRUE(at(t, 20, 7, "8] Exit Program")) << "menu not back:\n" << t.capture();
  }
  // The reading screen with the printing status: what shows while the
  // printer makes the program wait.
  static void expectPrintingScreen(gwtest::TmuxSession& t) {
    ASSERT_TRUE(at(t, 16, 14, "* Printing *")) << t.capture();
    ASSERT_TRUE(at(t, 14, 1, kDoubleLine)) << t.capture();
    ASSERT_TRUE(at(t, 23, 8, "*PRESS ANY KEY TO ESCAPE*")) << t.capture();
  }
  static std::string reference(const std::string& work, const std::string& text,
                               std::vector<std::string> options) {
    {
      std::ofstream f(work + "/ref.txt", std::ios::binary);
      f << text;
    }
    std::vector<std::string> args = {GW_BINARY, "print",           work + "/ref.txt",
                                     "-o",      work + "/ref.prn", "--no-page-numbers"};
    args.insert(args.end(), options.begin(), options.end());
    EXPECT_EQ(gwtest::runCommand(gwtest::shellJoin(args)).status, 0);
    return gwtest::readWholeFile(work + "/ref.prn").value_or("");
  }
  static void write(const std::string& path, const std::string& text) {
    std::ofstream f(path, std::ios::binary);
    f << text;
  }
};

// While the printer makes the program wait, the screen shows the reading
// screen and the printing status, and a key pressed then stops the page
// right after the line in flight: the printer's bytes end with that line and
// FF ESC "@", the menu comes back once the printer has taken them, and the
// FIFO is closed at the end of the job.
TEST_F(SlowE2E, APrinterThatTakesItsTimeKeepsTheScreenAndAKeyStopsThePage) {
  gwtest::TmuxSession t({GW_BINARY, "--quiet", "--output", "lp.fifo"});
  const std::string work = t.workDirectory();
  SlowPrinter printer(work + "/lp.fifo");
  if (!printer.ready()) GTEST_SKIP() << "cannot set the pipe's size";
  const std::string text = story(250);
  write(work + "/story.txt", text);
  const std::string full = reference(work, text, {"--condensed"});
  const std::size_t firstPage = full.find(kPageEnd);
  ASSERT_NE(firstPage, std::string::npos);
  ASSERT_GT(firstPage, 4096u + 200) << "the page must be larger than the pipe";
  ASSERT_NO_FATAL_FAILURE(printStory(t));
  ASSERT_TRUE(t.waitUntil([&] { return printer.held() >= kFull; })) << "the pipe never filled";
  EXPECT_EQ(printer.bytes(), "") << "the printer has taken nothing yet";
  const int held = printer.held();

  const pid_t pid = t.pid();
  const long readBefore = bytesRead(pid);
  // The program takes the key while it waits and goes back to waiting for
  // the line in flight; the printer starts taking bytes right then, well
  // inside the grace a key gives it.
  std::atomic<int> heldWhenTaken{-1};
  const std::string tty = t.format("#{pane_tty}");
  printer.releaseWhen([&] {
    if (!(readBefore < 0 || bytesRead(pid) > readBefore) || unreadInput(tty) != 0 || !sleeping(pid))
      return false;
    heldWhenTaken = printer.held();
    return true;
  });
  t.sendKeys("x");
  ASSERT_TRUE(t.waitUntil([&] { return printer.released(); })) << "the program never took the key";
  EXPECT_EQ(heldWhenTaken, held) << "the printer had taken nothing when the key was taken";
  ASSERT_NO_FATAL_FAILURE(expectMenuBack(t));
  ASSERT_TRUE(t.waitUntil([&] { return printer.ended(); }, 5000ms))
      << "the FIFO is still open after the job";

  const std::string got = printer.bytes();
  ASSERT_GE(got.size(), static_cast<std::size_t>(held) + kPageEnd.size());
  ASSERT_EQ(got.substr(got.size() - kPageEnd.size()), kPageEnd) << gwtest::showBytes(got);
  const std::string sent = got.substr(0, got.size() - kPageEnd.size());
  EXPECT_EQ(gwtest::showBytes(sent), gwtest::showBytes(full.substr(0, sent.size())));
  EXPECT_LT(sent.size(), static_cast<std::size_t>(held) + 200)
      << "the page stops at the line in flight when the pipe filled";
  ASSERT_LT(sent.size(), full.size());
  const char next = full[sent.size()];
  EXPECT_TRUE(next == ' ' || next == '\r') << "cut inside a line: next byte " << int(next);

  t.sendKeys("8");
  EXPECT_EQ(t.waitForExit(), 0) << t.capture();
}

// A key while the printer takes nothing at all (a socket printer that never
// reads, a FIFO nobody reads after the first bytes, a command that never
// reads, an IPP server that never answers) gives the printer up
// after a stop's short grace, not at --printer-timeout: the screen stays
// alive meanwhile (a resize redraws it), the job ends as a failed one (the
// error screen, dismissed by that key) and the menu is back, the program
// going on. Nothing is sent after what the printer took: no page end.
TEST_F(SlowE2E, AKeyGivesUpAPrinterThatTakesNothing) {
  for (const std::string kind : {"socket", "fifo", "command", "ipp"}) {
    SCOPED_TRACE(kind);
    int port = 0;
    int listener = -1;
    const bool network = kind == "socket" || kind == "ipp";
    if (network) {
      listener = gwtest::bindLoopback(port);
      const int small = 4096;
      ::setsockopt(listener, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
      ::listen(listener, 4);
    }
    const std::string destination = network ? kind + "://127.0.0.1:" + std::to_string(port) +
                                                  (kind == "ipp" ? "/printers/raw" : "")
                                    : kind == "fifo" ? std::string("lp.fifo")
                                                     : std::string("|exec sleep 60");
    gwtest::TmuxSession t(
        {GW_BINARY, "--quiet", "--output", destination, "--printer-timeout", "3600"});
    const std::string work = t.workDirectory();
    int reader = -1;  // the FIFO's reading end, or the printer's connection
    if (kind == "fifo") {
      ASSERT_EQ(::mkfifo((work + "/lp.fifo").c_str(), 0600), 0);
      reader = ::open((work + "/lp.fifo").c_str(), O_RDONLY | O_NONBLOCK);
      ASSERT_GE(reader, 0);
      ::fcntl(reader, F_SETPIPE_SZ, 4096);
    }
    // More than the connection or the pipe holds ahead of the printer.
    const std::string text = story(2500);
    write(work + "/story.txt", text);
    const std::string full = reference(work, text, {"--condensed"});
    ASSERT_NO_FATAL_FAILURE(printStory(t));

    // The printer takes the first bytes, then nothing: the program waits
    // with the printer full.
    const pid_t pid = t.pid();
    std::string first;
    int lastQueued = -1;
    bool wasSleeping = false;
    ASSERT_TRUE(t.waitUntil([&] {
      if (kind == "command") {
        // Nothing to look at but the program, which sleeps once the pipe
        // is full.
        const bool still = wasSleeping && sleeping(pid);
        wasSleeping = sleeping(pid);
        return still;
      }
      if (network && reader < 0) reader = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK);
      if (reader < 0) return false;
      // (An IPP client waits for an answer to what it sent first: the
      // server here reads nothing at all.)
      if (first.empty() && kind != "ipp") {
        char buf[512];
        const ssize_t n = ::read(reader, buf, sizeof buf);
        if (n > 0) first.assign(buf, static_cast<std::size_t>(n));
        return false;
      }
      int queued = 0;
      if (::ioctl(reader, FIONREAD, &queued) != 0) return false;
      const bool still = queued > 0 && queued == lastQueued && sleeping(pid);
      lastQueued = queued;
      return still;
    })) << "the printer never filled";

    // The screen is alive while the printer takes nothing: a resize
    // redraws it in the middle of the new size (10 columns and 1 row in).
    t.resize(60, 28);
    ASSERT_TRUE(t.waitForTextAt(1 + 16, 10 + 14, "* Printing *")) << t.capture();
    t.resize(80, 30);
    ASSERT_NO_FATAL_FAILURE(expectPrintingScreen(t));

    const auto pressed = std::chrono::steady_clock::now();
    t.sendKeys("x");
    ASSERT_NO_FATAL_FAILURE(expectMenuBack(t));
    // Far inside the hour of --printer-timeout: a generous bound, the grace
    // itself is a fraction of a second.
    const auto keyToMenu = std::chrono::steady_clock::now() - pressed;
    EXPECT_LT(keyToMenu, 60s);
    RecordProperty(
        kind + "_key_to_menu_ms",
        static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(keyToMenu).count()));
    EXPECT_TRUE(t.capture().find("DRIVE/FILE NAME ERROR") == std::string::npos)
        << "the key that stopped the job dismisses its error screen\n"
        << t.capture();

    if (kind == "command" || kind == "ipp") {
      // Not the job's bytes as they are, or none to look at.
      t.sendKeys("8");
      EXPECT_EQ(t.waitForExit(), 0) << t.capture();
      if (reader >= 0) ::close(reader);
      if (listener >= 0) ::close(listener);
      continue;
    }
    // The printer given up is let go (the next job opens it afresh), and
    // what it holds is what it took before the key, the job's own bytes:
    // no page end was pushed after the line in flight.
    std::string got = first;
    const bool closed = t.waitUntil([&] {
      char buf[4096];
      for (;;) {
        const ssize_t n = ::read(reader, buf, sizeof buf);
        if (n == 0) return true;
        if (n < 0) return false;
        got.append(buf, static_cast<std::size_t>(n));
      }
    });
    EXPECT_TRUE(closed) << "the printer is still held after the job was given up";
    ASSERT_LE(got.size(), full.size());
    EXPECT_EQ(gwtest::showBytes(got), gwtest::showBytes(full.substr(0, got.size())));
    if (kind == "fifo") {
      EXPECT_EQ(got.find(kPageEnd), std::string::npos) << "less than a page";
    }

    // The program goes on: the key selected nothing, and the menu works.
    t.sendKeys("8");
    EXPECT_EQ(t.waitForExit(), 0) << t.capture();
    ::close(reader);
    if (listener >= 0) ::close(listener);
  }
}

// A key stops a job to a command that takes its time: once the page's end
// is taken, the command is left to finish its work with what it was sent (a
// slow lpr handing the pages on), not ended after a stop's grace.
TEST_F(SlowE2E, AKeyLeavesACommandToFinishWithThePagesItWasSent) {
  gwtest::TmuxSession t({GW_BINARY, "--quiet", "--output", "|cat > got.bin; sleep 2; touch done",
                         "--printer-timeout", "3600"});
  const std::string work = t.workDirectory();
  const std::string text = story(40000);
  write(work + "/story.txt", text);
  const std::string full = reference(work, text, {"--condensed"});
  ASSERT_NO_FATAL_FAILURE(printStory(t));
  t.sendKeys("x");
  ASSERT_NO_FATAL_FAILURE(expectMenuBack(t));
  ASSERT_TRUE(t.waitUntil([&] { return fs::exists(work + "/done"); }, 20000ms))
      << "the command was ended before it had finished\n"
      << t.capture();
  const std::string got = gwtest::readWholeFile(work + "/got.bin").value_or("");
  ASSERT_GE(got.size(), kPageEnd.size());
  EXPECT_EQ(got.substr(got.size() - kPageEnd.size()), kPageEnd) << gwtest::showBytes(got);
  EXPECT_LT(got.size(), full.size()) << "the key came after the last page";
  const std::string sent = got.substr(0, got.size() - kPageEnd.size());
  EXPECT_EQ(gwtest::showBytes(sent), gwtest::showBytes(full.substr(0, sent.size())));
  t.sendKeys("8");
  EXPECT_EQ(t.waitForExit(), 0) << t.capture();
}

// Ctrl-C while the printer takes nothing ends the program at once: before
// the printer takes another byte, with the terminal given back as it was.
TEST_F(SlowE2E, CtrlCEndsTheProgramWhileThePrinterIsBlocked) {
  gwtest::TmuxSession t({GW_BINARY, "--quiet", "--output", "lp.fifo"});
  const std::string work = t.workDirectory();
  SlowPrinter printer(work + "/lp.fifo");
  if (!printer.ready()) GTEST_SKIP() << "cannot set the pipe's size";
  const std::string text = story(250);
  write(work + "/story.txt", text);
  const std::string full = reference(work, text, {"--condensed"});
  const std::string before = t.sttyBefore();
  ASSERT_NO_FATAL_FAILURE(printStory(t));
  ASSERT_TRUE(t.waitUntil([&] { return printer.held() >= kFull; })) << "the pipe never filled";
  const int held = printer.held();

  t.sendKey("C-c");
  EXPECT_EQ(t.waitForExit(5000ms), 130) << t.capture();
  EXPECT_FALSE(printer.released());
  EXPECT_EQ(printer.held(), held) << "the program ended with the printer still full";
  EXPECT_EQ(t.sttyAfter(), before);
  EXPECT_FALSE(t.alternateScreen());

  printer.release();
  ASSERT_TRUE(t.waitUntil([&] { return printer.ended(); }, 5000ms));
  const std::string got = printer.bytes();
  EXPECT_EQ(got.size(), static_cast<std::size_t>(held)) << "exactly what the printer accepted";
  EXPECT_EQ(gwtest::showBytes(got), gwtest::showBytes(full.substr(0, got.size())));
}

// Ctrl-C while a network printer takes nothing (a socket printer that never
// reads, an IPP server that never answers) ends the program at once too,
// not at the printer's time-out: the waits inside the spooler's library and
// at the connection go through the same waiter as a FIFO's.
TEST_F(SlowE2E, CtrlCEndsTheProgramWhileANetworkPrinterTakesNothing) {
  for (const std::string scheme : {"socket://", "ipp://"}) {
    SCOPED_TRACE(scheme);
    int port = 0;
    const int listener = gwtest::bindLoopback(port);
    const int small = 4096;
    ::setsockopt(listener, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    ::listen(listener, 4);
    const std::string destination =
        scheme + "127.0.0.1:" + std::to_string(port) + (scheme == "ipp://" ? "/printers/raw" : "");
    gwtest::TmuxSession t(
        {GW_BINARY, "--quiet", "--output", destination, "--printer-timeout", "3600"});
    // More than the connection holds ahead of the printer.
    write(t.workDirectory() + "/story.txt", story(2500));
    ASSERT_NO_FATAL_FAILURE(printStory(t));
    int connection = -1;
    ASSERT_TRUE(t.waitUntil([&] {
      if (connection < 0) connection = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK);
      int queued = 0;
      return connection >= 0 && ::ioctl(connection, FIONREAD, &queued) == 0 && queued > 0;
    })) << "the printer never heard from the program";
    t.sendKey("C-c");
    EXPECT_EQ(t.waitForExit(5000ms), 130) << t.capture();
    EXPECT_FALSE(t.alternateScreen());
    if (connection >= 0) ::close(connection);
    ::close(listener);
  }
}

// Writes `text` into a FIFO once the program opens it for reading and
// keeps the writing end open until finish(): the input has no end before.
class FifoWriter {
 public:
  FifoWriter(gwtest::TmuxSession& t, const std::string& fifo, const std::string& text)
      : thread_([this, &t, fifo, text] {
          int fd = -1;
          t.waitUntil(
              [&] { return done_ || (fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK)) >= 0; });
          if (fd < 0) return;
          ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
          [[maybe_unused]] ssize_t n = ::write(fd, text.data(), text.size());
          while (!done_) std::this_thread::sleep_for(5ms);
          ::close(fd);
        }) {}
  ~FifoWriter() { finish(); }
  FifoWriter(const FifoWriter&) = delete;
  FifoWriter& operator=(const FifoWriter&) = delete;
  void finish() {
    done_ = true;
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::atomic<bool> done_{false};
  std::thread thread_;
};

// A FIFO as the input file: the reading screen stays live and a key stops
// the job while nothing has been written; with a writer that stops after a
// page and a part, the page prints, and the terminal going away (a hang-up
// and a dead terminal at once) ends the program with that page whole.
TEST_F(SlowE2E, AFifoInputIsReadWithoutBlockingAndAHangUpEndsTheJob) {
  gwtest::TmuxSession t({GW_BINARY, "--quiet", "--output", "LPT1.prn"});
  const std::string work = t.workDirectory();
  const std::string fifo = work + "/story.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string text = shortStory(130);  // a page and a part in two pica columns
  const std::string full = reference(work, text, {});
  const std::string firstPage = full.substr(0, full.find(kPageEnd) + kPageEnd.size());
  ASSERT_NO_FATAL_FAILURE(startToMenu(t));
  ASSERT_NO_FATAL_FAILURE(plainJob(t, false));

  ASSERT_NO_FATAL_FAILURE(askForFile(t, "story.fifo"));
  ASSERT_TRUE(at(t, 14, 1, kDoubleLine)) << "no reading screen:\n" << t.capture();
  ASSERT_TRUE(at(t, 23, 8, "*PRESS ANY KEY TO ESCAPE*")) << t.capture();
  t.sendKeys("x");  // nothing has been written: the key still stops the job
  ASSERT_NO_FATAL_FAILURE(expectMenuBack(t));

  FifoWriter writer(t, fifo, text);
  t.sendKeys("7");
  ASSERT_TRUE(at(t, 12, 1, ">story.fifo")) << t.capture();
  t.sendKeys("\r");
  const bool printed = t.waitUntil(
      [&] { return gwtest::readWholeFile(work + "/LPT1.prn").value_or("") == firstPage; });
  const pid_t pid = t.pid();
  t.tmux("kill-server");
  // Gone, or a zombie nobody has reaped yet.
  auto running = [&] {
    const auto stat = gwtest::readWholeFile("/proc/" + std::to_string(pid) + "/stat");
    if (!stat) return false;
    const std::size_t close = stat->rfind(')');
    return close != std::string::npos && close + 2 < stat->size() && (*stat)[close + 2] != 'Z';
  };
  const bool ended = t.waitUntil([&] { return !running(); }, 5000ms);
  writer.finish();
  ASSERT_TRUE(printed) << gwtest::showBytes(
      gwtest::readWholeFile(work + "/LPT1.prn").value_or("").substr(0, 300));
  EXPECT_TRUE(ended) << "still running after its terminal went away";
  EXPECT_EQ(gwtest::showBytes(gwtest::readWholeFile(work + "/LPT1.prn").value_or("")),
            gwtest::showBytes(firstPage));
}

// An input that stops arriving for a while: as the program waits for more,
// the screen shows the last line read on rows 16 and 17, however fast the
// lines before it went by; when the writer is done the page prints.
TEST_F(SlowE2E, WhileTheInputWaitsTheScreenShowsTheLastLineRead) {
  gwtest::TmuxSession t({GW_BINARY, "--quiet", "--output", "LPT1.prn"});
  const std::string work = t.workDirectory();
  const std::string fifo = work + "/story.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Sixty characters: the condensed column's width, so justifying keeps it.
  const std::string last = "The last line read so far stays on the screen while it waits";
  ASSERT_EQ(last.size(), 60u);
  const std::string text = story(40) + last + "\r\n";
  const std::string full = reference(work, text, {"--condensed"});
  ASSERT_NO_FATAL_FAILURE(startToMenu(t));
  ASSERT_NO_FATAL_FAILURE(plainJob(t, true));

  FifoWriter writer(t, fifo, text);
  ASSERT_NO_FATAL_FAILURE(askForFile(t, "story.fifo"));
  const bool first = at(t, 16, 3, last.substr(0, 34));
  const bool rest = at(t, 17, 1, "  " + last.substr(34));
  const std::string shown = t.capture();
  writer.finish();
  EXPECT_TRUE(first && rest) << shown;
  ASSERT_NO_FATAL_FAILURE(expectMenuBack(t));
  ASSERT_TRUE(t.waitUntil([&] { return gwtest::readWholeFile(work + "/LPT1.prn") == full; }))
      << gwtest::showBytes(gwtest::readWholeFile(work + "/LPT1.prn").value_or(""));
}

// A file size limit met while printing to a file shows the error screen and
// leads back to the menu; the program goes on.
TEST_F(SlowE2E, AFileSizeLimitShowsTheErrorScreen) {
  gwtest::TmuxSession t(
      {"/bin/sh", "-c", "ulimit -f 16 && exec \"$0\" --quiet --output LPT1.prn", GW_BINARY});
  const std::string work = t.workDirectory();
  write(work + "/big.txt", story(1500));
  ASSERT_NO_FATAL_FAILURE(startToMenu(t));
  ASSERT_NO_FATAL_FAILURE(plainJob(t, true));
  ASSERT_NO_FATAL_FAILURE(askForFile(t, "big.txt"));
  ASSERT_TRUE(at(t, 17, 7, " * DRIVE/FILE NAME ERROR *")) << t.capture();
  t.sendKeys(" ");
  ASSERT_NO_FATAL_FAILURE(expectMenuBack(t));
  t.sendKeys("8");
  EXPECT_EQ(t.waitForExit(), 0) << t.capture();
}

}  // namespace
