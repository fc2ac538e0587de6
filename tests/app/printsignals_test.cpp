// `gridweaver print` with inputs that arrive as they are written (a FIFO, a
// pipe), with signals while a job runs and with a file size limit: the
// binary, run as a script would run it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/binaryrun.hpp"
#include "support/loopback.hpp"
#include "support/rig.hpp"

namespace {

using gwtest::ScratchDir;
using gwtest::showBytes;
using namespace std::chrono_literals;

// Short lines, `count` of them, each ending in CR LF.
std::string story(int count) {
  std::string text;
  for (int n = 1; n <= count; ++n)
    text += "Line " + std::to_string(n) + " of a story that goes on\r\n";
  return text;
}

std::string quoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Polls until `ready` holds or a few seconds have passed.
bool eventually(const std::function<bool()>& ready, std::chrono::milliseconds limit = 5000ms) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!ready()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// The binary started without waiting for it; the destructor ends it should a
// test fail before it has.
class Started {
 public:
  // `stdoutFd` >= 0: standard output is that descriptor, else the error file.
  Started(const std::vector<std::string>& args, const ScratchDir& dir, int stdoutFd = -1)
      : errPath_(dir / ".stderr") {
    std::vector<std::string> argv = {GW_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> cargv;
    for (auto& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
      const int in = ::open("/dev/null", O_RDONLY);
      const int err = ::open(errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(in, 0);
      ::dup2(stdoutFd >= 0 ? stdoutFd : err, 1);
      ::dup2(err, 2);
      if (stdoutFd > 2) ::close(stdoutFd);
      ::execv(cargv[0], cargv.data());
      ::_exit(126);
    }
  }
  ~Started() {
    if (pid_ > 0 && !status_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  void signal(int sig) { ::kill(pid_, sig); }
  // The exit status (128 + n after signal n) once it has ended.
  std::optional<int> status(std::chrono::milliseconds limit = 5000ms) {
    eventually(
        [&] {
          int w = 0;
          if (!status_ && ::waitpid(pid_, &w, WNOHANG) == pid_)
            status_ = WIFEXITED(w) ? WEXITSTATUS(w) : 128 + WTERMSIG(w);
          return status_.has_value();
        },
        limit);
    return status_;
  }
  std::string err() const { return gwtest::readFile(errPath_); }
  pid_t pid() const { return pid_; }

 private:
  std::string errPath_;
  pid_t pid_ = -1;
  std::optional<int> status_;
};

// Writes text into a FIFO from a thread: opens it (waiting a few seconds at
// most for the reader), writes, and closes it only when told, so the reader
// meanwhile waits for more.
class FifoWriter {
 public:
  FifoWriter(std::string path, std::string text)
      : thread_([this, path, text] {
          int fd = -1;
          eventually([&] { return (fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK)) >= 0; });
          if (fd < 0) return;
          ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
          for (std::size_t at = 0; at < text.size();) {
            const ssize_t n = ::write(fd, text.data() + at, text.size() - at);
            if (n <= 0) break;
            at += static_cast<std::size_t>(n);
          }
          while (!done_) std::this_thread::sleep_for(2ms);
          ::close(fd);
        }) {}
  ~FifoWriter() {
    finish();
    thread_.join();
  }
  void finish() { done_ = true; }

 private:
  std::atomic<bool> done_{false};
  std::thread thread_;
};

// A FIFO as the printer whose reader takes nothing until released; its pipe
// holds 4 KiB.
class HeldPrinter {
 public:
  explicit HeldPrinter(const std::string& path) {
    ::mkfifo(path.c_str(), 0600);
    fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
    size_ = fd_ >= 0 ? ::fcntl(fd_, F_SETPIPE_SZ, 4096) : -1;
  }
  ~HeldPrinter() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool ready() const { return size_ == 4096; }
  // Bytes waiting in the pipe.
  int held() const {
    int n = 0;
    return ::ioctl(fd_, FIONREAD, &n) == 0 ? n : -1;
  }
  // Takes everything until the writer has closed; nothing if it does not.
  std::optional<std::string> drain() {
    std::string got;
    char buf[4096];
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < until) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      const ssize_t n = ::read(fd_, buf, sizeof buf);
      if (n == 0) return got;
      if (n > 0) got.append(buf, static_cast<std::size_t>(n));
    }
    return std::nullopt;
  }

 private:
  int fd_ = -1;
  int size_ = -1;
};

std::string reference(const ScratchDir& dir, const std::string& text,
                      const std::vector<std::string>& options) {
  const std::string file = dir / "ref.txt";
  const std::string out = dir / "ref.prn";
  gwtest::writeFile(file, text);
  std::vector<std::string> args = {"print", file, "-o", out};
  args.insert(args.end(), options.begin(), options.end());
  EXPECT_EQ(gwtest::runGridweaver(args, dir).status, 0);
  return gwtest::readFile(out);
}

bool haveBash() { return ::access("/bin/bash", X_OK) == 0; }

// A FIFO and a pipe are read as their writers write, and print what the
// same text as a file prints.
TEST(PrintInput, FifosAndPipesPrintAsAFileDoes) {
  ScratchDir dir;
  const std::string text = story(150);
  const std::string expected = reference(dir, text, {});
  const std::string file = dir / "story.txt";
  gwtest::writeFile(file, text);
  const std::string out = dir / "out.prn";
  struct Case {
    const char* name;
    std::function<int()> run;  // the exit status
  };
  const std::string gw = GW_BINARY;
  const std::vector<Case> cases = {
      {"a named FIFO whose writer comes late",
       [&] {
         const std::string fifo = dir / "story.fifo";
         ::unlink(fifo.c_str());
         if (::mkfifo(fifo.c_str(), 0600) != 0) return -1;
         Started job({"print", fifo, "-o", out}, dir);
         std::this_thread::sleep_for(20ms);
         { FifoWriter writer(fifo, text); }
         return job.status().value_or(-1);
       }},
      {"a pipe by its /dev/fd name, as <(cat FILE) gives it",
       [&] {
         if (!haveBash()) return -2;
         const std::string cmd = "/bin/bash -c 'exec \"$0\" print <(cat \"$1\") -o \"$2\"' " +
                                 quoted(gw) + " " + quoted(file) + " " + quoted(out);
         const int w = std::system(cmd.c_str());
         return WIFEXITED(w) ? WEXITSTATUS(w) : -1;
       }},
      {"standard input from a pipe",
       [&] {
         const std::string cmd =
             "cat " + quoted(file) + " | " + quoted(gw) + " print - -o " + quoted(out);
         const int w = std::system(cmd.c_str());
         return WIFEXITED(w) ? WEXITSTATUS(w) : -1;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ::unlink(out.c_str());
    const int status = c.run();
    if (status == -2) continue;  // no bash here
    EXPECT_EQ(status, 0) << gwtest::readFile(dir / ".stderr");
    EXPECT_EQ(showBytes(gwtest::readFile(out)), showBytes(expected));
  }
}

// SIGINT, SIGTERM and SIGHUP end the job the way the interactive program's
// keys do, and the exit status says which signal: here while the job waits
// for more input after its first page, which is in the file whole.
TEST(PrintSignals, EndTheJobWithItsPagesWholeAndExit128PlusTheSignal) {
  ScratchDir dir;
  const std::string text = story(130);  // a page and a part
  const std::string full = reference(dir, text, {"--no-page-numbers"});
  const std::string pageEnd = "\f\x1b@";
  const std::string firstPage = full.substr(0, full.find(pageEnd) + pageEnd.size());
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(sig));
    const std::string fifo = dir / "story.fifo";
    const std::string out = dir / "out.prn";
    ::unlink(fifo.c_str());
    ::unlink(out.c_str());
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    Started job({"print", fifo, "-o", out, "--no-page-numbers"}, dir);
    FifoWriter writer(fifo, text);
    ASSERT_TRUE(eventually([&] { return gwtest::readFile(out) == firstPage; }))
        << showBytes(gwtest::readFile(out).substr(0, 200));
    job.signal(sig);
    EXPECT_EQ(job.status(), 128 + sig) << job.err();
    EXPECT_EQ(showBytes(gwtest::readFile(out)), showBytes(firstPage));
    EXPECT_EQ(job.err(), "") << "nothing to say: the status tells";
  }
}

// The preview is drawn as the pages go; a job ended by a signal leaves none
// of it behind, not even the sheets already drawn.
TEST(PrintSignals, AJobEndedBySignalLeavesNoPreview) {
  ScratchDir dir;
  const std::string text = story(130);  // a page and a part
  const std::string fifo = dir / "story.fifo";
  const std::string out = dir / "out.prn";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  Started job({"print", fifo, "-o", out, "--preview", dir / "job.png"}, dir);
  FifoWriter writer(fifo, text);
  // The first sheet is drawn and waits, under a name of its own, for the
  // number of the last.
  const auto previewFiles = [&] {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.path)) {
      const std::string name = e.path().filename().string();
      if (name.rfind("job", 0) == 0) names.push_back(name);
    }
    return names;
  };
  ASSERT_TRUE(eventually([&] { return !previewFiles().empty(); })) << "no sheet was drawn";
  job.signal(SIGTERM);
  EXPECT_EQ(job.status(), 128 + SIGTERM) << job.err();
  EXPECT_EQ(previewFiles(), std::vector<std::string>{});
  EXPECT_FALSE(gwtest::readFile(out).empty()) << "the first page was printed";
}

