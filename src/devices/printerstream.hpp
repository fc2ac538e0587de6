#pragma once
// The printer stream: text items, numbers, tab moves and line ends with the
// column and width rules that shape every printed line. The column count and
// the width belong to the printer and live for the whole run, across pages
// and jobs.
//
// Where nobody watches (the command line), bytes are collected into blocks
// and handed to the port whole, at every few KiB and at every page end; with
// a person at the screen every item leaves as it is made, so a key or a
// signal stops the page right after the line in flight. A regular file or
// the null device takes large blocks in both, and, with the job's input
// there whole, blocks across page ends, the rest at the job's end. When the
// port fails,
// printerColumn is left as if the bytes had gone one at a time: the accepted
// ones count, the rest not. A port call that throws (a wait given up because
// the program is ending) leaves the stream failed: nothing is sent again.
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "devices/rowlayout.hpp"
#include "ports/printerport.hpp"

namespace gw {

// Empty when every byte was accepted.
using SendResult = std::optional<PrinterFailure>;

// A printer's national character sets as the stream uses them to send a
// line of text read for them (built from the printer's tables by the page
// code). Sets are numbered 0 to 8, 0 the set the printer starts in.
struct NationalSwitching {
  static constexpr int kSets = 9;
  // For each byte of a line: the sets that print what it stands for (bit n
  // for set n), and the code it is printed at in each of them. A byte that
  // prints as itself in every set has no bits: it is sent as it is.
  std::array<std::uint16_t, 256> holders{};
  std::array<std::array<unsigned char, kSets>, 256> codes{};
  // The command that selects each set; empty for a set the printer lacks.
  std::array<std::string, kSets> switches;
  // What a byte that no set of the printer holds is sent as.
  char missing = '?';
};

class PrinterStream {
 public:
  static constexpr std::size_t kBlockSize = 8192;
  static constexpr std::size_t kFileBlockSize = 256 * 1024;

  explicit PrinterStream(PrinterPort* port = nullptr) : port_(port) {}

  void setPort(PrinterPort* port) {
    port_ = port;
    targetKnown_ = false;
  }
  // On (the default): blocks. Off: every item goes to the port at once,
  // unless the port writes into a regular file or the null device, which
  // never make a write wait: there the bytes are the same, and leave a
  // block at a time.
  void collectBlocks(bool on) {
    itemByItem_ = !on;
    blockLimit_ = on ? kBlockSize : 1;
  }
  PrinterPort* port() const { return port_; }
  // Every item goes to the port as it is made (collectBlocks off, into
  // anything but a file): a write may wait, and a key pressed meanwhile
  // stops the page right after the line in flight.
  bool handsOnEveryItem() const { return blockLimit_ == 1; }
  // Whether a regular file or the null device may take the bytes of several
  // pages at once (the job's input is there whole, so no page waits for
  // more of it, and a block fills in far less than a frame); off, every
  // page is in the file once closed. A printer, a pipe or a command takes
  // every page as it closes: a write there may wait, and a signal meanwhile
  // must find the pages before it whole. Whatever is held goes at the job's
  // end, however it ends.
  void holdPages(bool on) { holdPages_ = on; }

