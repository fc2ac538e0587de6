#include "devices/textinput.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

namespace gw {

namespace {
constexpr char kLineFeed = dosline::kLineFeed;
constexpr char kCtrlZ = 26;
}  // namespace

// The buffer's slack past its end lets a view of its last line be read in
// whole 16-byte pieces. Page-aligned: the reads fill whole pages.
constexpr std::align_val_t kBufferAlignment{4096};

TextInputFile::TextInputFile()
    : buffer_(static_cast<char*>(::operator new[](kBufferSize + kViewSlack, kBufferAlignment))),
      read_(&::read) {
  std::memset(buffer_, 0, kBufferSize + kViewSlack);
}

TextInputFile::~TextInputFile() {
  closeInput();
  ::operator delete[](buffer_, kBufferAlignment);
}

bool TextInputFile::fail(int err) {
  error_ = std::strerror(err);
  return false;
}

bool TextInputFile::openInput(const std::string& name) {
  closeInput();
  if (name.empty()) return fail(ENOENT);
  // A zero byte would cut the name short and open some other file.
  if (name.find('\0') != std::string::npos) {
    error_ = "invalid file name";
    return false;
  }
  // A device is turned away before it is opened: opening some devices has
  // effects of their own. O_NONBLOCK keeps a FIFO without a writer, or
  // anything swapped in between the look and the open, from stalling it;
  // the open file is checked again below.
  struct stat named {};
  if (::stat(name.c_str(), &named) != 0) return fail(errno);
  if (S_ISDIR(named.st_mode)) return fail(EISDIR);
  if (!S_ISREG(named.st_mode) && !S_ISFIFO(named.st_mode)) {
    error_ = "not a regular file or FIFO";
    return false;
  }
  int fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return fail(errno);
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    int err = errno;
    ::close(fd);
    return fail(err);
  }
  if (!S_ISREG(st.st_mode) && !S_ISFIFO(st.st_mode)) {
    ::close(fd);
    if (S_ISDIR(st.st_mode)) return fail(EISDIR);
    error_ = "not a regular file or FIFO";
    return false;
  }
  // A regular file reads blocking; a FIFO stays non-blocking (the
  // descriptor is ours alone) and is waited on before every read.
  if (S_ISREG(st.st_mode)) {
    int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  }
  start(fd, true, st);
  return true;
}

bool TextInputFile::openStandardInput() {
  closeInput();
  struct stat st {};
  if (::fstat(STDIN_FILENO, &st) != 0) st = {};
  start(STDIN_FILENO, false, st);
  return true;
}

void TextInputFile::start(int fd, bool owns, const struct stat& st) {
  fd_ = fd;
  ownsFd_ = owns;
  size_.reset();
  if (S_ISREG(st.st_mode)) size_ = static_cast<std::uint64_t>(st.st_size);
  pollable_ = S_ISFIFO(st.st_mode);
  readable_ = false;
  pos_ = len_ = 0;
  consumedBase_ = 0;
  eof_ = ctrlZ_ = failed_ = swallowPending_ = false;
  ctrlZEnds_ = true;
  pastCtrlZ_ = cutAt_ = 0;
  error_.clear();
  std::string().swap(putBack_);
  putBackAt_ = 0;
}

bool TextInputFile::waitForInputSlow() {
  if (eof_ || failed_ || readable_) return true;
  for (;;) {
    const IoWaiter::Woken w = waitOn(waiter_, fd_, POLLIN, -1, true);
    if (w == IoWaiter::Woken::key) return false;
    if (w == IoWaiter::Woken::ready) {
      readable_ = true;
      return true;
    }
  }
}

void TextInputFile::putBack(std::string_view bytes) {
  // What the buffer and an earlier put-back still hold follows the bytes.
  std::string again(bytes);
  again.append(buffer_ + pos_, len_ - pos_);
  again.append(putBack_, putBackAt_);
  consumedBase_ = consumedBase_ + pos_ - bytes.size();
  putBack_ = std::move(again);
  putBackAt_ = 0;
  pos_ = len_ = 0;
}

std::optional<std::uint64_t> TextInputFile::unreadOffset() {
  if (fd_ < 0 || !size_ || read_ != &::read) return std::nullopt;
  settle();
  // After a Ctrl-Z the bytes held are not those before the descriptor's
  // place.
  if (ctrlZ_ || failed_) return std::nullopt;
  // What the buffer and a put-back hold are the file's bytes right before
  // where the descriptor stands.
  const off_t at = ::lseek(fd_, 0, SEEK_CUR);
  const std::uint64_t held = (len_ - pos_) + (putBack_.size() - putBackAt_);
  if (at < 0 || static_cast<std::uint64_t>(at) < held) return std::nullopt;
  return static_cast<std::uint64_t>(at) - held;
}

