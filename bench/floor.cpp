// The floor the benchmarks measure gridweaver against: the least work a
// program can do for the same result, written plainly, with nothing of the
// program's own rules.
//
//   floor cells IN OUT   reads IN in aligned 128 KiB blocks, finds the line
//                        ends with memchr, copies each line into a cell of a
//                        page of 53 rows by 3 columns and writes the pages:
//                        about 1.7 times the input, as a three-column job
//                        writes. No trimming, no justification, no printer
//                        commands.
//   floor cells-threads N IN OUT
//                        the same on N threads: IN mapped and cut into
//                        slices of 256 KiB at line ends, each laid out into
//                        pages by whichever of N - 1 threads takes it next,
//                        the slices' pages written in order by the main
//                        thread as they are done. The floor of a job on
//                        every core.
//   floor copy IN OUT    writes IN's bytes to OUT (created or emptied) in
//                        large writes and ends with fdatasync: the floor of
//                        printing to a file on disk.
//
// OUT may be /dev/null. Exit status 0, or 1 with a message naming the file.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr std::size_t kBlock = 128 * 1024;  // bytes a read
constexpr std::size_t kAlign = 4096;        // the page size, so reads land on whole pages
constexpr std::size_t kOutBuffer = 1 << 20;
constexpr int kRows = 53;
constexpr int kColumns = 3;
constexpr std::size_t kMargin = 3;  // blanks before the first column
constexpr std::size_t kCell = 28;   // the widest line a cell takes
constexpr std::size_t kPitch = 36;  // from one column's start to the next
constexpr std::size_t kRowWidth = kMargin + kPitch * (kColumns - 1) + kCell;

[[noreturn]] void fail(const char* what, const char* path) {
  std::fprintf(stderr, "floor: %s: cannot %s (%s)\n", path, what, std::strerror(errno));
  std::exit(1);
}

int openIn(const char* path) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) fail("open", path);
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  return fd;
}

int openOut(const char* path) {
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) fail("open", path);
  return fd;
}

std::size_t readSome(int fd, char* into, std::size_t size, const char* path) {
  for (;;) {
    const ssize_t n = ::read(fd, into, size);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) fail("read", path);
  }
}

void writeAll(int fd, const char* from, std::size_t size, const char* path) {
  while (size > 0) {
    const ssize_t n = ::write(fd, from, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail("write", path);
    }
    from += n;
    size -= static_cast<std::size_t>(n);
  }
}

char* alignedBuffer(std::size_t size) {
  void* p = nullptr;
  if (::posix_memalign(&p, kAlign, size) != 0) {
    std::fputs("floor: out of memory\n", stderr);
    std::exit(1);
  }
  return static_cast<char*>(p);
}

// A page of cells: every line goes into the next cell, down the first
// column, then the second, then the third; a full page is written row by
// row, each row cut after its last written cell and ended by CR LF.
class Pages {
 public:
  // Into fd, or (fd -1) into `memory`, which grows as it must.
  Pages(int fd, const char* path, std::string* memory = nullptr)
      : fd_(fd), path_(path), memory_(memory), out_(alignedBuffer(kOutBuffer)) {
    std::memset(page_, ' ', sizeof page_);
  }
  ~Pages() { std::free(out_); }

  void line(const char* text, std::size_t length) {
    if (length > 0 && text[length - 1] == '\r') --length;
    if (length > kCell) length = kCell;
    const int row = held_ % kRows;
    const int column = held_ / kRows;
    const std::size_t at = kMargin + kPitch * static_cast<std::size_t>(column);
    std::memcpy(page_[row] + at, text, length);
    if (at + length > used_[row]) used_[row] = at + length;
    if (++held_ == kRows * kColumns) emit();
  }

  void finish() {
    if (held_ > 0) emit();
    drain();
  }

 private:
  void drain() {
    if (memory_)
      memory_->append(out_, outUsed_);
    else
      writeAll(fd_, out_, outUsed_, path_);
    outUsed_ = 0;
  }