  SendResult openPrinter();
  SendResult sendText(std::string_view item) {
    // Most items end short of the line's end and of the block: no line end
    // before, in or after them. Inline, so the result stays in registers.
    const std::size_t n = item.size();
    if (!failure_ && column_ + n < width_ && used_ + n < blockLimit_) {
      std::memcpy(buffer_.get() + used_, item.data(), n);
      used_ += n;
      column_ = static_cast<std::uint16_t>(column_ + n);
      return std::nullopt;
    }
    return sendTextSlow(item);
  }
  SendResult sendNumber(long number);
  // National text: with a printer's sets in use (useNationalSets), each
  // byte of `item` is printed at its code in a set that holds it, the
  // command selecting that set sent just before it when the set in force
  // does not hold it. The commands take no column: columns and line ends
  // are as sendText gives them for the item. Without the sets, sendText.
  SendResult sendNationalText(std::string_view item) {
    return national_ ? sendNationalSlow(item) : sendText(item);
  }
  // The sets in use for national text until changed (null: none). A page
  // starts in set 0: openPrinter sets it so, as the reset that ends every
  // page leaves the printer.
  void useNationalSets(const NationalSwitching* sets) { national_ = sets; }
  // Back to set 0 if another is in force, before text that is not national
  // (the rows of a DOS file) goes out.
  SendResult settleNationalSet();
  int nationalSetInForce() const { return setInForce_; }
  // A command that takes no column (a print mode turned on or off within
  // a line): the columns and line ends stay as they would be without it.
  SendResult sendSilent(std::string_view command);
  SendResult tabTo(int n) {
    // A column short of the line's end: a line end when the line has passed
    // it, then the blanks as one run, since none of their items of 16 could
    // start a new line or fill one. Written 16 at a time; the block's spare
    // room takes the overshoot.
    const long target = static_cast<long>(n) - 1;
    if (!failure_ && target >= 0 && target <= 255 && target < width_ &&
        used_ + static_cast<std::size_t>(target) + 2 < blockLimit_) {
      if (target < column_) lineEnd();
      const auto blanks = static_cast<std::size_t>(target - column_);
      char* at = buffer_.get() + used_;
      for (std::size_t i = 0; i < blanks; i += 16) std::memcpy(at + i, kSixteenBlanks, 16);
      used_ += blanks;
      column_ = static_cast<std::uint16_t>(target);
      return std::nullopt;
    }
    return tabToSlow(n);
  }
  SendResult sendLineEnd();
  // A tab move to column n and a text item after it, as tabTo and sendText
  // would send them. The text's memory stays readable 32 bytes past its
  // end: it is moved 32 bytes at a time.
  SendResult sendCellPadded(int n, const char* text, std::size_t length) {
    const long target = static_cast<long>(n) - 1;
    if (!failure_ && rowlayout::cellFits(target, length, used_, width_, blockLimit_)) {
      const rowlayout::Place after =
          putCell(buffer_.get(), {used_, column_}, static_cast<std::size_t>(target), text, length);
      used_ = after.used;
      column_ = static_cast<std::uint16_t>(after.column);
      return std::nullopt;
    }
    if (SendResult r = tabTo(n)) return r;
    return sendText(std::string_view(text, length));
  }
  // The cells of a row, each sent as sendCellPadded sends it: cell(i)
  // gives {column, text, length} of cell i. `sent` counts the cells sent
  // whole; on a failure it is the failing cell's index.
  struct Cell {
    int column;
    const char* text;
    std::size_t length;
  };
  template <typename CellAt>
  SendResult sendRowPadded(int count, CellAt cell, int& sent) {
    return sendRowsPadded(
        1, count, [&](int, int c) { return cell(c); }, sent);
  }
  // The same for `rows` rows of `columns` cells, row after row: cell(r, c)
  // gives cell c of row r; `sent` counts the cells sent whole. A page's
  // rows in one call: what the stream holds stays in registers throughout.
  template <typename CellAt>
  SendResult sendRowsPadded(int rows, int columns, CellAt cell, int& sent) {
    sent = 0;
    if (failure_) return failure_;
    // The stream's state in locals while the rows are put together: the
    // rows' bytes cannot alias them then.
    char* const buffer = buffer_.get();
    std::size_t used = used_;
    std::size_t column = column_;
    const std::size_t width = width_;
    const std::size_t limit = blockLimit_;
    int done = 0;
    for (int r = 0; r < rows; ++r) {
      for (int c = 0; c < columns; ++c) {
        const Cell one = cell(r, c);
        const long target = static_cast<long>(one.column) - 1;
        if (!rowlayout::cellFits(target, one.length, used, width, limit)) [[unlikely]] {
          used_ = used;
          column_ = static_cast<std::uint16_t>(column);
          sent = done;
          return sendCellsFrom(rows, columns, r, c, cell, sent);
        }
        const rowlayout::Place after =
            putCell(buffer, {used, column}, static_cast<std::size_t>(target), one.text, one.length);
        used = after.used;
        column = after.column;
        ++done;
      }
    }
    used_ = used;
    column_ = static_cast<std::uint16_t>(column);
    sent = done;
    return std::nullopt;
  }
  // Rows laid out beforehand by the row layout, as the rows' cells would
  // have sent them from column 0 on a line that they never fill: `bytes`,
  // with the stream's own line ends at lineEnds[0, count). Counts columns
  // and line ends as the cells would have.
  SendResult sendLaidOutRows(std::string_view bytes, const std::uint32_t* lineEnds, int count);
  // What was sent from a mark on, kept to send again as it was: the
  // bytes, their line ends, and the column and width before and after.
  // Held only while the block holds every byte since the mark, with no
  // failure and no command that takes no column among them.
  struct Mark {
    std::size_t used;
    std::size_t lineEnds;
    std::size_t silent;
    std::uint64_t handedOn;
    std::uint16_t column;
    std::uint16_t width;
  };
  struct Recording {
    std::string bytes;
    std::vector<std::uint32_t> lineEnds;
    std::uint16_t columnBefore = 0;
    std::uint16_t widthBefore = 0;
    std::uint16_t widthAfter = 0;
  };
  Mark mark() const {
    return {used_, lineEnds_.size(), silent_.size(), handedOn_, column_, width_};
  }
  bool recordSince(const Mark& m, Recording& out) const;
  // Sends a recording again when the stream stands where it stood before
  // it (column and width) and its bytes end short of the block's limit:
  // the bytes, columns and line ends are then those its items would give
  // again. False, with nothing sent, otherwise.
  bool replay(const Recording& r);
  bool usesNationalSets() const { return national_ != nullptr; }
  void setWidth(int width) { width_ = static_cast<std::uint16_t>(width); }
  // Hands the rest of the block to the port and closes the stream. Sends
  // nothing of its own. After a failure the unsent rest is dropped and the
  // failure is returned again.
  SendResult closePrinter();
  // The print job is over: the port finishes its job.
  SendResult endJob();

