/*
 * Turns a printer byte stream into drawn sheets from the command line and reports how that went.
 * The options are bound when the subcommand is added and read once parsing is over. The run opens
 * the input first, then passes it to the preview module, which pulls bytes through the ByteSource
 * interface until the end or an error. What comes back is a result record, from which the messages
 * and the exit status are worked out in a fixed order.
 */
#include "commands/previewcommand.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "commands/printcommand.hpp"
#include "devices/messages.hpp"
#include "preview/previewentries.hpp"

namespace gw {

namespace {

// The stream, read as the preview asks for it. Opening never blocks: a FIFO
// that nobody writes to yet is said to be waited for.
class InputStream final : public ByteSource {
 public:
  InputStream(std::string shownName, std::uint64_t limit)
      : name_(std::move(shownName)), limit_(limit) {}
  // Closes only a descriptor that open() made itself; standard input stays open for the rest of
  // the process.
  ~InputStream() override {
    if (owned_ && fd_ >= 0) ::close(fd_);
  }
  // A copy would close the same descriptor a second time.
  InputStream(const InputStream&) = delete;
  InputStream& operator=(const InputStream&) = delete;

  // False with error() saying why.
  bool open(const std::string& path) {
    if (path == "-") {
      fd_ = STDIN_FILENO;
    } else {
      // O_NONBLOCK: a FIFO opens at once, writer or not.
      fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
      if (fd_ < 0) return fail(errno);
      // Set before the checks below, so that the destructor closes the descriptor when one of them
      // fails.
      owned_ = true;
    }
    struct stat st {};
    // Asks the open descriptor, not the path, so standard input is covered and the answer is about
    // the very file that will be read.
    if (::fstat(fd_, &st) != 0) return fail(errno);
    // Opening a directory for reading succeeds, so it has to be refused here rather than at the
    // first read.
    if (S_ISDIR(st.st_mode)) return fail(EISDIR);
    regular_ = S_ISREG(st.st_mode);
    // The probe relies on O_NONBLOCK, which is requested only for descriptors opened here; on
    // standard input it could block.
    if (S_ISFIFO(st.st_mode) && owned_ && !awaitWriter()) return false;
    // Back to blocking, and only after the probe: read() takes EAGAIN for a failure, so a slow
    // writer would otherwise end the stream.
    if (owned_) {
      const int flags = ::fcntl(fd_, F_GETFL);
      if (flags < 0 || ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK) != 0) return fail(errno);
    }
    if (::isatty(fd_) == 1)
      complain(name_ + ": reading the printer stream from the terminal; end it with Ctrl-D");
    return true;
  }

  // Returns the bytes delivered, 0 at the end, or -1 with error() set. An error is final: later
  // calls return -1 without touching the descriptor.
  std::ptrdiff_t read(char* buffer, std::size_t size) override {
    if (!error_.empty()) return -1;
    // Bytes taken by the probe come first and are already counted in read_. With 250 of them and a
    // size of 100, three calls give 100, 100 and 50.
    if (!early_.empty()) {
      const std::size_t n = std::min(size, early_.size());
      early_.copy(buffer, n);
      early_.erase(0, n);
      return static_cast<std::ptrdiff_t>(n);
    }
    for (;;) {
      const ssize_t n = ::read(fd_, buffer, size);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        fail(errno);
        return -1;
      }
      read_ += static_cast<std::uint64_t>(n);
      // Exactly the limit is still accepted; the first byte beyond it fails the call, and the
      // chunk that crossed is not delivered.
      if (!regular_ && read_ > limit_) {
        error_ = name_ + ": stopped after " + std::to_string(limit_ >> 20) +
                 " MiB; a stream that is not a regular file may hold no more "
                 "(--max-input raises the limit)";
        return -1;
      }
      return n;
    }
  }

  std::string error() const override { return error_; }

 private:
  // Always returns false, so that open() and awaitWriter() can record the reason and leave in one
  // statement.
  bool fail(int err) {
    error_ = name_ + ": " + std::strerror(err);
    return false;
  }

  // A FIFO opened without waiting: with a writer there, reading waits for
  // its bytes as usual. Without one, the wait is said on standard error and
  // lasts until a writer has written or has come and gone.
  bool awaitWriter() {
    char probe[4096];
    for (;;) {
      // On a non-blocking FIFO the result tells the cases apart: 0 means no writer, EAGAIN a
      // writer that has sent nothing so far.
      const ssize_t n = ::read(fd_, probe, sizeof probe);
      if (n > 0) {
        early_.assign(probe, static_cast<std::size_t>(n));
        read_ += static_cast<std::uint64_t>(n);
        return true;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EAGAIN) return true;  // a writer, nothing written yet
      if (n < 0) return fail(errno);
      break;  // no writer
    }
    complain(name_ + ": waiting for a program to write to this FIFO");
    pollfd p{fd_, POLLIN, 0};
    // No timeout; a signal only restarts the wait. Which event ended it is not looked at: the next
    // read() delivers the bytes, or 0 if the writer left without sending some.
    while (::poll(&p, 1, -1) < 0) {
      if (errno != EINTR) return fail(errno);
    }
    return true;
  }

  std::string name_;
  std::uint64_t limit_;
  int fd_ = -1;
  bool owned_ = false;
  bool regular_ = false;
  std::uint64_t read_ = 0;
  std::string early_;  // bytes read while looking for a writer
  std::string error_;
};

// Puts ", " between names but not before the first: A and B give "A, B".
std::string joined(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& n : names) out += (out.empty() ? "" : ", ") + n;
  return out;
}

std::string shownOutput(const std::string& file) {
  return file == "-" ? std::string("standard output") : shownName(file);
}

}  // namespace

