#pragma once
// The rest of a regular file mapped into memory for the parallel road's
// workers, read in place instead of copied.
//
// A mapped file that shrinks while it is read would end the program: the
// pages past its new end fault (SIGBUS), and so does a page the disk cannot
// give (an I/O error). While a mapping is open a SIGBUS handler stands for
// its pages only: a page that faults is replaced by one of zero bytes and
// the mapping remembers where the first such page lies (`damagedFrom`), so
// the reader goes on and the road prints nothing read from there on; a
// fault anywhere else meets whatever handled SIGBUS before. A shrink seen
// by `sizeNow` before a page is read keeps the road from those bytes
// without a fault.
#include <cstddef>
#include <cstdint>
#include <optional>

namespace gw {

class MappedInput {
 public:
  // Maps [offset, offset + length) of `fd`; `data()` stays readable (zero
  // bytes) at least 64 bytes past the end. Empty when it cannot be mapped.
  static std::optional<MappedInput> map(int fd, std::uint64_t offset, std::size_t length);

  MappedInput(MappedInput&& other) noexcept;
  MappedInput& operator=(MappedInput&&) = delete;
  MappedInput(const MappedInput&) = delete;
  ~MappedInput();

  const char* data() const { return data_; }
  std::size_t size() const { return length_; }
  // Unmaps the pages below `to` from the one `from` lies in: they are
  // never read again. (Unmapped, not only let go: pages let go stay
  // mapped around the reads ahead, and a job's memory grew with the file.)
  void release(std::size_t from, std::size_t to) const;
  // Where the first page that faulted begins, from data(); size() when
  // none has.
  std::size_t damagedFrom() const;
  // The bytes the file still has past the mapping's start (at most
  // size()), as the system says now.
  std::size_t sizeNow() const;

 private:
  MappedInput(int fd, std::uint64_t offset, char* base, std::size_t mapped, const char* data,
              std::size_t length, int guard)
      : fd_(fd),
        offset_(offset),
        base_(base),
        mapped_(mapped),
        data_(data),
        length_(length),
        guard_(guard) {}

  int fd_ = -1;
  std::uint64_t offset_ = 0;
  char* base_ = nullptr;  // the whole reservation, page-aligned
  std::size_t mapped_ = 0;
  const char* data_ = nullptr;
  std::size_t length_ = 0;
  int guard_ = -1;  // the handler's entry for this mapping
};

}  // namespace gw