  bool isOpen() const { return open_; }
  std::uint16_t printerColumn() const { return column_; }
  std::uint16_t printerWidth() const { return width_; }
  // The failure met since the stream was last opened, if any. Once the port
  // has failed, nothing more is sent until the stream is opened again.
  SendResult lastFailure() const { return failure_; }
  // The port's words for the last failure.
  const std::string& failureReason() const { return reason_; }

  // For tests and the command line: a fresh printer.
  void resetPrinterState() {
    column_ = 0;
    width_ = 80;
  }

 private:
  static constexpr const char* kSixteenBlanks = rowlayout::kSixteenBlanks;
  SendResult sendTextSlow(std::string_view item);
  // A cell put into the block by the row layout, its line end noted.
  [[gnu::always_inline]] rowlayout::Place putCell(char* buffer, rowlayout::Place at,
                                                  std::size_t target, const char* text,
                                                  std::size_t length) {
    return rowlayout::putCell(buffer, at, target, text, length,
                              [this](std::size_t used) { lineEnds_.push_back(used); });
  }
  SendResult tabToSlow(int n);
  // The rest of sendRowsPadded's cells from cell c of row r, one by one.
  template <typename CellAt>
  [[gnu::noinline]] SendResult sendCellsFrom(int rows, int columns, int r, int c, CellAt& cell,
                                             int& sent) {
    for (; r < rows; ++r, c = 0) {
      for (; c < columns; ++c) {
        const Cell one = cell(r, c);
        if (SendResult failed = sendCellPadded(one.column, one.text, one.length)) return failed;
        ++sent;
      }
    }
    return std::nullopt;
  }
  SendResult sendNationalSlow(std::string_view item);
  // The set among `candidates` that holds the longest run of item from `at`.
  int chooseSet(std::uint16_t candidates, std::string_view item, std::size_t at) const;
  // A command that takes no column, the caller having made room.
  void appendSilent(std::string_view bytes) {
    silent_.push_back({used_, bytes.size()});
    append(bytes.data(), bytes.size());
  }

  // Room for a block and the longest run the stream appends at once.
  static constexpr std::size_t kRun = 4096;
  static constexpr std::size_t kCapacity = kFileBlockSize + kRun + 2;

  // Makes room for `bytes` more, handing the block on first when needed.
  SendResult reserve(std::size_t bytes) {
    return used_ + bytes > kCapacity ? flush() : SendResult{};
  }
  void append(const char* bytes, std::size_t n);
  // The caller has made room for the two bytes.
  [[gnu::always_inline]] void lineEnd() {
    lineEnds_.push_back(used_);
    buffer_[used_] = '\r';
    buffer_[used_ + 1] = '\n';
    used_ += 2;
    column_ = 0;
  }
  SendResult flush();
  SendResult fail(const PortStatus& status);
  // Runs a call of the port; should it throw, the stream is failed first.
  template <typename Call>
  PortStatus guarded(Call call);

  PrinterPort* port_;
  bool open_ = false;
  std::uint16_t column_ = 0;
  std::uint16_t width_ = 80;
  // The block being collected: used_ bytes of buffer_.
  std::unique_ptr<char[]> buffer_{new char[kCapacity]};
  std::size_t used_ = 0;
  // A block this full goes to the port.
  std::size_t blockLimit_ = kBlockSize;
  bool itemByItem_ = false;
  // Whether the port writes into a regular file or the null device, looked
  // at once a job.
  bool targetKnown_ = false;
  bool intoFile_ = false;
  // The block holds bytes of pages already closed, for the port's next
  // write or the end of the job.
  bool holding_ = false;
  bool holdPages_ = false;
  // Into a file: how much of the block ends at the last page end (0: none),
  // and the column there.
  std::size_t pageEndAt_ = 0;
  std::uint16_t pageEndColumn_ = 0;
  // Where the stream's own line ends stand in the block, and the column at
  // the block's start: enough to work out the column after any prefix.
  std::vector<std::size_t> lineEnds_;
  std::uint16_t blockStartColumn_ = 0;
  // Where the block holds bytes that take no column (national set
  // switches), for the column after a prefix.
  struct Silent {
    std::size_t at;
    std::size_t length;
  };
  std::vector<Silent> silent_;
  const NationalSwitching* national_ = nullptr;
  int setInForce_ = 0;
  std::string reason_;
  SendResult failure_;
  // Counts the blocks handed on or dropped, for recordSince.
  std::uint64_t handedOn_ = 0;
};

}  // namespace gw
