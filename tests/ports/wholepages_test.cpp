// A file as the paper holds whole pages only: two jobs appending at once
// never mix inside a page, and a write that a full disk cuts short is taken
// out again, so the file ends at a page end and the next job starts there.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/binaryrun.hpp"
#include "devices/printerstream.hpp"
#include "ports/port_file.hpp"
#include "ports/port_stdout.hpp"
#include "support/rig.hpp"

namespace {

using gwtest::ScratchDir;
using gwtest::showBytes;

const std::string kPageEnd = "\f\x1b@";

// The page `n` as the stream sends it: 60 lines and the page end, each page
// with its own text so a page torn apart shows.
void sendPage(gw::PrinterStream& s, int n) {
  (void)s.openPrinter();
  for (int line = 0; line < 60; ++line) {
    (void)s.tabTo(5);
    (void)s.sendText("page " + std::to_string(n) + " line " + std::to_string(line));
  }
  (void)s.sendText("\f");
  (void)s.sendText("\x1b");
  (void)s.sendText("@");
  (void)s.closePrinter();
}

// The disk holds `room` more bytes, then it is full.
std::atomic<long> room{-1};
ssize_t diskWrite(int fd, const void* data, std::size_t count) {
  const long left = room.load();
  if (left == 0) {
    errno = ENOSPC;
    return -1;
  }
  const std::size_t n = left < 0 ? count : std::min(count, static_cast<std::size_t>(left));
  const ssize_t written = ::write(fd, data, n);
  if (written > 0 && left > 0) room -= written;
  return written;
}

// Every page of `bytes` (split at the page ends) holds the text of one page
// only; the bytes end at a page end.
void expectWholePages(const std::string& bytes) {
  ASSERT_FALSE(bytes.empty());
  EXPECT_EQ(showBytes(bytes.substr(bytes.size() - kPageEnd.size())), showBytes(kPageEnd));
  std::size_t from = 0;
  while (from < bytes.size()) {
    const std::size_t end = bytes.find(kPageEnd, from);
    ASSERT_NE(end, std::string::npos) << "bytes after the last page end";
    const std::string page = bytes.substr(from, end - from);
    const std::size_t first = page.find("page ");
    ASSERT_NE(first, std::string::npos);
    const std::string tag = page.substr(first, page.find(' ', first + 5) - first);
    std::size_t at = 0;
    int lines = 0;
    while ((at = page.find("page ", at)) != std::string::npos) {
      EXPECT_EQ(page.compare(at, tag.size() + 1, tag + " "), 0)
          << "a page mixes " << tag << " with " << page.substr(at, 12);
      at += 5;
      ++lines;
    }
    EXPECT_EQ(lines, 60) << tag << " is not whole";
    from = end + kPageEnd.size();
  }
}

// A full disk in the middle of a block of several pages (the stream lets
// pages share blocks into a file): the file keeps the pages written whole
// before, the stream reports paper out, and the next job begins after a page
// end. The same for -o FILE (appended to) and for standard output
// redirected into a file (written at its offset).
TEST(WholePages, AFullDiskLeavesWholePagesOnly) {
  struct Case {
    const char* name;
    std::function<std::unique_ptr<gw::PrinterPort>(const std::string& path)> make;
  };
  const std::vector<Case> cases = {
      {"a file appended to",
       [](const std::string& path) {
         auto port = std::make_unique<gw::FilePort>(path);
         port->setIo(gw::FdIo{&diskWrite, &::poll});
         return std::unique_ptr<gw::PrinterPort>(std::move(port));
       }},
      {"standard output into a file",
       [](const std::string& path) {
         const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
         ::lseek(fd, 0, SEEK_END);
         auto port = std::make_unique<gw::StdoutPort>(fd, "standard output");
         port->setIo(gw::FdIo{&diskWrite, &::poll});
         return std::unique_ptr<gw::PrinterPort>(std::move(port));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    const std::string path = dir / "out.prn";
    for (const long full : {300000L, 1000L}) {  // in a later block, in the first
      SCOPED_TRACE("the disk full after " + std::to_string(full) + " bytes");
      ::unlink(path.c_str());
      {
        auto port = c.make(path);
        gw::PrinterStream s(port.get());
        s.holdPages(true);
        room = full;
        gw::SendResult failure;
        for (int n = 1; n <= 500 && !failure; ++n) {
          sendPage(s, n);
          failure = s.lastFailure();
        }
        if (!failure) failure = s.endJob();
        EXPECT_EQ(failure, gw::PrinterFailure::printerOutOfPaper);
        (void)s.endJob();
      }
      const std::string first = gwtest::readFile(path);
      EXPECT_LE(first.size(), static_cast<std::size_t>(full));
      if (!first.empty()) expectWholePages(first);
      // The disk has room again: the next job's pages follow whole pages.
      room = -1;
      {
        auto port = c.make(path);
        gw::PrinterStream s(port.get());
        s.holdPages(true);
        for (int n = 1000; n < 1003; ++n) sendPage(s, n);
        EXPECT_FALSE(s.endJob());
      }
      const std::string both = gwtest::readFile(path);
      ASSERT_GT(both.size(), first.size());
      EXPECT_EQ(both.substr(0, first.size()), first);
      expectWholePages(both);
    }
  }
}

// Two jobs printing into one file at once, a few times over, on one thread
// and on several: every page of the file is one job's whole page.
TEST(WholePages, TwoJobsAppendingToOneFileNeverMixInsideAPage) {
  ScratchDir dir;
  std::string a, b;
  for (int n = 0; n < 300 * 106; ++n) {
    a += "AAA line " + std::to_string(n) + " of one story\r\n";
    b += "BBB line " + std::to_string(n) + " of another\r\n";
  }
  gwtest::writeFile(dir / "a.txt", a);
  gwtest::writeFile(dir / "b.txt", b);
  const std::string out = dir / "out.prn";
  for (const char* jobs : {"1", "4"}) {
    for (int trial = 0; trial < 3; ++trial) {
      SCOPED_TRACE(std::string("-j ") + jobs + ", trial " + std::to_string(trial));
      ::unlink(out.c_str());
      std::vector<pid_t> running;
      for (const std::string& input : {dir / "a.txt", dir / "b.txt"}) {
        const pid_t pid = ::fork();
        if (pid == 0) {
          const int null = ::open("/dev/null", O_RDWR);
          ::dup2(null, 0);
          ::dup2(null, 1);
          ::dup2(null, 2);
          ::execl(GW_BINARY, GW_BINARY, "print", input.c_str(), "-o", out.c_str(), "-j", jobs,
                  "--no-page-numbers", static_cast<char*>(nullptr));
          ::_exit(126);
        }
        running.push_back(pid);
      }
      for (const pid_t pid : running) {
        int w = 0;
        ::waitpid(pid, &w, 0);
        EXPECT_TRUE(WIFEXITED(w) && WEXITSTATUS(w) == 0);
      }
      const std::string bytes = gwtest::readFile(out);
      std::size_t pages = 0, mixed = 0, from = 0;
      for (std::size_t end; (end = bytes.find(kPageEnd, from)) != std::string::npos;
           from = end + kPageEnd.size()) {
        const std::string_view page(bytes.data() + from, end - from);
        ++pages;
        if (page.find("AAA") != std::string::npos && page.find("BBB") != std::string::npos) ++mixed;
      }
      EXPECT_EQ(from, bytes.size()) << "bytes after the last page end";
      EXPECT_EQ(pages, 600u);
      EXPECT_EQ(mixed, 0u);
    }
  }
}

}  // namespace