bool TextInputFile::skip(std::uint64_t count) {
  settle();
  const std::size_t inBuffer =
      static_cast<std::size_t>(std::min<std::uint64_t>(count, len_ - pos_));
  pos_ += inBuffer;
  count -= inBuffer;
  if (count == 0) return true;
  consumedBase_ += len_;
  pos_ = len_ = 0;
  const std::size_t inPutBack =
      static_cast<std::size_t>(std::min<std::uint64_t>(count, putBack_.size() - putBackAt_));
  putBackAt_ += inPutBack;
  consumedBase_ += inPutBack;
  count -= inPutBack;
  if (putBackAt_ == putBack_.size()) {
    std::string().swap(putBack_);
    putBackAt_ = 0;
  }
  if (count == 0) return true;
  if (fd_ < 0 || ::lseek(fd_, static_cast<off_t>(count), SEEK_CUR) < 0) {
    failed_ = true;
    return fail(fd_ < 0 ? EBADF : errno);
  }
  consumedBase_ += count;
  return true;
}

void TextInputFile::closeInput() {
  std::string().swap(putBack_);
  putBackAt_ = 0;
  if (fd_ >= 0 && ownsFd_) ::close(fd_);
  fd_ = -1;
  pos_ = len_ = 0;
  eof_ = ctrlZ_ = swallowPending_ = false;
  pollable_ = readable_ = false;
}

bool TextInputFile::fill() {
  if (putBackAt_ < putBack_.size()) {
    consumedBase_ += len_;
    pos_ = 0;
    len_ = std::min(kBufferSize, putBack_.size() - putBackAt_);
    std::memcpy(buffer_, putBack_.data() + putBackAt_, len_);
    putBackAt_ += len_;
    if (putBackAt_ == putBack_.size()) {
      std::string().swap(putBack_);
      putBackAt_ = 0;
    }
    return true;
  }
  if (failed_) return false;
  consumedBase_ += len_;
  pos_ = len_ = 0;
  if (eof_ || fd_ < 0) return true;
  return readFile(buffer_, kBufferSize, len_);
}

bool TextInputFile::readFile(char* into, std::size_t room, std::size_t& got) {
  got = 0;
  for (;;) {
    if (pollable_ && !readable_) {
      // A FIFO that no writer has opened yet reads as its end: read only
      // once it says it is readable or hung up.
      const IoWaiter::Woken w = waitOn(waiter_, fd_, POLLIN, -1);
      if (w == IoWaiter::Woken::givenUp) {
        // The job is being ended: nothing more is waited for.
        failed_ = true;
        return fail(ECANCELED);
      }
      if (w != IoWaiter::Woken::ready) continue;
    }
    readable_ = false;
    ssize_t n = read_(fd_, into, room);
    if (n > 0) {
      got = static_cast<std::size_t>(n);
      // Nothing after the first Ctrl-Z is ever read: the bytes end at it
      // and the file stays at its end. Looked for once per read, not once
      // per line.
      if (const void* z = ctrlZEnds_ ? std::memchr(into, kCtrlZ, got) : nullptr) {
        got = static_cast<std::size_t>(static_cast<const char*>(z) - into);
        eof_ = ctrlZ_ = true;
        pastCtrlZ_ = into == buffer_ ? static_cast<std::size_t>(n) - got : 0;
        cutAt_ = got;
      }
      return true;
    }
    if (n == 0) {
      eof_ = true;
      return true;
    }
    if (errno == EINTR || (pollable_ && (errno == EAGAIN || errno == EWOULDBLOCK))) continue;
    failed_ = true;
    return fail(errno);
  }
}

bool TextInputFile::takeBytesInto(char* into, std::size_t room, std::size_t& got) {
  settle();
  got = 0;
  if (pos_ < len_ || putBackAt_ < putBack_.size()) {
    if (pos_ == len_ && !fill()) return false;
    got = std::min(room, len_ - pos_);
    std::memcpy(into, buffer_ + pos_, got);
    pos_ += got;
    return true;
  }
  if (fd_ < 0) return fail(EBADF);
  if (failed_) return false;
  consumedBase_ += len_;
  pos_ = len_ = 0;
  if (eof_ || room == 0) return true;
  // Straight from the file: the buffer is not in the way.
  if (!readFile(into, room, got)) return false;
  consumedBase_ += got;
  return true;
}

std::optional<bool> TextInputFile::atEndSlow() {
  settle();
  if (pos_ == len_ && !fill()) return std::nullopt;
  return pos_ == len_;
}

bool TextInputFile::takeWholeLine(std::string_view& line) {
  // The common line: shorter than the limit and ended inside the buffer.
  const char* p = buffer_ + pos_;
  const std::size_t n = std::min(len_ - pos_, kMaxLine);
  const std::size_t end = dosline::findEnd(p, n);
  if (end == n) return false;
  line = std::string_view(p, end);
  lineGoesOn_ = false;
  pos_ += end + 1;
  pos_ += dosline::lineFeedsAt(buffer_ + pos_, len_ - pos_);
  // Line feeds that may run on into the next read are swallowed by the next
  // call on the file: a refill now would overwrite the line's bytes.
  if (pos_ == len_) swallowPending_ = true;
  return true;
}