// A printer that has stopped taking bytes does not hold the program up: a
// signal ends it, the printer keeps exactly the bytes it took, none twice.
TEST(PrintSignals, ASignalEndsTheProgramWhileThePrinterIsBlocked) {
  ScratchDir dir;
  const std::string text = story(400);
  const std::string full = reference(dir, text, {});
  const std::string fifo = dir / "lp.fifo";
  HeldPrinter printer(fifo);
  if (!printer.ready()) GTEST_SKIP() << "cannot set the pipe's size";
  const std::string file = dir / "story.txt";
  gwtest::writeFile(file, text);
  Started job({"print", file, "-o", fifo}, dir);
  // Filled to within one write of its 4 KiB (it holds one page of the
  // kernel's).
  ASSERT_TRUE(eventually([&] { return printer.held() >= 4096 - 200; })) << "the pipe never filled";
  std::this_thread::sleep_for(20ms);  // the write is waiting now
  const int held = printer.held();
  job.signal(SIGTERM);
  EXPECT_EQ(job.status(), 128 + SIGTERM) << "ended while the printer still held its bytes";
  const std::optional<std::string> got = printer.drain();
  ASSERT_TRUE(got) << "the printer saw no end";
  EXPECT_EQ(got->size(), static_cast<std::size_t>(held));
  EXPECT_EQ(showBytes(*got), showBytes(full.substr(0, got->size())));
}

