/*
 * Sends one raw print job at a time to a CUPS server over IPP: startJob connects, creates the job
 * and opens its document, writeHere streams bytes into it, and endJobHere reads the server's
 * answer. The public calls hand these steps to worker_ through offThread and wait for them. While
 * a step runs, the waiting thread reaches it only through cancel_ and connectionFd_. A failure
 * sets broken_ and its reason, which open then repeats until endJob clears them for the next job.
 */
#include "net/net_cups.hpp"

#include <cups/cups.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "net/net_socket.hpp"

namespace gw {

// libcups calls this when the server has taken no bytes (or sent no answer)
// for the time-out: the job gives up.
int cupsPortTimeout(http_t*, void* data) {
  static_cast<CupsPrinterPort*>(data)->timedOut_ = true;
  // Zero tells libcups to give up; any other value would make it wait for another period.
  return 0;
}

namespace {

constexpr std::size_t kChunk = 4096;

// The success codes end here, so a request accepted with some attributes ignored counts as taken
// too.
bool ippOk(ipp_status_t status) { return status <= IPP_STATUS_OK_EVENTS_COMPLETE; }

}  // namespace

CupsPrinterPort::CupsPrinterPort(std::string name, NetDestination destination, int timeoutSeconds)
    : name_(std::move(name)),
      dest_(std::move(destination)),
      timeoutSeconds_(std::max(timeoutSeconds, 1)) {}

CupsPrinterPort::~CupsPrinterPort() {
  // A job still open when the port goes is finished rather than left
  // half-sent in the queue.
  if (http_) {
    // endJob waits through the waiter, which may throw, and an exception leaving a destructor
    // would end the program.
    try {
      endJob();
    } catch (...) {
      // A stop while the port goes: the connection is closed as it is.
      disconnect();
    }
  }
}

void CupsPrinterPort::disconnect() {
  // Withdrawn before the close: afterwards the system may reuse the number, and a later abortCall
  // would shut down something unrelated.
  connectionFd_.store(-1);
  if (http_) httpClose(http_);
  http_ = nullptr;
  sending_ = false;
}

void CupsPrinterPort::abortCall() {
  // The flag ends a connect still under way, when there is no descriptor yet; the shutdown wakes a
  // call blocked on an open connection. Closing is left to disconnect.
  cancel_ = 1;
  const int fd = connectionFd_.load();
  if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
}

PortStatus CupsPrinterPort::offThread(bool keyEnds, const std::function<PortStatus()>& work) {
  if (abandoned_) return {0, PrinterFailure::printerIoError, brokenReason_};
  PortStatus result;
  const std::function<void()> task = [&] { result = work(); };
  OffThread::Ended ended = OffThread::Ended::done;
  try {
    ended = worker_.run(task, waiter(), keyEnds, [this] { abortCall(); });
  } catch (...) {
    // Recorded before the exception travels on, so that endJob, perhaps run from the destructor,
    // skips the final request and only closes.
    abandoned_ = true;
    broken_ = true;
    brokenReason_ = "given up while the print server " + server_ + " was still taking the job";
    throw;
  }
  if (ended == OffThread::Ended::done) return result;
  // The work was cut short, so whatever status it left is dropped and no further work starts until
  // endJob.
  abandoned_ = true;
  return failed(PrinterFailure::printerIoError,
                "given up while the print server " + server_ + " was still taking the job");
}

PortStatus CupsPrinterPort::failed(PrinterFailure failure, std::string reason) {
  broken_ = true;
  brokenReason_ = reason;
  PortStatus status;
  status.failure = failure;
  status.reason = std::move(reason);
  return status;
}

PortStatus CupsPrinterPort::connectionFailed(const std::string& doing) {
  // Tested first, because the callback's flag identifies a time-out whatever error the connection
  // holds as well.
  if (timedOut_) {
    return failed(PrinterFailure::printerTimeout,
                  "the print server " + server_ + " did not answer for " +
                      std::to_string(timeoutSeconds_) +
                      (timeoutSeconds_ == 1 ? " second" : " seconds") + " " + doing);
  }
  const int err = http_ ? httpError(http_) : 0;
  std::string why;
  if (err != 0 && err != EBADF) {
    why = std::strerror(err);
  } else {
    why = cupsLastErrorString() ? cupsLastErrorString() : "unknown error";
  }
  return failed(PrinterFailure::printerIoError,
                "lost the connection to the print server " + server_ + " " + doing + ": " + why);
}

PortStatus CupsPrinterPort::startJob() {
  timedOut_ = false;
  jobId_ = 0;
  // Kept in members because endJobHere and cancelJob need the same server and resource after this
  // call returns.
  host_ = dest_.host;
  port_ = dest_.port;
  if (dest_.kind == NetDestination::Kind::cupsQueue) {
    // Looked up per job: CUPS_SERVER and client.conf as the person has them.
    host_ = cupsServer();
    port_ = ippPort();
  }
  const std::string& host = host_;
  const int port = port_;
  server_ = hostPortText(host, port);
  // A host starting with a slash is the path of a local socket, which cannot stand as a URI's
  // host, so the printer URI says localhost instead.
  const bool local = !host.empty() && host[0] == '/';
  resource_ = dest_.kind == NetDestination::Kind::ipp ? dest_.resource : "/printers/" + dest_.queue;
  const std::string& resource = resource_;
  char uri[1024];
  httpAssembleURI(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr,
                  local ? "localhost" : host.c_str(), local ? ippPort() : port, resource.c_str());
  printerUri_ = uri;

  http_ = httpConnect2(host.c_str(), port, nullptr, AF_UNSPEC, cupsEncryption(), 1,
                       timeoutSeconds_ * 1000, &cancel_);
  if (http_) {
    // Given up while connecting: the connection is cut at once.
    connectionFd_.store(httpGetFd(http_));
    // A stop that came before the descriptor was stored could only set the flag, so it is looked
    // at again here.
    if (cancel_) ::shutdown(httpGetFd(http_), SHUT_RDWR);
  }
  if (!http_) {
    // libcups keeps no usable reason for a failed connect ("Host is down" for
    // a refused port): connect once more ourselves to learn the real one.
    Connection probe = connectStream(host, port, std::chrono::seconds(timeoutSeconds_));
    if (probe.fd >= 0) {
      ::close(probe.fd);
      probe.reason = "cannot connect to the print server " + server_ + ": " + cupsLastErrorString();
    } else {
      // Relies on the reason opening with those 18 characters: "cannot connect to H" becomes
      // "cannot connect to the print server H".
      probe.reason.insert(std::strlen("cannot connect to "), "the print server ");
    }
    return failed(PrinterFailure::printerIoError, probe.reason);
  }
  httpSetTimeout(http_, timeoutSeconds_, &cupsPortTimeout, this);

  ipp_t* request = ippNewRequest(IPP_OP_CREATE_JOB);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
               printerUri_.c_str());
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
               cupsUser());
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, "gridweaver");
  // cupsDoRequest frees the request itself; only the response is left to delete.
  ipp_t* response = cupsDoRequest(http_, request, resource.c_str());
  const ipp_status_t status = cupsLastError();
  if (ipp_attribute_t* id =
          response ? ippFindAttribute(response, "job-id", IPP_TAG_INTEGER) : nullptr) {
    jobId_ = ippGetInteger(id, 0);
  }
  ippDelete(response);
  if (!response || !ippOk(status) || jobId_ <= 0) {
    PortStatus s;
    if (status == IPP_STATUS_ERROR_NOT_FOUND) {
      s = failed(PrinterFailure::printerIoError,
                 "no queue \"" + dest_.queue + "\" on the print server " + server_);
    } else if (!response && (timedOut_ || status == IPP_STATUS_ERROR_INTERNAL)) {
      s = connectionFailed("while creating the job");
    } else {
      s = failed(PrinterFailure::printerIoError, "the print server " + server_ +
                                                     " refused the job on queue \"" + dest_.queue +
                                                     "\": " + cupsLastErrorString());
    }
    // Comes after the reason is built, since connectionFailed reads the error from the open
    // connection.
    disconnect();
    return s;
  }

  request = ippNewRequest(IPP_OP_SEND_DOCUMENT);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
               printerUri_.c_str());
  ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", jobId_);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
               cupsUser());
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr,
               CUPS_FORMAT_RAW);
  ippAddBoolean(request, IPP_TAG_OPERATION, "last-document", 1);
  // The job's size is not known yet, so the document goes out in chunks. Unlike cupsDoRequest,
  // this call leaves the request to be freed here.
  const http_status_t sent =
      cupsSendRequest(http_, request, resource.c_str(), CUPS_LENGTH_VARIABLE);
  ippDelete(request);
  if (sent != HTTP_STATUS_CONTINUE) {
    PortStatus s = connectionFailed("while starting the document");
    cancelJob();
    disconnect();
    return s;
  }
  // Set last, so write and pageEnd use the connection only once the server is ready for document
  // data.
  sending_ = true;
  return {};
}

