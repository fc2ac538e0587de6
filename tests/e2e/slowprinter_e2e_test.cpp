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

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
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

using gwtest::kScreenLeft;
using gwtest::kScreenTop;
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

// A FIFO as the printer, read by a thread of the test. Its pipe holds 4 KiB.
// What the thread takes, and when, is the kind's own (`run`).
class FifoPrinter {
 public:
  FifoPrinter(const FifoPrinter&) = delete;
  FifoPrinter& operator=(const FifoPrinter&) = delete;
  bool ready() const { return size_ == 4096; }
  // Bytes waiting in the pipe, not yet taken.
  int held() const {
    int n = 0;
    return ::ioctl(fd_, FIONREAD, &n) == 0 ? n : -1;
  }
  // The writer closed the FIFO after the printer took everything.
  bool ended() const { return ended_; }
  std::string bytes() {
    std::lock_guard<std::mutex> lock(mutex_);
    return bytes_;
  }

 protected:
  explicit FifoPrinter(const std::string& path) {
    ::mkfifo(path.c_str(), 0600);
    fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
    size_ = fd_ >= 0 ? ::fcntl(fd_, F_SETPIPE_SZ, 4096) : -1;
  }
  ~FifoPrinter() {
    if (fd_ >= 0) ::close(fd_);
  }
  // Each kind starts its reading thread once it is built, and ends it
  // before its own members go.
  template <typename Run>
  void start(Run run) {
    thread_ = std::thread(run);
  }
  void finish() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  int fd_ = -1;
  int size_ = -1;
  std::atomic<bool> stop_{false};
  std::atomic<bool> ended_{false};
  std::mutex mutex_;
  std::string bytes_;

 private:
  std::thread thread_;
};

// A FIFO printer that takes nothing until released, then everything up to
// the end of the job.
class SlowPrinter : public FifoPrinter {
 public:
  explicit SlowPrinter(const std::string& path) : FifoPrinter(path) {
    start([this] { run(); });
  }
  ~SlowPrinter() { finish(); }
  void release() { released_ = true; }
  // Released by the reading thread itself once `ready` holds (looked at
  // every millisecond): the printer starts taking bytes a moment after the
  // program did something, with no round trip through the test.
  void releaseWhen(std::function<bool()> ready) {
    std::lock_guard<std::mutex> lock(mutex_);
    releaseWhen_ = std::move(ready);
  }
  bool released() const { return released_; }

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
  std::atomic<bool> released_{false};
  std::function<bool()> releaseWhen_;
};

// A FIFO as a printer that prints at its own speed, read by a thread of the
// test. It takes nothing until told; then `rate` bytes a second, a few every
// 10 ms as a printer takes them, or everything as it comes; the test may
// also take what waits down to a level at once (what the printer's own
// buffer swallows). Ended by the test.
class PacedPrinter : public FifoPrinter {
 public:
  explicit PacedPrinter(const std::string& path) : FifoPrinter(path) {
    start([this] { run(); });
  }
  ~PacedPrinter() { finish(); }
  // From now on `bytesPerSecond`; 0: everything as it comes.
  void pace(int bytesPerSecond) {
    std::lock_guard<std::mutex> lock(mutex_);
    rate_ = bytesPerSecond;
    pacedSince_ = std::chrono::steady_clock::now();
    takenSince_ = 0;
    taking_ = true;
  }
  // Takes at once what waits beyond `level` bytes; false when less waits.
  bool takeDownTo(int level) {
    std::lock_guard<std::mutex> lock(mutex_);
    const int n = held() - level;
    if (n <= 0) return false;
    std::string part(static_cast<std::size_t>(n), '\0');
    if (::read(fd_, part.data(), part.size()) != n) return false;
    bytes_ += part;
    return true;
  }
  std::size_t taken() {
    std::lock_guard<std::mutex> lock(mutex_);
    return bytes_.size();
  }

 private:
  void run() {
    char buf[4096];
    while (!stop_ && !ended_) {
      std::this_thread::sleep_for(10ms);
      std::lock_guard<std::mutex> lock(mutex_);
      if (!taking_) continue;
      std::size_t room = sizeof buf;
      if (rate_ > 0) {
        const auto paced = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - pacedSince_);
        const long due = static_cast<long>(paced.count()) * rate_ / 1000 - takenSince_;
        room = std::min(room, static_cast<std::size_t>(std::max(due, 0L)));
      }
      if (room == 0) continue;
      const ssize_t n = ::read(fd_, buf, room);
      if (n > 0) {
        bytes_.append(buf, static_cast<std::size_t>(n));
        takenSince_ += n;
      } else if (n == 0 && !bytes_.empty()) {
        ended_ = true;  // (before the writer first opens it, a FIFO reads as empty)
      }
    }
  }
  bool taking_ = false;
  int rate_ = 0;
  std::chrono::steady_clock::time_point pacedSince_;
  long takenSince_ = 0;
};

// The last bytes of `bytes`, shown: enough to see where a page was cut.
std::string tail(const std::string& bytes) {
  return gwtest::showBytes(bytes.substr(bytes.size() - std::min<std::size_t>(bytes.size(), 160)));
}

