#pragma once
// The input text file: lines by the DOS line rule (devices/dosline.hpp),
// Ctrl-Z or the physical end ends the file. Bytes pass unchanged; the file
// is read through a large buffer.
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "devices/dosline.hpp"
#include "ports/fileidentity.hpp"
#include "ports/iowaiter.hpp"

namespace gw {

class TextInputFile {
 public:
  static constexpr std::size_t kMaxLine = dosline::kMaxLine;
  static constexpr std::size_t kBufferSize = 1 << 16;
  using ReadFunction = ssize_t (*)(int fd, void* buffer, std::size_t count);

  TextInputFile();
  ~TextInputFile();
  TextInputFile(const TextInputFile&) = delete;
  TextInputFile& operator=(const TextInputFile&) = delete;

  // Opens the file named exactly as typed: a regular file, or a FIFO or pipe
  // (a named FIFO, <(command)) that is read as its writer writes. Fails for
  // an empty name and for anything else (a directory, a device); opening
  // never blocks, not even a FIFO without a writer. No file is open after a
  // failure.
  bool openInput(const std::string& name);
  // Standard input, whatever it is (for the command line's "-").
  bool openStandardInput();
  // The next line. False on a read error or with nothing left to read.
  bool readLine(std::string& line);
  // The same line as a view: into the read buffer when the line lies there
  // whole (the common case, nothing copied), else into `spare`. Valid until
  // the next call on the file; readable kViewSlack bytes past its end.
  [[gnu::always_inline]] bool readLineView(std::string_view& line, std::string& spare) {
    if (takeCommonLine(line)) return true;
    return readLineViewSlow(line, spare);
  }
  // Only the common line, as readLineView takes it: false, with nothing
  // taken, for any other (then atEnd and readLineView go on as ever). True
  // means the input had a byte before it: atEnd would have said false and
  // waitForInput would not have waited.
  [[gnu::always_inline]] bool takeCommonLine(std::string_view& line) {
    // The common line, inline: shorter than 32 bytes and ended inside the
    // buffer. The buffer's slack lets the look at 32 bytes run past its
    // end. The line feeds after its CR are counted off the same 32 bytes, so
    // where the next line starts is known without reading them again.
    if (!swallowPending_ && pos_ < len_) {
      const char* p = buffer_ + pos_;
      std::size_t n = 0;
      std::size_t next = 0;
      if (dosline::shortLine(p, len_ - pos_, n, next)) {
        line = std::string_view(p, n);
        lineGoesOn_ = false;
        std::size_t at = pos_ + next;
        // The run of line feeds may go on past the 32 bytes looked at.
        if (next == 32) at += dosline::lineFeedsAt(buffer_ + at, len_ - at);
        pos_ = at;
        // Line feeds that may run on into the next read are swallowed by
        // the next call: a refill now would overwrite the line's bytes.
        if (pos_ == len_) swallowPending_ = true;
        return true;
      }
    }
    return false;
  }
  static constexpr std::size_t kViewSlack = 64;
  // True when the last line read stopped at kMaxLine characters rather than
  // at a line end or the file's end: what follows is the rest of that line
  // (perhaps nothing but its carriage return, an empty line).
  bool lineGoesOn() const { return lineGoesOn_; }
  // True at the physical end or at a Ctrl-Z; nothing is consumed. Empty on a
  // read error.
  std::optional<bool> atEnd() {
    // A byte in the buffer is never a Ctrl-Z (the buffer ends before one).
    if (!swallowPending_ && pos_ < len_) return false;
    return atEndSlow();
  }
  // For an input that may have nothing to read yet (a FIFO, a pipe): waits
  // until a byte is there or the input has ended, so that the next atEnd()
  // and the line after it need not wait. False when a key press came first.
  // At once for a regular file and while the buffer holds bytes.
  bool waitForInput() {
    if (!pollable_ || pos_ < len_ || fd_ < 0) return true;
    return waitForInputSlow();
  }
  // Who waits while the input has nothing (the screen and the keys go on);
  // null: a plain poll().
  void setWaiter(IoWaiter* waiter) { waiter_ = waiter; }

  // Closes the file; does nothing when none is open.
  void closeInput();

