#include "print/mappedinput.hpp"

#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <mutex>

namespace gw {

namespace {

// The mappings the handler stands for, each its pages [begin, begin +
// length) and the first that faulted, from begin. Read by the handler
// without a lock: every field is an atomic of its own, and an entry is
// filled before its begin is set and emptied by its begin first.
struct Guard {
  std::atomic<char*> begin{nullptr};
  std::atomic<std::size_t> length{0};
  std::atomic<std::size_t> damaged{SIZE_MAX};
};
constexpr int kGuards = 16;
Guard gGuards[kGuards];
std::atomic<std::size_t> gPage{4096};

// The handler is in place while any mapping is; what stood before it is
// put back with the last.
std::mutex gInstallLock;
int gInUse = 0;
struct sigaction gPrevious {};

void onBusError(int signal, siginfo_t* info, void* context) {
  char* const at = static_cast<char*>(info->si_addr);
  const std::size_t pageSize = gPage.load(std::memory_order_relaxed);
  // A fault of a page (not a SIGBUS someone sent) in a mapping here.
  const bool fault = info->si_code > 0;
  for (Guard& g : gGuards) {
    if (!fault) break;
    char* const begin = g.begin.load(std::memory_order_acquire);
    if (!begin || at < begin || at >= begin + g.length.load(std::memory_order_acquire)) continue;
    const std::size_t page = static_cast<std::size_t>(at - begin) / pageSize * pageSize;
    // Noted first: whoever finds the zeros below finds the note too.
    std::size_t first = g.damaged.load(std::memory_order_relaxed);
    while (page < first && !g.damaged.compare_exchange_weak(first, page)) {
    }
    // A page of zeros in its place: the read that faulted is made again
    // and finds it. (mmap is a plain system call, safe here.)
    if (::mmap(begin + page, pageSize, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) ==
        MAP_FAILED)
      break;
    return;
  }
  // Not a page of ours: what handled it before handles it.
  if ((gPrevious.sa_flags & SA_SIGINFO) != 0 && gPrevious.sa_sigaction != nullptr) {
    gPrevious.sa_sigaction(signal, info, context);
    return;
  }
  if ((gPrevious.sa_flags & SA_SIGINFO) == 0 && gPrevious.sa_handler != SIG_DFL &&
      gPrevious.sa_handler != SIG_IGN) {
    gPrevious.sa_handler(signal);
    return;
  }
  // The default: the fault happens again (a signal sent is sent again) and
  // ends the program as it would have.
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  sigemptyset(&byDefault.sa_mask);
  ::sigaction(SIGBUS, &byDefault, nullptr);
  if (!fault) ::raise(signal);
}

int guardPages(char* begin, std::size_t length) {
  const std::lock_guard lock(gInstallLock);
  int entry = -1;
  for (int i = 0; i < kGuards; ++i) {
    if (gGuards[i].begin.load() == nullptr) {
      entry = i;
      break;
    }
  }
  if (entry < 0) return -1;
  if (gInUse == 0) {
    struct sigaction ours {};
    ours.sa_sigaction = &onBusError;
    ours.sa_flags = SA_SIGINFO;
    sigemptyset(&ours.sa_mask);
    if (::sigaction(SIGBUS, &ours, &gPrevious) != 0) return -1;
  }
  ++gInUse;
  Guard& g = gGuards[entry];
  g.length.store(length);
  g.damaged.store(SIZE_MAX);
  g.begin.store(begin, std::memory_order_release);
  return entry;
}

void unguard(int entry) {
  const std::lock_guard lock(gInstallLock);
  gGuards[entry].begin.store(nullptr, std::memory_order_release);
  if (--gInUse == 0) ::sigaction(SIGBUS, &gPrevious, nullptr);
}

}  // namespace

std::optional<MappedInput> MappedInput::map(int fd, std::uint64_t offset, std::size_t length) {
  if (fd < 0 || length == 0) return std::nullopt;
  const long pageSize = ::sysconf(_SC_PAGESIZE);
  const std::size_t page = pageSize > 0 ? static_cast<std::size_t>(pageSize) : 4096;
  gPage.store(page);
  const std::uint64_t aligned = offset / page * page;
  const auto lead = static_cast<std::size_t>(offset - aligned);
  const std::size_t fileBytes = (lead + length + page - 1) / page * page;
  // The file's pages, then one of zeros: what is read past the end is
  // readable wherever the end falls.
  const std::size_t total = fileBytes + page;
  void* reserved = ::mmap(nullptr, total, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (reserved == MAP_FAILED) return std::nullopt;
  char* const base = static_cast<char*>(reserved);
  if (::mmap(base, fileBytes, PROT_READ, MAP_PRIVATE | MAP_FIXED, fd,
             static_cast<off_t>(aligned)) == MAP_FAILED) {
    ::munmap(base, total);
    return std::nullopt;
  }
  const int guard = guardPages(base, fileBytes);
  if (guard < 0) {
    ::munmap(base, total);
    return std::nullopt;
  }
  return MappedInput(fd, offset, base, total, base + lead, length, guard);
}

MappedInput::MappedInput(MappedInput&& other) noexcept
    : fd_(other.fd_),
      offset_(other.offset_),
      base_(other.base_),
      mapped_(other.mapped_),
      data_(other.data_),
      length_(other.length_),
      guard_(other.guard_) {
  other.base_ = nullptr;
  other.guard_ = -1;
}

MappedInput::~MappedInput() {
  if (guard_ >= 0) unguard(guard_);
  if (base_) ::munmap(base_, mapped_);
}

void MappedInput::release(std::size_t from, std::size_t to) const {
  const std::size_t page = gPage.load(std::memory_order_relaxed);
  const std::size_t lead = static_cast<std::size_t>(data_ - base_);
  const std::size_t a = (lead + from) / page * page;
  const std::size_t b = (lead + std::min(to, length_)) / page * page;
  if (b > a) ::munmap(base_ + a, b - a);  // the destructor's unmapping passes over the hole
}

std::size_t MappedInput::damagedFrom() const {
  const std::size_t page = gGuards[guard_].damaged.load(std::memory_order_acquire);
  if (page == SIZE_MAX) return length_;
  const std::size_t lead = static_cast<std::size_t>(data_ - base_);
  return page <= lead ? 0 : std::min(page - lead, length_);
}

std::size_t MappedInput::sizeNow() const {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return 0;
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (size <= offset_) return 0;
  return static_cast<std::size_t>(std::min<std::uint64_t>(size - offset_, length_));
}

}  // namespace gw
