#include "devices/printerstream.hpp"

#include <algorithm>
#include <cstring>

#include "devices/console.hpp"

namespace gw {

template <typename Call>
PortStatus PrinterStream::guarded(Call call) {
  try {
    return call();
  } catch (...) {
    // What the port took before is its own; the rest is dropped, and nothing
    // goes out again until the stream is opened anew.
    used_ = 0;
    pageEndAt_ = 0;
    lineEnds_.clear();
    silent_.clear();
    ++handedOn_;
    failure_ = PrinterFailure::printerIoError;
    reason_ = "the write was given up";
    throw;
  }
}

SendResult PrinterStream::openPrinter() {
  open_ = true;
  setInForce_ = 0;
  failure_.reset();
  if (!holding_) {
    ++handedOn_;
    used_ = 0;
    pageEndAt_ = 0;
    lineEnds_.clear();
    silent_.clear();
    blockStartColumn_ = column_;
  }
  if (!port_) return {};
  PortStatus status = guarded([&] { return port_->open(); });
  // Looked at once open: a file may come into being with it.
  if (!targetKnown_) {
    intoFile_ = status.ok() && (port_->outputFile().has_value() || port_->intoNullDevice());
    targetKnown_ = true;
  }
  // A regular file takes large blocks: every write has its cost.
  blockLimit_ = intoFile_ ? kFileBlockSize : itemByItem_ ? 1 : kBlockSize;
  if (!status.ok()) return fail(status);
  return {};
}

void PrinterStream::append(const char* bytes, std::size_t n) {
  std::memcpy(buffer_.get() + used_, bytes, n);
  used_ += n;
}

SendResult PrinterStream::sendTextSlow(std::string_view item) {
  if (failure_) return failure_;
  const std::size_t n = item.size();
  // Most items end short of the line's end: no line end before, in or after.
  if (column_ + n < width_ && n <= kRun) {
    if (SendResult r = reserve(n)) return r;
    append(item.data(), n);
    column_ = static_cast<std::uint16_t>(column_ + n);
    if (used_ >= blockLimit_) return flush();
    return std::nullopt;
  }
  if (column_ + n > width_ && n <= width_) {
    if (SendResult r = reserve(2)) return r;
    lineEnd();
  }
  // Whole runs up to the end of the line at a time: after each run that
  // fills the line the stream ends it.
  while (!item.empty()) {
    const std::size_t room = width_ > column_ ? width_ - column_ : 1;
    const std::size_t m = std::min({room, item.size(), kRun});
    if (SendResult r = reserve(m + 2)) return r;
    append(item.data(), m);
    column_ = static_cast<std::uint16_t>(column_ + m);
    item.remove_prefix(m);
    if (column_ >= width_) lineEnd();
  }
  if (used_ >= blockLimit_) return flush();
  return std::nullopt;
}

int PrinterStream::chooseSet(std::uint16_t candidates, std::string_view item,
                             std::size_t at) const {
  int best = -1;
  std::size_t bestRun = 0;
  for (int set = 0; set < NationalSwitching::kSets; ++set) {
    if (!((candidates >> set) & 1)) continue;
    std::size_t j = at;
    while (j < item.size()) {
      const std::uint16_t h = national_->holders[static_cast<unsigned char>(item[j])];
      if (h != 0 && !((h >> set) & 1)) break;
      ++j;
    }
    // The lowest-numbered set wins a tie.
    if (best < 0 || j - at > bestRun) {
      best = set;
      bestRun = j - at;
    }
  }
  return best;
}

SendResult PrinterStream::sendNationalSlow(std::string_view item) {
  if (failure_) return failure_;
  const NationalSwitching& sets = *national_;
  // The line ends of sendTextSlow, counted in characters printed.
  const std::size_t n = item.size();
  if (column_ + n > width_ && n <= width_) {
    if (SendResult r = reserve(2)) return r;
    lineEnd();
  }
  for (std::size_t i = 0; i < n; ++i) {
    const auto b = static_cast<unsigned char>(item[i]);
    const std::uint16_t holders = sets.holders[b];
    char code = static_cast<char>(b);
    if (holders != 0) {
      if (!((holders >> setInForce_) & 1)) {
        const int set = chooseSet(holders, item, i);
        const std::string& command = sets.switches[static_cast<std::size_t>(set)];
        if (SendResult r = reserve(command.size())) return r;
        appendSilent(command);
        setInForce_ = set;
      }
      code = static_cast<char>(sets.codes[b][static_cast<std::size_t>(setInForce_)]);
    }
    if (SendResult r = reserve(3)) return r;
    buffer_[used_++] = code;
    column_ = static_cast<std::uint16_t>(column_ + 1);
    if (column_ >= width_) lineEnd();
  }
  if (used_ >= blockLimit_) return flush();
  return std::nullopt;
}

SendResult PrinterStream::settleNationalSet() {
  if (failure_) return failure_;
  if (!national_ || setInForce_ == 0) return std::nullopt;
  const std::string& command = national_->switches[0];
  if (SendResult r = reserve(command.size())) return r;
  appendSilent(command);
  setInForce_ = 0;
  if (used_ >= blockLimit_) return flush();
  return std::nullopt;
}

SendResult PrinterStream::sendSilent(std::string_view command) {
  if (failure_) return failure_;
  if (SendResult r = reserve(command.size())) return r;
  appendSilent(command);
  if (used_ >= blockLimit_) return flush();
  return std::nullopt;
}

SendResult PrinterStream::sendNumber(long number) { return sendText(numberText(number)); }

SendResult PrinterStream::tabToSlow(int n) {
  if (failure_) return failure_;
  // Columns 1 to 256; anything else means column 1.
  const int target = n >= 1 && n <= 256 ? n - 1 : 0;
  if (target < column_) {
    if (SendResult r = sendLineEnd()) return r;
  }
  // Blanks that end short of the line's end go as one run: none of their
  // items of 16 could start a new line or fill one.
  if (target < width_) {
    const auto blanks = static_cast<std::size_t>(target - column_);
    if (SendResult r = reserve(blanks)) return r;
    std::memset(buffer_.get() + used_, ' ', blanks);
    used_ += blanks;
    column_ = static_cast<std::uint16_t>(target);
    if (used_ >= blockLimit_) return flush();
    return std::nullopt;
  }
  static constexpr std::string_view kBlanks = "                ";  // 16
  int blanks = target - column_;
  while (blanks > 0) {
    const int m = std::min(blanks, 16);
    if (SendResult r = sendText(kBlanks.substr(0, static_cast<std::size_t>(m)))) return r;
    blanks -= m;
  }
  return {};
}

SendResult PrinterStream::sendLineEnd() {
  if (failure_) return failure_;
  if (SendResult r = reserve(2)) return r;
  lineEnd();
  if (used_ >= blockLimit_) return flush();
  return std::nullopt;
}

SendResult PrinterStream::sendLaidOutRows(std::string_view bytes, const std::uint32_t* lineEnds,
                                          int count) {
  if (failure_) return failure_;
  // Most often the whole page fits short of the block's limit: then no
  // piece below would hand the block on, and the rows go in at once.
  if (used_ + bytes.size() < blockLimit_) {
    const std::size_t start = used_;
    append(bytes.data(), bytes.size());
    for (int k = 0; k < count; ++k) lineEnds_.push_back(start + lineEnds[k]);
    const std::size_t lineFrom = count > 0 ? lineEnds[count - 1] + 2 : 0;
    column_ =
        static_cast<std::uint16_t>(count > 0 ? bytes.size() - lineFrom : column_ + bytes.size());
    return std::nullopt;
  }
  // The pieces between the line ends: each goes into one block whole, so
  // that no line end is split between two blocks.
  for (int k = 0; k <= count; ++k) {
    const std::size_t from = k == 0 ? 0 : lineEnds[k - 1];
    const std::size_t to = k < count ? lineEnds[k] : bytes.size();
    const std::size_t n = to - from;
    if (SendResult f = reserve(n)) return f;
    if (k > 0) {
      lineEnds_.push_back(used_);
      column_ = static_cast<std::uint16_t>(n - 2);
    } else {
      column_ = static_cast<std::uint16_t>(column_ + n);
    }
    append(bytes.data() + from, n);
    if (used_ >= blockLimit_) {
      if (SendResult f = flush()) return f;
    }
  }
  return std::nullopt;
}

bool PrinterStream::recordSince(const Mark& m, Recording& out) const {
  if (failure_ || m.handedOn != handedOn_ || m.used > used_ || m.lineEnds > lineEnds_.size() ||
      m.silent != silent_.size())
    return false;
  out.bytes.assign(buffer_.get() + m.used, used_ - m.used);
  out.lineEnds.clear();
  for (std::size_t k = m.lineEnds; k < lineEnds_.size(); ++k)
    out.lineEnds.push_back(static_cast<std::uint32_t>(lineEnds_[k] - m.used));
  out.columnBefore = m.column;
  out.widthBefore = m.width;
  out.widthAfter = width_;
  return true;
}

bool PrinterStream::replay(const Recording& r) {
  if (failure_ || column_ != r.columnBefore || width_ != r.widthBefore ||
      used_ + r.bytes.size() >= blockLimit_)
    return false;
  width_ = r.widthAfter;
  const SendResult sent =
      sendLaidOutRows(r.bytes, r.lineEnds.data(), static_cast<int>(r.lineEnds.size()));
  (void)sent;  // within the block's limit nothing is handed on: no failure
  return true;
}

SendResult PrinterStream::flush() {
  ++handedOn_;
  // Into a file, a block that fills while a page is open goes out up to the
  // last page end it holds; the open page's bytes stay for the next block.
  // So no write ends inside a page: another job appending to the file
  // cannot come between a page's parts, and a write that fails leaves whole
  // pages behind it.
  const std::size_t n =
      intoFile_ && open_ && pageEndAt_ > 0 && pageEndAt_ < used_ ? pageEndAt_ : used_;
  if (n > 0 && port_) {
    PortStatus status = guarded([&] { return port_->write(std::string_view(buffer_.get(), n)); });
    if (!status.ok()) return fail(status);
  }
  if (n < used_) {
    std::memmove(buffer_.get(), buffer_.get() + n, used_ - n);
    used_ -= n;
    std::erase_if(lineEnds_, [n](std::size_t at) { return at < n; });
    for (std::size_t& at : lineEnds_) at -= n;
    std::erase_if(silent_, [n](const Silent& piece) { return piece.at < n; });
    for (Silent& piece : silent_) piece.at -= n;
    blockStartColumn_ = pageEndColumn_;
  } else {
    used_ = 0;
    lineEnds_.clear();
    silent_.clear();
    blockStartColumn_ = column_;
  }
  pageEndAt_ = 0;
  return {};
}

SendResult PrinterStream::fail(const PortStatus& status) {
  // The column after the accepted prefix of the block, as if byte by byte. A
  // line end cut short between its CR and LF does not reset the column.
  ++handedOn_;
  const std::size_t k = std::min(status.accepted, used_);
  std::size_t lineStart = 0;
  std::size_t counted = k;
  bool reset = false;
  for (std::size_t at : lineEnds_) {
    if (at >= k) break;
    if (at + 2 > k) {
      counted = at;
      break;
    }
    lineStart = at + 2;
    reset = true;
  }
  // Commands that take no column (or the part of one that was taken) do
  // not count.
  std::size_t silentBytes = 0;
  for (const Silent& piece : silent_) {
    const std::size_t from = std::max(piece.at, lineStart);
    const std::size_t to = std::min(piece.at + piece.length, counted);
    if (from < to) silentBytes += to - from;
  }
  column_ = static_cast<std::uint16_t>((reset ? 0 : blockStartColumn_) +
                                       (counted - lineStart - silentBytes));
  used_ = 0;
  pageEndAt_ = 0;
  lineEnds_.clear();
  silent_.clear();
  blockStartColumn_ = column_;
  reason_ = status.reason;
  failure_ = status.failure;
  return failure_;
}

SendResult PrinterStream::closePrinter() {
  // A regular file may take the bytes of the next pages in the same block:
  // its writes never wait, and nothing counts its pages. With a person at
  // the screen too: with the input there whole the block fills in a small
  // part of a frame, and the job's end, by a key, a failure or a signal,
  // puts it in the file before anything else is shown.
  const bool hold = !failure_ && port_ && intoFile_ && holdPages_;
  pageEndAt_ = 0;  // everything up to here ends at a page end
  SendResult result = failure_ ? failure_ : hold ? SendResult{} : flush();
  if (!failure_ && port_) {
    PortStatus status = guarded([&] { return port_->pageEnd(); });
    if (!status.ok()) result = fail(status);
  }
  holding_ = hold && !failure_ && used_ > 0;
  ++handedOn_;
  if (holding_) {
    pageEndAt_ = used_;
    pageEndColumn_ = column_;
  } else {
    used_ = 0;
    lineEnds_.clear();
    silent_.clear();
  }
  open_ = false;
  if (port_) port_->close();
  return result;
}

SendResult PrinterStream::endJob() {
  // The bytes held past the last page go first; the port takes bytes until
  // its job ends.
  SendResult held = holding_ && !failure_ ? flush() : SendResult{};
  holding_ = false;
  ++handedOn_;
  targetKnown_ = false;
  used_ = 0;
  pageEndAt_ = 0;
  lineEnds_.clear();
  silent_.clear();
  open_ = false;
  if (!port_) return held;
  PortStatus status = port_->endJob();
  if (held) return held;
  if (!status.ok()) {
    reason_ = status.reason;
    return status.failure;
  }
  return {};
}

}  // namespace gw
