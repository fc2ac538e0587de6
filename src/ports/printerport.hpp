#pragma once
// Where printer bytes go. A port takes whole blocks from the printer stream
// and reports how many bytes it accepted and, when it stopped short, why.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "ports/fileidentity.hpp"
#include "ports/iowaiter.hpp"

namespace gw {

enum class PrinterFailure { printerOutOfPaper, printerIoError, printerTimeout };

// Words for a failure kind: "out of paper", "I/O error", "time-out".
std::string_view failureText(PrinterFailure failure);

struct PortStatus {
  std::size_t accepted = 0;               // bytes taken, for write()
  std::optional<PrinterFailure> failure;  // empty: everything was taken
  std::string reason;                     // the system's words, for messages
  int error = 0;                          // the errno behind a system failure, or 0
  bool ok() const { return !failure; }
};

class PrinterPort {
 public:
  virtual ~PrinterPort() = default;
  // The destination as the person named it, for messages.
  virtual std::string_view name() const = 0;
  // Ready for the bytes of a page. A port that carries one job at a time
  // (a command, a spooler, a connection) starts its job at the first open.
  virtual PortStatus open() = 0;
  virtual PortStatus write(std::string_view bytes) = 0;
  // Everything written so far is handed on (the end of a page).
  virtual PortStatus pageEnd() { return {}; }
  // The stream closed; sends nothing.
  virtual void close() {}
  // The print job is over, however it ended. A command's or spooler's job is
  // finished here.
  virtual PortStatus endJob() { return {}; }
  // The regular file the bytes land in, when they land in one, so that a job
  // can refuse to print its own input into it.
  virtual std::optional<FileIdentity> outputFile() const { return std::nullopt; }
  // The bytes go to the null device (-o /dev/null): like a regular file's,
  // its writes never wait and never fail, so pages may share them.
  virtual bool intoNullDevice() const { return false; }
  // Whether a write here never waits (a regular file, the null device),
  // known also before the first page opens the destination.
  virtual bool writesNeverWait() const { return outputFile().has_value() || intoNullDevice(); }

  // Who waits while the printer is slow to take bytes or to appear. A port
  // whose writes can wait (a device, a FIFO, a command, a socket) waits
  // through it; null: a plain poll().
  void setWaiter(IoWaiter* waiter) { waiter_ = waiter; }
  IoWaiter* waiter() const { return waiter_; }

 private:
  IoWaiter* waiter_ = nullptr;
};

}  // namespace gw
