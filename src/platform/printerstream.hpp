#pragma once
// The printer stream: text items, numbers, tab moves and line ends with the
// column and width rules that shape every printed line. The column count and
// the width belong to the printer and live for the whole run, across pages
// and jobs.
//
// Bytes are collected into blocks and handed to the port whole (at every few
// KiB and at every page end). When the port fails, printerColumn is left as
// if the bytes had gone one at a time: the accepted ones count, the rest not.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/printerport.hpp"

namespace gw {

// Empty when every byte was accepted.
using SendResult = std::optional<PrinterFailure>;

class PrinterStream {
 public:
  static constexpr std::size_t kBlockSize = 8192;

  explicit PrinterStream(PrinterPort* port = nullptr) : port_(port) {}

  void setPort(PrinterPort* port) { port_ = port; }
  PrinterPort* port() const { return port_; }

  SendResult openPrinter();
  SendResult sendText(std::string_view item);
  SendResult sendNumber(long number);
  SendResult tabTo(int n);
  SendResult sendLineEnd();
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
  void lineEnd();
  SendResult flush();
  SendResult fail(const PortStatus& status);

  PrinterPort* port_;
  bool open_ = false;
  std::uint16_t column_ = 0;
  std::uint16_t width_ = 80;
  std::string block_;
  // Where the stream's own line ends stand in the block, and the column at
  // the block's start: enough to work out the column after any prefix.
  std::vector<std::size_t> lineEnds_;
  std::uint16_t blockStartColumn_ = 0;
  std::string reason_;
  SendResult failure_;
};

}  // namespace gw
