#pragma once
// Raw TCP printers (socket://HOST[:PORT], the "port 9100" protocol): one
// connection per print job, every byte sent as it stands, the connection
// shut down for writing at the job's end.
#include <chrono>
#include <string>
#include <string_view>

#include "ports/printerport.hpp"

namespace gw {

// A connected, non-blocking stream socket, or fd -1 with the reason.
struct Connection {
  int fd = -1;
  PrinterFailure failure = PrinterFailure::printerIoError;
  std::string reason;
};

// Connects to HOST:PORT (TCP), or to a local socket when `host` is a path
// starting with "/". Gives up after `timeout`; tries every address the name
// has. An unreachable or refusing peer is printerIoError.
// Waits through `waiter` when there is one: a stop ends the wait.
Connection connectStream(const std::string& host, int port, std::chrono::milliseconds timeout,
                         IoWaiter* waiter = nullptr);

class SocketPrinterPort final : public PrinterPort {
 public:
  SocketPrinterPort(std::string name, std::string host, int port, int timeoutSeconds);
  ~SocketPrinterPort() override;
  SocketPrinterPort(const SocketPrinterPort&) = delete;
  SocketPrinterPort& operator=(const SocketPrinterPort&) = delete;

  std::string_view name() const override { return name_; }
  PortStatus open() override;
  PortStatus write(std::string_view bytes) override;
  PortStatus endJob() override;

 private:
  PortStatus failed(PrinterFailure failure, std::string reason, std::size_t accepted = 0);
  PortStatus lost(int err, std::size_t accepted);
  PortStatus timedOut(std::size_t accepted);
  void drop();

  std::string name_;
  std::string host_;
  int port_;
  std::chrono::milliseconds timeout_;
  int fd_ = -1;
  // A failure ends the connection; the rest of the job reports nothing more.
  bool broken_ = false;
};

}  // namespace gw