// Where the line in flight at byte `at` of a job's bytes ends: the tab move
// or line end before it (blanks, CR LF) and the line's text, which holds
// single blanks only (the job is not justified).
std::size_t endOfLineFrom(const std::string& job, std::size_t at) {
  std::size_t i = at;
  while (i < job.size() && (job[i] == ' ' || job[i] == '\r' || job[i] == '\n')) ++i;
  while (i < job.size() && job[i] != '\r' &&
         !(job[i] == ' ' && i + 1 < job.size() && job[i + 1] == ' '))
    ++i;
  return i;
}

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

// Bytes the process has written so far, to any file; -1 when it cannot be
// looked at.
long bytesWritten(pid_t pid) {
  const std::string io = gwtest::readWholeFile("/proc/" + std::to_string(pid) + "/io").value_or("");
  const std::size_t at = io.find("wchar: ");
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
    return t.waitForScreenText(row, column, text, limit);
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
  // The same job with right justification off: each line's text holds
  // single blanks only, so where a line ends shows in the printer's bytes.
  static void printUnjustifiedStory(gwtest::TmuxSession& t) {
    ASSERT_NO_FATAL_FAILURE(startToMenu(t));
    ASSERT_NO_FATAL_FAILURE(plainJob(t, true));
    t.sendKeys("3");
    ASSERT_TRUE(at(t, 10, 28, "NO")) << t.capture();
    ASSERT_NO_FATAL_FAILURE(askForFile(t, "story.txt"));
    ASSERT_NO_FATAL_FAILURE(expectPrintingScreen(t));
  }
  // The program waits with the printer's pipe full: what the pipe holds no
  // longer changes and the program sleeps, twice running.
  static bool waitsWithThePipeFull(gwtest::TmuxSession& t, PacedPrinter& printer) {
    const pid_t pid = t.pid();
    int last = -1;
    return t.waitUntil([&] {
      const int held = printer.held();
      const bool still = held >= kFull && held == last && sleeping(pid);
      last = held;
      return still;
    });
  }
  // A printer at `rate` bytes a second with 2.5 s of printing waiting in
  // its pipe, more than a printer that takes nothing is given after a key:
  // the printer's own buffer took the bytes before them at once. The pipe
  // takes no more until it is empty, so the line in flight begins at the
  // byte returned.
  static std::size_t printingAt(gwtest::TmuxSession& t, PacedPrinter& printer, int rate) {
    EXPECT_TRUE(waitsWithThePipeFull(t, printer)) << "the pipe never filled";
    EXPECT_TRUE(printer.takeDownTo(rate * 5 / 2));
    const std::size_t inFlight = printer.taken() + static_cast<std::size_t>(printer.held());
    printer.pace(rate);
    return inFlight;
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

// A key while the printer prints at its own speed, slower than its pipe
// drains: a 9-pin printer's 160 characters a second, a reader taking 1,500
// bytes a second. The page ends as a key has always ended it: the rest of
// the line in flight, then FF ESC "@", however long the printer takes over
// the bytes before them (here 2.5 s, more than a printer that takes nothing
// is given), and not one line more; the FIFO is closed at the end of the
// job and the menu is back.
TEST_F(SlowE2E, AKeyEndsThePageOnAPrinterAtItsOwnSpeed) {
  for (const int rate : {160, 1500}) {
    SCOPED_TRACE(std::to_string(rate) + " bytes a second");
    gwtest::TmuxSession t({GW_BINARY, "--quiet", "--output", "lp.fifo"});
    const std::string work = t.workDirectory();
    PacedPrinter printer(work + "/lp.fifo");
    if (!printer.ready()) GTEST_SKIP() << "cannot set the pipe's size";
    const std::string text = story(250);
    write(work + "/story.txt", text);
    const std::string full = reference(work, text, {"--condensed", "--no-justify"});
    ASSERT_NO_FATAL_FAILURE(printUnjustifiedStory(t));
    const std::size_t inFlight = printingAt(t, printer, rate);
    ASSERT_LT(inFlight, full.find(kPageEnd)) << "the key comes inside the first page";
    const std::size_t lineEnd = endOfLineFrom(full, inFlight);

    t.sendKeys("x");
    ASSERT_TRUE(at(t, 20, 7, "8] Exit Program", 60s)) << "menu not back:\n" << t.capture();
    ASSERT_TRUE(t.waitUntil([&] { return printer.ended(); }, 30s))
        << "the FIFO is still open after the job";
    const std::string got = printer.bytes();
    const std::string expected = full.substr(0, lineEnd) + kPageEnd;
    EXPECT_EQ(got.size(), expected.size());
    EXPECT_TRUE(got == expected) << "got " << tail(got) << "\nnot " << tail(expected);
    EXPECT_EQ(t.capture().find("DRIVE/FILE NAME ERROR"), std::string::npos)
        << "the printer took the page's end: the job was stopped, it did not fail";

    t.sendKeys("8");
    EXPECT_EQ(t.waitForExit(), 0) << t.capture();
  }
}

// Ctrl-C, SIGTERM or SIGHUP while a key's page end waits for a printer at
// 160 characters a second ends the program at once, not when the printer
// has taken the page's end: with the terminal given back as it was, and the
// printer holding the job's bytes up to the line in flight (and its page's
// end only if it took them within the grace).
TEST_F(SlowE2E, ASignalWhileAKeyEndsThePageOnASlowPrinterEndsTheProgram) {
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(sig));
    gwtest::TmuxSession t({GW_BINARY, "--quiet", "--output", "lp.fifo"});
    const std::string work = t.workDirectory();
    PacedPrinter printer(work + "/lp.fifo");
    if (!printer.ready()) GTEST_SKIP() << "cannot set the pipe's size";
    const std::string text = story(250);
    write(work + "/story.txt", text);
    const std::string full = reference(work, text, {"--condensed", "--no-justify"});
    const std::string before = t.sttyBefore();
    ASSERT_NO_FATAL_FAILURE(printUnjustifiedStory(t));
    const std::size_t inFlight = printingAt(t, printer, 160);
    const std::size_t lineEnd = endOfLineFrom(full, inFlight);

    const pid_t pid = t.pid();
    const long readBefore = bytesRead(pid);
    const std::string tty = t.format("#{pane_tty}");
    t.sendKeys("x");
    ASSERT_TRUE(t.waitUntil([&] { return bytesRead(pid) > readBefore && unreadInput(tty) == 0; }))
        << "the program never took the key";
    const auto signalled = std::chrono::steady_clock::now();
    if (sig == SIGINT) {
      t.sendKey("C-c");
    } else {
      t.signal(sig);
    }
    EXPECT_EQ(t.waitForExit(10s), 128 + sig) << t.capture();
    RecordProperty(std::string(sigabbrev_np(sig)) + "_to_exit_ms",
                   static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::now() - signalled)
                                        .count()));
    EXPECT_EQ(t.sttyAfter(), before);
    EXPECT_FALSE(t.alternateScreen());

    printer.pace(0);
    ASSERT_TRUE(t.waitUntil([&] { return printer.ended(); }, 10s));
    const std::string got = printer.bytes();
    EXPECT_TRUE(got == full.substr(0, inFlight) || got == full.substr(0, lineEnd) + kPageEnd)
        << "in flight from byte " << inFlight << ", got " << got.size() << " bytes ending "
        << tail(got);
  }
}