// The options are bound by reference, so `o` must outlive the parsing of `app`.
CLI::App* addPreviewCommand(CLI::App& app, PreviewOptions& o) {
  CLI::App* cmd = app.add_subcommand(
      "preview",
      "Draw a printer byte stream as the printer would put it on paper: a PDF of a page a\n"
      "sheet, or a PNG file a sheet (OUT.png gives OUT-1.png, OUT-2.png, ...; OUT-01.png to\n"
      "OUT-13.png for 13 sheets)");
  cmd->add_option("PRN", o.input, "The byte stream (- reads standard input)")->required();
  cmd->add_option("-p,--printer", o.printer,
                  "Whose commands to obey (default: the family whose pitch commands the stream "
                  "holds; epson when it holds none)")
      ->check(CLI::IsMember(printerWords()));
  cmd->add_option("-o,--output", o.output,
                  "OUT.pdf, OUT.png, or - for a PDF on standard output (PNG sheets need a file)")
      ->required()
      ->check(
          [](const std::string& out) -> std::string {
            if (out == "-") return {};
            // Compares the end of the name without regard to case, so `tail` must be in lower
            // case: "A.PDF" passes. A name that is nothing but the ending, such as ".pdf", fails.
            auto ends = [&](const char* tail) {
              const std::size_t n = std::strlen(tail);
              if (out.size() <= n) return false;
              for (std::size_t i = 0; i < n; ++i) {
                if (std::tolower(static_cast<unsigned char>(out[out.size() - n + i])) != tail[i])
                  return false;
              }
              return true;
            };
            if (ends(".pdf") || ends(".png")) return {};
            return "the output must end in .pdf or .png, or be -: " + shownName(out);
          },
          "OUT.pdf|OUT.png|-");
  cmd->add_option("--paper", o.paper, "Sheet size (letter: 8.5 x 11 in, a4: 210 x 297 mm)")
      ->check(CLI::IsMember({"letter", "a4"}))
      ->capture_default_str();
  cmd->add_option("--dpi", o.dpi, "PNG resolution, dots an inch")
      ->check(CLI::Range(10, 1200))
      ->capture_default_str();
  cmd->add_option("--look", o.look,
                  "dots: each character as the 9-pin head's dots; outline: clean outline glyphs")
      ->check(CLI::IsMember({"dots", "outline"}))
      ->capture_default_str();
  cmd->add_option("--max-input", o.maxInputMiB,
                  "MiB a stream that is not a regular file (a pipe, a FIFO, a device) may hold")
      ->check(CLI::Range(1, 1 << 20))
      ->capture_default_str();
  cmd->footer(
      "Exit status: 0 drawn, or nothing to draw; 1 the stream or the output failed; 2 wrong use;\n"
      "141 standard output was closed by its reader.\n");
  return cmd;
}

int runPreviewCommand(const PreviewOptions& o) {
  // Checked before the input is opened, so that a refused run consumes none of it.
  if (o.output == "-" && ::isatty(STDOUT_FILENO) == 1) {
    complain(
        "standard output is a terminal; a PDF would garble it.\n"
        "Name a file with -o, or redirect standard output.");
    return kExitUsage;
  }
  const std::string shownInput =
      o.input == "-" ? std::string("standard input") : shownName(o.input);
  // Widened before the shift, since 2048 MiB in bytes already exceeds a 32-bit int; the largest
  // value allowed, 1048576 MiB, becomes 2 to the power 40.
  InputStream input(shownInput, static_cast<std::uint64_t>(o.maxInputMiB) << 20);
  if (!input.open(o.input)) {
    complain(input.error());
    return kExitFailure;
  }

  PreviewSettings settings;
  settings.printer = o.printer;
  settings.output = o.output;
  settings.paper = o.paper;
  settings.dpi = o.dpi;
  settings.look = o.look;
  const PreviewResult r = previewThroughModule(input, settings);
  // Leaves before the messages below: a reader that has closed standard output ends the run
  // without a word.
  if (r.outputClosed) return kExitBrokenPipe;

  // Warnings first: they hold whether or not the drawing worked.
  const std::string howChosen =
      o.printer.empty()
          ? (r.familyGuessed ? "guessed from its first pitch command" : "it holds no pitch command")
          : "as -p says";
  for (const OtherPitchCommand& other : r.otherFamilyCommands) {
    complain(shownInput + ": holds the " + other.printer + "'s pitch command " + other.command +
             ", which the " + r.printerName + " reads differently; drawn for the " + r.printerName +
             " (" + howChosen + "; -p chooses)");
  }
  if (r.unknownCommands > 0) {
    complain(shownInput + ": skipped " + std::to_string(r.unknownCommands) +
             " unknown printer command" + (r.unknownCommands == 1 ? "" : "s") + " (" +
             joined(r.unknownNames) + ")");
  }
  if (r.truncated)
    complain(shownInput + ": ends in the middle of a printer command; it was not obeyed");
  if (!r.ok) {
    complain(r.error);
    return kExitFailure;
  }
  // Has to come before the file names are used: front() and back() below need at least one entry
  // in r.files.
  if (r.pages == 0) {
    complain(shownInput + ": puts nothing on paper; no file written");
    return 0;
  }
  // A single file is named alone; several are given as first and last, as in "OUT-01.png to
  // OUT-13.png".
  const std::string where =
      r.files.size() == 1 ? shownOutput(r.files.front())
                          : shownOutput(r.files.front()) + " to " + shownOutput(r.files.back());
  const std::string family =
      r.familyGuessed ? " for the " + r.printerName + " (guessed from its pitch commands)" : "";
  complain(std::to_string(r.pages) + " sheet" + (r.pages == 1 ? "" : "s") + " drawn" + family +
           ": " + where);
  return 0;
}

}  // namespace gw