  void emit() {
    for (int row = 0; row < kRows; ++row) {
      const std::size_t n = used_[row];
      if (outUsed_ + n + 2 > kOutBuffer) drain();
      std::memcpy(out_ + outUsed_, page_[row], n);
      out_[outUsed_ + n] = '\r';
      out_[outUsed_ + n + 1] = '\n';
      outUsed_ += n + 2;
      std::memset(page_[row], ' ', n);
      used_[row] = 0;
    }
    out_[outUsed_++] = '\f';
    held_ = 0;
  }

  int fd_;
  const char* path_;
  std::string* memory_;
  char* out_;
  std::size_t outUsed_ = 0;
  char page_[kRows][kRowWidth];
  std::size_t used_[kRows] = {};
  int held_ = 0;
};

int cells(const char* in, const char* out) {
  const int fdIn = openIn(in);
  const int fdOut = openOut(out);
  // A line cut by a block's end is carried to the front of the next block;
  // a carry longer than a line may be is cut to the cell.
  constexpr std::size_t kCarry = 4096;
  char* buffer = alignedBuffer(kCarry + kBlock);
  char* const block = buffer + kCarry;
  std::size_t carried = 0;
  Pages pages(fdOut, out);
  for (;;) {
    const std::size_t n = readSome(fdIn, block, kBlock, in);
    if (n == 0) break;
    const char* start = block - carried;
    const char* const end = block + n;
    while (const char* nl = static_cast<const char*>(
               std::memchr(start, '\n', static_cast<std::size_t>(end - start)))) {
      pages.line(start, static_cast<std::size_t>(nl - start));
      start = nl + 1;
    }
    carried = std::min(static_cast<std::size_t>(end - start), kCarry);
    std::memmove(block - carried, start, carried);
  }
  if (carried > 0) pages.line(block - carried, carried);
  pages.finish();
  std::free(buffer);
  ::close(fdIn);
  if (::close(fdOut) != 0) fail("close", out);
  return 0;
}

// The lines of text[0, size) into pages in `out`.
void cellsOfSlice(const char* text, std::size_t size, std::string& out) {
  out.clear();
  Pages pages(-1, nullptr, &out);
  const char* start = text;
  const char* const end = text + size;
  while (const char* nl = static_cast<const char*>(
             std::memchr(start, '\n', static_cast<std::size_t>(end - start)))) {
    pages.line(start, static_cast<std::size_t>(nl - start));
    start = nl + 1;
  }
  if (start < end) pages.line(start, static_cast<std::size_t>(end - start));
  pages.finish();
}