void TextInputFile::settle() {
  if (!swallowPending_) return;
  swallowPending_ = false;
  swallowLineFeeds();
}

bool TextInputFile::readLineViewSlow(std::string_view& line, std::string& spare) {
  settle();
  if (takeWholeLine(line)) return true;
  if (spare.capacity() < kMaxLine + kViewSlack) spare.reserve(kMaxLine + kViewSlack);
  if (!readLine(spare)) return false;
  // The slack the view promises lies inside the string: nothing reads past
  // its size.
  const std::size_t size = spare.size();
  spare.append(kViewSlack, '\0');
  line = std::string_view(spare.data(), size);
  return true;
}

bool TextInputFile::readLine(std::string& line) {
  settle();
  {
    std::string_view whole;
    if (takeWholeLine(whole)) {
      line.clear();  // clear and append: cheaper than assign, which must allow overlap
      line.append(whole);
      settle();
      return true;
    }
  }
  line.clear();
  lineGoesOn_ = false;
  if (fd_ < 0) return fail(EBADF);
  for (;;) {
    if (pos_ == len_) {
      if (!fill()) return false;
      if (len_ == 0) {  // the physical end or a Ctrl-Z
        if (line.empty()) return fail(ENODATA);
        return true;
      }
    }
    const char* p = buffer_ + pos_;
    const std::size_t n = std::min(len_ - pos_, kMaxLine - line.size());
    // The line may have begun in an earlier read.
    const std::size_t end = dosline::findEnd(p, n, !line.empty() && line.back() == kLineFeed);
    line.append(p, end);
    pos_ += end;
    if (end < n) {
      ++pos_;  // the carriage return that ends the line
      swallowLineFeeds();
      return true;
    }
    if (line.size() == kMaxLine) {
      lineGoesOn_ = true;
      return true;
    }
  }
}

void TextInputFile::swallowLineFeeds() {
  for (;;) {
    if (pos_ == len_) {
      // A read error here shows at the next end test.
      if (!fill() || len_ == 0) return;
    }
    const std::size_t n = dosline::lineFeedsAt(buffer_ + pos_, len_ - pos_);
    pos_ += n;
    if (pos_ < len_) return;
  }
}

void TextInputFile::readCtrlZAsText() {
  ctrlZEnds_ = false;
  // The bytes past the Ctrl-Z are still where the read put them, unless
  // the buffer has been filled again since.
  if (ctrlZ_ && pastCtrlZ_ > 0 && len_ == cutAt_ && putBack_.empty()) {
    len_ += pastCtrlZ_;
    ctrlZ_ = eof_ = false;
  }
  pastCtrlZ_ = 0;
}

std::optional<std::string_view> TextInputFile::peekStart() {
  settle();
  // A pipe hands its bytes over in pieces: the look at the start waits for
  // a whole buffer or the end, so that what is decided from it does not
  // depend on how the writer was timed, unless the writer falls silent for
  // a while: a job fed a page at a time still prints its first page.
  constexpr int kSilenceMs = 200;
  while (fd_ >= 0 && !eof_ && !failed_ && len_ < kBufferSize) {
    if (pollable_ && !readable_) {
      // As in fill(): a FIFO whose writer has not come yet reads as its end,
      // so read only once it is readable or hung up. A key pressed while it
      // waits settles the look on what has come; the reader then sees the key.
      const IoWaiter::Woken w = waitOn(waiter_, fd_, POLLIN, len_ > 0 ? kSilenceMs : -1, true);
      if (w == IoWaiter::Woken::key) break;
      if (w == IoWaiter::Woken::timedOut) {
        if (len_ > 0) break;
        continue;
      }
    }
    readable_ = false;
    const ssize_t n = read_(fd_, buffer_ + len_, kBufferSize - len_);
    if (n > 0) {
      const auto got = static_cast<std::size_t>(n);
      if (const void* z = ctrlZEnds_ ? std::memchr(buffer_ + len_, kCtrlZ, got) : nullptr) {
        const std::size_t readTo = len_ + got;
        len_ = static_cast<std::size_t>(static_cast<const char*>(z) - buffer_);
        eof_ = ctrlZ_ = true;
        pastCtrlZ_ = readTo - len_;
        cutAt_ = len_;
      } else {
        len_ += got;
      }
      continue;
    }
    if (n == 0) {
      eof_ = true;
      break;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (!pollable_) waitOn(nullptr, fd_, POLLIN, -1);
      continue;
    }
    failed_ = true;
    fail(errno);
    return std::nullopt;
  }
  if (failed_) return std::nullopt;
  return std::string_view(buffer_ + pos_, len_ - pos_);
}

bool TextInputFile::takeBytes(std::string_view& bytes) {
  settle();
  if (pos_ == len_) {
    if (fd_ < 0) return fail(EBADF);
    if (!fill()) return false;
  }
  bytes = std::string_view(buffer_ + pos_, len_ - pos_);
  pos_ = len_;
  return true;
}

}  // namespace gw