PortStatus CupsPrinterPort::open() {
  if (broken_) return {0, PrinterFailure::printerIoError, brokenReason_};
  if (http_) return {};
  return offThread(false, [this] { return startJob(); });
}

PortStatus CupsPrinterPort::write(std::string_view bytes) {
  if (!sending_) {
    if (PortStatus s = open(); !s.ok()) return s;
  }
  return offThread(false, [this, bytes] { return writeHere(bytes); });
}

PortStatus CupsPrinterPort::pageEnd() {
  // With no document open, before the first write or after a failure, there is nothing to flush
  // and this counts as success.
  if (!sending_) return {};
  return offThread(false, [this] { return pageEndHere(); });
}

PortStatus CupsPrinterPort::endJob() {
  PortStatus result;
  // Here a key may end the wait too. The resets below happen whatever the result, so the next open
  // starts a fresh job.
  if (sending_ && !abandoned_) result = offThread(true, [this] { return endJobHere(); });
  disconnect();
  broken_ = false;
  abandoned_ = false;
  // Left set, the flag would break off the next job's connect.
  cancel_ = 0;
  brokenReason_.clear();
  return result;
}

PortStatus CupsPrinterPort::writeHere(std::string_view bytes) {
  PortStatus status;
  while (status.accepted < bytes.size()) {
    // 10000 bytes go as 4096, 4096 and 1808; if the third piece fails, accepted is 8192, counting
    // only pieces libcups took.
    const std::size_t n = std::min(kChunk, bytes.size() - status.accepted);
    if (cupsWriteRequestData(http_, bytes.data() + status.accepted, n) != HTTP_STATUS_CONTINUE) {
      PortStatus s = connectionFailed("while sending the job");
      s.accepted = status.accepted;
      cancelJob();
      disconnect();
      return s;
    }
    status.accepted += n;
  }
  return status;
}

