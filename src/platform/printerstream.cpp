/*
 * Lays text out in lines and gathers the bytes in a block that goes to the port in one write.
 * Numbers and tab blanks also pass through sendText, which wraps at the width; a block that
 * reaches kBlockSize is flushed, and closePrinter flushes the rest before the page end. A failed
 * open, write or page end goes through fail, whose stored failure later sends return until
 * openPrinter clears it.
 */
#include "platform/printerstream.hpp"

#include <algorithm>

#include "platform/console.hpp"

namespace gw {

SendResult PrinterStream::openPrinter() {
  open_ = true;
  failure_.reset();
  block_.clear();
  lineEnds_.clear();
  blockStartColumn_ = column_;
  if (!port_) return {};
  PortStatus status = port_->open();
  if (!status.ok()) return fail(status);
  return {};
}

void PrinterStream::lineEnd() {
  lineEnds_.push_back(block_.size());
  block_ += "\r\n";
  column_ = 0;
}

SendResult PrinterStream::sendText(std::string_view item) {
  if (failure_) return failure_;
  const std::size_t n = item.size();
  // An item that would cross the width but fits on a line moves there whole: at column 78 of 80,
  // five characters start at column 0. A longer one is split from the current column.
  if (column_ + n > width_ && n <= width_) lineEnd();
  // Whole runs up to the end of the line at a time: after each run that
  // fills the line the stream ends it.
  while (!item.empty()) {
    // A width set below the current column leaves no room; taking one byte keeps the loop moving.
    const std::size_t room = width_ > column_ ? width_ - column_ : 1;
    const std::size_t m = std::min(room, item.size());
    block_.append(item.substr(0, m));
    column_ = static_cast<std::uint16_t>(column_ + m);
    item.remove_prefix(m);
    if (column_ >= width_) lineEnd();
  }
  if (block_.size() >= kBlockSize) return flush();
  return {};
}

SendResult PrinterStream::sendNumber(long number) { return sendText(numberText(number)); }

SendResult PrinterStream::tabTo(int n) {
  if (failure_) return failure_;
  int target = n - 1;
  // Positions outside 1 to 256 mean column 0, which ends a line already begun.
  if (target < 0 || target > 255) target = 0;
  if (target < column_) {
    if (auto r = sendLineEnd()) return r;
  }
  static constexpr std::string_view kBlanks = "                ";  // 16
  int blanks = target - column_;
  while (blanks > 0) {
    const int m = std::min(blanks, 16);
    if (auto r = sendText(kBlanks.substr(0, static_cast<std::size_t>(m)))) return r;
    blanks -= m;
  }
  return {};
}

SendResult PrinterStream::sendLineEnd() {
  if (failure_) return failure_;
  lineEnd();
  if (block_.size() >= kBlockSize) return flush();
  return {};
}

SendResult PrinterStream::flush() {
  if (block_.empty() || !port_) {
    block_.clear();
    lineEnds_.clear();
    blockStartColumn_ = column_;
    return {};
  }
  PortStatus status = port_->write(block_);
  if (!status.ok()) return fail(status);
  block_.clear();
  lineEnds_.clear();
  blockStartColumn_ = column_;
  return {};
}

SendResult PrinterStream::fail(const PortStatus& status) {
  // The column after the accepted prefix of the block, as if byte by byte. A
  // line end cut short between its CR and LF does not reset the column.
  const std::size_t k = std::min(status.accepted, block_.size());
  std::size_t lineStart = 0;
  std::size_t counted = k;
  bool reset = false;
  for (std::size_t at : lineEnds_) {
    if (at >= k) break;
    // Take ABC, CR, LF, DE begun at column 5: with four bytes accepted, counted stops at 3 and the
    // column is 8; with six, it is 1.
    if (at + 2 > k) {
      counted = at;
      break;
    }
    lineStart = at + 2;
    reset = true;
  }
  column_ = static_cast<std::uint16_t>((reset ? 0 : blockStartColumn_) + (counted - lineStart));
  block_.clear();
  lineEnds_.clear();
  blockStartColumn_ = column_;
  reason_ = status.reason;
  failure_ = status.failure;
  return failure_;
}

SendResult PrinterStream::closePrinter() {
  SendResult result = failure_ ? failure_ : flush();
  // Asked again because the flush above may just have failed, and then no page end is sent.
  if (!failure_ && port_) {
    PortStatus status = port_->pageEnd();
    if (!status.ok()) result = fail(status);
  }
  block_.clear();
  lineEnds_.clear();
  open_ = false;
  if (port_) port_->close();
  return result;
}

SendResult PrinterStream::endJob() {
  block_.clear();
  lineEnds_.clear();
  open_ = false;
  if (!port_) return {};
  PortStatus status = port_->endJob();
  if (!status.ok()) {
    reason_ = status.reason;
    return status.failure;
  }
  return {};
}

}  // namespace gw