// A file size limit (ulimit -f) is a write error the job reports, not a
// signal that kills the program without a word.
TEST(PrintSignals, AFileSizeLimitIsAnIoError) {
  ScratchDir dir;
  const std::string file = dir / "big.txt";
  gwtest::writeFile(file, story(1500));  // well over 16 KiB of printer bytes
  const std::string out = dir / "out.prn";
  const std::string err = dir / "err.txt";
  const std::string cmd = "ulimit -f 16 && exec " + quoted(GW_BINARY) + " print " + quoted(file) +
                          " -o " + quoted(out) + " 2>" + quoted(err);
  const int w = std::system(("/bin/sh -c " + quoted(cmd)).c_str());
  ASSERT_TRUE(WIFEXITED(w)) << "ended by signal " << (WIFSIGNALED(w) ? WTERMSIG(w) : 0);
  EXPECT_EQ(WEXITSTATUS(w), 1);
  EXPECT_NE(gwtest::readFile(err).find(out + ": I/O error (File too large)"), std::string::npos)
      << gwtest::readFile(err);
}

// A printer at the far end of a descriptor the test holds (a FIFO's or a
// pipe's read end, an accepted connection): it takes `chunk` bytes every few
// milliseconds, or nothing at all with `chunk` 0, and keeps what it took.
class Receiver {
 public:
  Receiver(int fd, std::size_t chunk) : fd_(fd), chunk_(chunk), thread_([this] { run(); }) {}
  ~Receiver() {
    done_ = true;
    thread_.join();
    ::close(fd_);
  }
  std::size_t taken() const {
    std::lock_guard lock(mutex_);
    return got_.size();
  }
  bool ended() const { return ended_; }
  std::string bytes() const {
    std::lock_guard lock(mutex_);
    return got_;
  }

 private:
  void run() {
    std::vector<char> buf(std::max<std::size_t>(chunk_, 1));
    while (!done_ && !ended_) {
      std::this_thread::sleep_for(3ms);
      if (chunk_ == 0) continue;
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 0) <= 0) continue;
      const ssize_t n = ::read(fd_, buf.data(), chunk_);
      if (n <= 0) {
        if (n == 0 || (errno != EAGAIN && errno != EINTR)) ended_ = true;
        continue;
      }
      std::lock_guard lock(mutex_);
      got_.append(buf.data(), static_cast<std::size_t>(n));
    }
  }
  int fd_;
  std::size_t chunk_;
  mutable std::mutex mutex_;
  std::string got_;
  std::atomic<bool> done_{false}, ended_{false};
  std::thread thread_;
};

// A listening socket on loopback with a small receive buffer, so that a
// printer that reads slowly holds the job up at once.
struct Listener {
  int fd = -1;
  int port = 0;
  Listener() {
    fd = gwtest::bindLoopback(port);
    const int small = 4096;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    ::listen(fd, 4);
  }
  ~Listener() { ::close(fd); }
  // The connection, once the program has made it.
  int accept() {
    int c = -1;
    eventually([&] {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 0) > 0) c = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
      return c >= 0;
    });
    return c;
  }
};