// A key stops a job to a command that reads slowly (a spooler taking 5 KB
// a second; its pipe holds 64 KiB). The key comes right after the program
// filled the pipe again, so the pipe has room for the line in flight only
// most of a second later, long past a stop's grace: the command still gets
// that line and FF ESC "@", is left to read everything it was sent and
// ends by itself, and the job ends as a stopped one, not as a failed one.
TEST_F(SlowE2E, AKeyLeavesASlowCommandToReadEverythingItWasSent) {
  gwtest::TmuxSession t(
      {GW_BINARY, "--quiet", "--output", "|dd bs=512 status=none > sink.fifo && touch done"});
  const std::string work = t.workDirectory();
  PacedPrinter sink(work + "/sink.fifo");
  if (!sink.ready()) GTEST_SKIP() << "cannot set the pipe's size";
  const std::string text = story(2500);
  write(work + "/story.txt", text);
  const std::string full = reference(work, text, {"--condensed"});
  sink.pace(5000);
  ASSERT_NO_FATAL_FAILURE(printStory(t));

  const pid_t pid = t.pid();
  long written = bytesWritten(pid);
  ASSERT_TRUE(t.waitUntil([&] {
    const long now = bytesWritten(pid);
    // (Where /proc/PID/io cannot be read, any moment will do.)
    const bool refilled = sink.taken() > 4096 && (now < 0 || now - written >= 2048);
    written = now;
    return refilled;
  })) << "the program never waited for the command";
  t.sendKeys("x");
  const std::size_t atKey = sink.taken();
  // Once the command has read 12 KiB more (over two seconds), the pipe has
  // had room for the page's end twice over; the rest it takes at once.
  ASSERT_TRUE(t.waitUntil([&] { return sink.taken() >= atKey + 12 * 1024; }, 30s));
  sink.pace(0);
  ASSERT_TRUE(t.waitUntil([&] { return fs::exists(work + "/done"); }, 30s))
      << "the command was ended before it had read everything\n"
      << t.capture();
  ASSERT_NO_FATAL_FAILURE(expectMenuBack(t));
  EXPECT_EQ(t.capture().find("DRIVE/FILE NAME ERROR"), std::string::npos) << t.capture();

  ASSERT_TRUE(t.waitUntil([&] { return sink.ended(); }));
  const std::string got = sink.bytes();
  ASSERT_GE(got.size(), kPageEnd.size());
  EXPECT_EQ(got.substr(got.size() - kPageEnd.size()), kPageEnd) << tail(got);
  const std::string sent = got.substr(0, got.size() - kPageEnd.size());
  ASSERT_LT(sent.size(), full.size()) << "the key came after the last page";
  EXPECT_TRUE(sent == full.substr(0, sent.size())) << "not the job's own bytes";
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