// Every core on the same cells: the file mapped (no copy), cut into slices
// of kSlice bytes at line ends, each slice laid out into pages by whichever
// thread takes it next, and the slices' pages written in order by the main
// thread as they are done. A slice's pages wait in one of a ring of slots
// (twice the threads), so a thread never waits for another but to have a
// slot free. The mapping of the slices written is dropped as the job goes,
// so the memory stays as small as the ring.
int cellsThreads(int threads, const char* in, const char* out) {
  const int fdIn = openIn(in);
  const int fdOut = openOut(out);
  struct stat st {};
  if (::fstat(fdIn, &st) != 0) fail("stat", in);
  const auto size = static_cast<std::size_t>(st.st_size);
  if (size == 0) {
    ::close(fdIn);
    if (::close(fdOut) != 0) fail("close", out);
    return 0;
  }
  void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fdIn, 0);
  if (mapped == MAP_FAILED) fail("map", in);
  const char* const text = static_cast<const char*>(mapped);
  ::madvise(mapped, size, MADV_SEQUENTIAL);
  // Slice k is [k * kSlice, (k + 1) * kSlice), its first line begun in the
  // slice before it and its last one run on into the next.
  constexpr std::size_t kSlice = 256 * 1024;
  const std::size_t count = (size + kSlice - 1) / kSlice;
  const auto sliceStart = [&](std::size_t k) -> std::size_t {
    if (k == 0) return 0;
    if (k >= count) return size;
    const std::size_t from = k * kSlice;
    const void* nl = std::memchr(text + from, '\n', size - from);
    return nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - text) + 1 : size;
  };
  struct Slot {
    std::string pages;
    std::atomic<std::uint64_t> done{0};  // the slice laid out here, plus 1
  };
  const std::size_t slots = 2 * static_cast<std::size_t>(threads);
  std::vector<Slot> ring(slots);
  for (Slot& s : ring) s.pages.reserve(2 * kSlice);
  std::atomic<std::uint64_t> next{0};
  std::atomic<std::uint64_t> written{0};  // slices written
  const auto layOut = [&](std::uint64_t k) {
    Slot& s = ring[k % slots];
    const std::size_t from = sliceStart(k);
    const std::size_t to = std::max(from, sliceStart(k + 1));
    cellsOfSlice(text + from, to - from, s.pages);
    s.done.store(k + 1);
    s.done.notify_one();
  };
  const auto work = [&] {
    for (;;) {
      const std::uint64_t k = next.fetch_add(1);
      if (k >= count) return;
      // The slot is free once the slice before it in the slot is written.
      for (std::uint64_t w = written.load(); k >= w + slots; w = written.load()) written.wait(w);
      layOut(k);
    }
  };
  std::vector<std::thread> workers;
  for (int t = 1; t < threads; ++t) workers.emplace_back(work);
  constexpr std::size_t kPage = 4096;
  std::size_t dropped = 0;
  for (std::uint64_t k = 0; k < count; ++k) {
    Slot& s = ring[k % slots];
    if (threads == 1) layOut(k);
    for (std::uint64_t d = s.done.load(); d != k + 1; d = s.done.load()) s.done.wait(d);
    writeAll(fdOut, s.pages.data(), s.pages.size(), out);
    written.store(k + 1);
    written.notify_all();
    // The mapping of the slices written is dropped every 4 MiB: each drop
    // stops every thread for a moment, to forget the pages.
    if (k % 16 == 15) {
      const std::size_t to = k * kSlice / kPage * kPage;
      ::madvise(const_cast<char*>(text) + dropped, to - dropped, MADV_DONTNEED);
      dropped = to;
    }
  }
  for (auto& w : workers) w.join();
  ::munmap(mapped, size);
  ::close(fdIn);
  if (::close(fdOut) != 0) fail("close", out);
  return 0;
}

int copy(const char* in, const char* out) {
  const int fdIn = openIn(in);
  const int fdOut = openOut(out);
  constexpr std::size_t kWrite = 4 << 20;  // bytes a write
  char* buffer = alignedBuffer(kWrite);
  for (;;) {
    std::size_t n = 0;
    while (n < kWrite) {
      const std::size_t got = readSome(fdIn, buffer + n, kWrite - n, in);
      if (got == 0) break;
      n += got;
    }
    if (n == 0) break;
    writeAll(fdOut, buffer, n, out);
  }
  // A file on disk is only printed once its bytes are there; /dev/null and
  // pipes cannot be synced and need not be.
  if (::fdatasync(fdOut) != 0 && errno != EINVAL && errno != EROFS) fail("fdatasync", out);
  std::free(buffer);
  ::close(fdIn);
  if (::close(fdOut) != 0) fail("close", out);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc == 4 ? argv[1] : "";
  if (mode == "cells") return cells(argv[2], argv[3]);
  if (mode == "copy") return copy(argv[2], argv[3]);
  if (argc == 5 && std::string(argv[1]) == "cells-threads") {
    const int threads = std::atoi(argv[2]);
    if (threads >= 1) return cellsThreads(threads, argv[3], argv[4]);
  }
  std::fputs("usage: floor cells IN OUT | floor cells-threads N IN OUT | floor copy IN OUT\n",
             stderr);
  return 2;
}