// Every destination that can make the job wait: a signal sent while the
// printer holds the job up ends the program with 128 + the signal, at once
// rather than at the printer's time-out (an hour here), and never by abort.
// Where the printer still takes bytes, what it took ends at a page end.
TEST(PrintSignals, EveryDestinationThatWaitsEndsOnASignal) {
  ScratchDir dir;
  const std::string file = dir / "story.txt";
  gwtest::writeFile(file, story(6000));  // some 60 pages
  const std::string pageEnd = "\f\x1b@";
  struct Running {
    std::unique_ptr<Listener> listener;
    std::unique_ptr<Receiver> printer;
    std::unique_ptr<Started> job;
  };
  struct Case {
    const char* name;
    bool takesBytes;  // the printer goes on taking bytes after the signal
    // Starts the job and returns once the printer holds it up.
    std::function<bool(Running&, const std::vector<std::string>&)> start;
  };
  const auto startInto = [&](Running& r, const std::string& destination,
                             const std::vector<std::string>& more) {
    std::vector<std::string> args = {"print", file, "-o", destination, "--printer-timeout", "3600"};
    args.insert(args.end(), more.begin(), more.end());
    r.job = std::make_unique<Started>(args, dir);
  };
  const auto socketCase = [&](std::size_t chunk, const char* scheme) {
    return [&, chunk, scheme](Running& r, const std::vector<std::string>& more) {
      r.listener = std::make_unique<Listener>();
      const std::string at = "127.0.0.1:" + std::to_string(r.listener->port);
      startInto(r, scheme + at + (std::string(scheme) == "ipp://" ? "/printers/raw" : ""), more);
      const int c = r.listener->accept();
      if (c < 0) return false;
      r.printer = std::make_unique<Receiver>(c, chunk);
      return chunk == 0 || eventually([&] { return r.printer->taken() > 8192; });
    };
  };
  const std::vector<Case> cases = {
      {"a FIFO read slowly", true,
       [&](Running& r, const std::vector<std::string>& more) {
         const std::string fifo = dir / "lp.fifo";
         ::unlink(fifo.c_str());
         if (::mkfifo(fifo.c_str(), 0600) != 0) return false;
         const int fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
         ::fcntl(fd, F_SETPIPE_SZ, 4096);
         r.printer = std::make_unique<Receiver>(fd, 256);
         startInto(r, fifo, more);
         return eventually([&] { return r.printer->taken() > 8192; });
       }},
      {"a command that never reads", false,
       [&](Running& r, const std::vector<std::string>& more) {
         const std::string started = dir / "started";
         ::unlink(started.c_str());
         startInto(r, "|touch " + quoted(started) + "; exec sleep 600", more);
         return eventually([&] { return ::access(started.c_str(), F_OK) == 0; });
       }},
      {"a socket printer that never reads", false, socketCase(0, "socket://")},
      {"a socket printer that reads slowly", true, socketCase(512, "socket://")},
      {"an IPP server that never answers", false, socketCase(0, "ipp://")},
      {"standard output into a pipe nobody reads", false,
       [&](Running& r, const std::vector<std::string>& more) {
         int fds[2];
         if (::pipe2(fds, O_CLOEXEC) != 0) return false;
         ::fcntl(fds[0], F_SETPIPE_SZ, 4096);
         std::vector<std::string> args = {"print", file};
         args.insert(args.end(), more.begin(), more.end());
         r.job = std::make_unique<Started>(args, dir, fds[1]);
         ::close(fds[1]);
         r.printer = std::make_unique<Receiver>(fds[0], 0);
         return eventually([&] {
           int n = 0;
           return ::ioctl(fds[0], FIONREAD, &n) == 0 && n >= 4096 - 512;
         });
       }},
  };
  for (const Case& c : cases) {
    for (const int sig : {SIGTERM, SIGINT}) {
      SCOPED_TRACE(std::string(c.name) + ", " + strsignal(sig));
      Running r;
      ASSERT_TRUE(c.start(r, {})) << "the printer never held the job up: " << r.job->err();
      r.job->signal(sig);
      EXPECT_EQ(r.job->status(20s), 128 + sig) << r.job->err();
      EXPECT_EQ(r.job->err().find("terminate"), std::string::npos) << r.job->err();
      if (!c.takesBytes) continue;
      // The printer takes what is left of the job's bytes, which end at a
      // page end.
      ASSERT_TRUE(eventually([&] { return r.printer->ended(); }, 20s));
      const std::string got = r.printer->bytes();
      ASSERT_GE(got.size(), pageEnd.size());
      EXPECT_EQ(showBytes(got.substr(got.size() - pageEnd.size())), showBytes(pageEnd));
    }
  }
}

}  // namespace