  // For the conditioning of modern text in front of the line reader.
  // Right after opening: reads until the buffer is full or the file ends
  // (at most kBufferSize bytes, up to a Ctrl-Z) and shows those bytes
  // without consuming any. Empty on a read error.
  std::optional<std::string_view> peekStart();
  // The unread bytes of the buffer, all consumed; the buffer is refilled
  // first when it is empty. An empty view at the end (the physical end or a
  // Ctrl-Z). The view is valid until the next call on the file and readable
  // kViewSlack bytes past its end. False on a read error.
  bool takeBytes(std::string_view& bytes);
  // From here on a Ctrl-Z byte is text like any other, and one the look at
  // the start stopped at is read past: for a file whose characters are
  // wider than a byte (UTF-16, UTF-32), where the byte 26 is part of other
  // characters.
  void readCtrlZAsText();
  // The same, into the caller's memory: at most `room` bytes, `got` of
  // them; none at the end. Read straight from the file when the buffer is
  // used up.
  bool takeBytesInto(char* into, std::size_t room, std::size_t& got);
  // Puts bytes taken with takeBytes or takeBytesInto back in front of the
  // rest of the file: they are read again before anything else, as if never
  // taken.
  void putBack(std::string_view bytes);

  // For the bytes of a regular file read through the system's read: where
  // in the file the input's unread bytes begin (the line feeds a line's end
  // still swallows passed over first). Empty for anything else: a FIFO or
  // pipe, a Ctrl-Z or a read error met, a read function put here.
  std::optional<std::uint64_t> unreadOffset();
  // Passes over the next `count` unread bytes as if taken (all of them lie
  // in the file: unreadOffset said where). False, the input failed, when
  // the file cannot be moved on.
  bool skip(std::uint64_t count);
  // The descriptor read from, -1 when none is open.
  int descriptor() const { return fd_; }

  bool isOpen() const { return fd_ >= 0; }
  // The file open for reading, when it is a regular file.
  std::optional<FileIdentity> identity() const { return regularFileOn(fd_); }
  // The system's words for the last failure ("No such file or directory").
  const std::string& errorText() const { return error_; }
  std::uint64_t bytesRead() const { return consumedBase_ + pos_; }
  // The file's size when it is a regular file.
  std::optional<std::uint64_t> size() const { return size_; }

  // Tests put a failing read here.
  void setReadFunction(ReadFunction read) { read_ = read; }

 private:
  // Refills the buffer; false on a read error. At the physical end the
  // buffer stays empty.
  bool fill();
  // One read of the file into `into`, cut at a Ctrl-Z; false on an error.
  bool readFile(char* into, std::size_t room, std::size_t& got);
  std::optional<bool> atEndSlow();
  bool waitForInputSlow();
  // Opens the fields for a freshly opened descriptor.
  void start(int fd, bool owns, const struct stat& st);
  // The line feeds right after a line's carriage return, across refills.
  void swallowLineFeeds();
  // The next line as a view into the buffer when it lies there whole.
  bool takeWholeLine(std::string_view& line);
  bool readLineViewSlow(std::string_view& line, std::string& spare);
  // Swallows the line feeds a view left for later.
  void settle();
  bool swallowPending_ = false;
  bool lineGoesOn_ = false;
  bool fail(int err);

  int fd_ = -1;
  bool ownsFd_ = true;
  // A FIFO or pipe: every read is preceded by a wait until it is readable,
  // since a FIFO without a writer yet reads as its end.
  bool pollable_ = false;
  // Set by waitForInputSlow: the next read will not wait.
  bool readable_ = false;
  IoWaiter* waiter_ = nullptr;
  char* buffer_;
  std::size_t pos_ = 0;
  std::size_t len_ = 0;
  bool eof_ = false;
  bool ctrlZ_ = false;  // the end is a Ctrl-Z's
  // Whether a Ctrl-Z byte ends the file (not so for UTF-16 or UTF-32, whose
  // code units hold the byte 26 in other characters), and what the last
  // read held past the Ctrl-Z it stopped at, still in the buffer after
  // len_ while len_ is cutAt_.
  bool ctrlZEnds_ = true;
  std::size_t pastCtrlZ_ = 0;
  std::size_t cutAt_ = 0;
  bool failed_ = false;
  std::uint64_t consumedBase_ = 0;
  std::optional<std::uint64_t> size_;
  std::string error_;
  ReadFunction read_;
  // Bytes put back, read before the file's own; putBackAt_ of them are read.
  std::string putBack_;
  std::size_t putBackAt_ = 0;
};

}  // namespace gw