PortStatus CupsPrinterPort::pageEndHere() {
  // Pushes out what libcups still buffers, so the end of a page does not wait for the next one's
  // bytes.
  if (httpFlushWrite(http_) < 0) {
    PortStatus s = connectionFailed("while sending the job");
    cancelJob();
    disconnect();
    return s;
  }
  return {};
}

PortStatus CupsPrinterPort::endJobHere() {
  PortStatus result;
  // Ends the document and reads the server's answer to it.
  ipp_t* response = cupsGetResponse(http_, resource_.c_str());
  const ipp_status_t status = cupsLastError();
  ippDelete(response);
  // No response means the connection failed, so the job is cancelled; a response with an error
  // status is the server's own refusal and needs no cancelling.
  if (!response && !ippOk(status)) {
    result = connectionFailed("while finishing the job");
    cancelJob();
  } else if (!ippOk(status)) {
    result =
        failed(PrinterFailure::printerIoError,
               "the print server " + server_ + " did not take the job: " + cupsLastErrorString());
  }
  return result;
}

void CupsPrinterPort::cancelJob() {
  // A job cut short is taken out of the queue rather than left waiting for
  // the rest of its bytes. The old connection is unusable by now.
  if (jobId_ <= 0) return;
  // Callers build their failure first, because this closes the connection that holds the error.
  disconnect();
  // A job given up by a stop asks nothing more of a server that has stopped
  // answering; the server ends a job whose connection went away.
  if (cancel_) return;
  // abortCall cannot reach this second connection, so its wait is kept short: a time-out of 30
  // gives 5 seconds, 3 stays 3.
  const int wait = std::min(timeoutSeconds_, 5);
  http_t* http = httpConnect2(host_.c_str(), port_, nullptr, AF_UNSPEC, cupsEncryption(), 1,
                              wait * 1000, nullptr);
  if (!http) return;
  httpSetTimeout(http, wait, nullptr, nullptr);
  ipp_t* request = ippNewRequest(IPP_OP_CANCEL_JOB);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
               printerUri_.c_str());
  ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", jobId_);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
               cupsUser());
  // The answer is not examined: the caller already has the failure it will report.
  ippDelete(cupsDoRequest(http, request, "/jobs/"));
  httpClose(http);
}

}  // namespace gw
