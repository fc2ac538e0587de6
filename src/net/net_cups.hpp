#pragma once
// CUPS queues (cups:QUEUE on the configured server, ipp://HOST[:PORT]/printers/QUEUE
// on a named one): one raw job (application/vnd.cups-raw) per print job,
// created at the job's first page and finished at its end, so the queue
// passes the bytes to the printer untouched. libcups blocks in its calls, so
// they run on a thread of the port's own while the calling thread waits for
// them through the program's waiter; a stop (or a key, while the job's end is
// waited for) shuts the connection down and gives the job up.
#include <atomic>
#include <functional>
#include <string>
#include <string_view>

#include "net/net_destination.hpp"
#include "net/offthread.hpp"
#include "ports/printerport.hpp"

// libcups's connection, kept opaque here.
typedef struct _http_s http_t;

namespace gw {

class CupsPrinterPort final : public PrinterPort {
 public:
  CupsPrinterPort(std::string name, NetDestination destination, int timeoutSeconds);
  ~CupsPrinterPort() override;
  CupsPrinterPort(const CupsPrinterPort&) = delete;
  CupsPrinterPort& operator=(const CupsPrinterPort&) = delete;

  std::string_view name() const override { return name_; }
  PortStatus open() override;
  PortStatus write(std::string_view bytes) override;
  PortStatus pageEnd() override;
  PortStatus endJob() override;

  // The job the server gave the current (or last) print job; 0 before.
  int jobId() const { return jobId_; }

 private:
  // Runs `work` (libcups calls) on the port's thread, waiting through the
  // waiter; `keyEnds`: a key gives the work up.
  PortStatus offThread(bool keyEnds, const std::function<PortStatus()>& work);
  // Cuts the blocked libcups call short: from the waiting thread.
  void abortCall();
  PortStatus writeHere(std::string_view bytes);
  PortStatus pageEndHere();
  PortStatus endJobHere();
  PortStatus startJob();
  PortStatus failed(PrinterFailure failure, std::string reason);
  // The failure of the connection after libcups gave up on it.
  PortStatus connectionFailed(const std::string& doing);
  void cancelJob();
  void disconnect();

  std::string name_;
  NetDestination dest_;
  int timeoutSeconds_;
  // The server the current job went to, for messages.
  std::string host_;
  int port_ = 0;
  std::string server_;
  std::string resource_;
  std::string printerUri_;
  http_t* http_ = nullptr;
  int jobId_ = 0;
  bool sending_ = false;
  bool broken_ = false;
  bool timedOut_ = false;
  std::string brokenReason_;
  // The job was given up by a stop or a key: its connection is shut down and
  // no more is asked of the server until the job's end.
  bool abandoned_ = false;
  int cancel_ = 0;                     // libcups's "give the connect up"
  std::atomic<int> connectionFd_{-1};  // the job's connection, for abortCall
  OffThread worker_;

  friend int cupsPortTimeout(http_t*, void*);
};

}  // namespace gw
