// The queue listing itself: asks the CUPS server, so it lives with the
// spooler code.
#include "net/printerslist.hpp"

#include <cups/cups.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <string>
#include <vector>

#include "devices/messages.hpp"
#include "net/net_destination.hpp"
#include "net/net_socket.hpp"

namespace gw {

namespace {

constexpr int kConnectSeconds = 10;

struct Queue {
  std::string name;
  std::string kind;  // "raw", "columns" (one of our PPDs), "driver" or "class"
  std::string model;
  bool isDefault = false;
};

std::string option(const cups_dest_t& dest, const char* name) {
  const char* value = cupsGetOption(name, dest.num_options, dest.options);
  return value ? value : "";
}

}  // namespace

bool isRawQueue(std::string_view makeAndModel) {
  return makeAndModel.empty() || makeAndModel == "Local Raw Printer";
}

bool isGridweaverQueue(std::string_view makeAndModel) {
  return makeAndModel.ends_with("(Gridweaver)");
}

int listPrinters(const PrintersOptions& options, std::ostream& out, std::ostream& err) {
  // cupsSetServer takes "HOST:PORT" apart and sets the port; an empty text
  // goes back to CUPS_SERVER, client.conf or the local server.
  cupsSetServer(options.server.empty() ? nullptr : options.server.c_str());
  const std::string host = cupsServer();
  const int port = ippPort();
  // The server's name as the person gave it, and every name the server
  // sends back, are shown safely: a hostile server cannot drive the terminal.
  const std::string where = shownName(hostPortText(host, port));

  http_t* http = httpConnect2(host.c_str(), port, nullptr, AF_UNSPEC, cupsEncryption(), 1,
                              kConnectSeconds * 1000, nullptr);
  if (!http) {
    // libcups's own words for a failed connect are unreliable; ask the
    // system by connecting once more.
    Connection probe = connectStream(host, port, std::chrono::seconds(kConnectSeconds));
    std::string reason = probe.reason;
    if (probe.fd >= 0) {
      ::close(probe.fd);
      reason = cupsLastErrorString();
    } else if (const auto colon = reason.find(": "); colon != std::string::npos) {
      reason = reason.substr(colon + 2);
    }
    err << "gridweaver: cannot reach the print server " << where << ": " << safeText(reason)
        << "\n";
    return 1;
  }
  httpSetTimeout(http, kConnectSeconds, nullptr, nullptr);

  cups_dest_t* dests = nullptr;
  const int count = cupsGetDests2(http, &dests);
  const ipp_status_t status = cupsLastError();
  if (count == 0 && status > IPP_STATUS_OK_EVENTS_COMPLETE &&
      status != IPP_STATUS_ERROR_NOT_FOUND) {
    err << "gridweaver: the print server " << where
        << " did not list its queues: " << safeText(cupsLastErrorString()) << "\n";
    httpClose(http);
    return 1;
  }

  std::vector<Queue> queues;
  for (int i = 0; i < count; ++i) {
    const cups_dest_t& d = dests[i];
    if (d.instance) continue;  // lpoptions instances share their queue
    Queue q;
    q.name = shownName(d.name);
    q.model = option(d, "printer-make-and-model");
    const long type = std::strtol(option(d, "printer-type").c_str(), nullptr, 10);
    q.kind = (type & CUPS_PRINTER_CLASS)  ? "class"
             : isRawQueue(q.model)        ? "raw"
             : isGridweaverQueue(q.model) ? "columns"
                                          : "driver";
    q.model = safeText(q.model);
    q.isDefault = d.is_default != 0;
    queues.push_back(std::move(q));
  }
  cupsFreeDests(count, dests);
  httpClose(http);

  if (queues.empty()) {
    out << "No print queues on " << where << ".\n";
    return 0;
  }
  std::size_t nameWidth = 5;
  for (const auto& q : queues) nameWidth = std::max(nameWidth, q.name.size());
  out << "Print queues on " << where << ":\n";
  for (const auto& q : queues) {
    std::string line = "  " + q.name + std::string(nameWidth - q.name.size() + 2, ' ') + q.kind +
                       std::string(8 - q.kind.size(), ' ') + q.model;
    if (q.isDefault) line += " (default)";
    out << line << "\n";
  }
  const auto any = [&](const char* kind) {
    return std::any_of(queues.begin(), queues.end(),
                       [&](const Queue& q) { return q.kind == kind; });
  };
  out << "A raw queue passes the printer bytes unchanged: print to it with --output "
         "cups:QUEUE.\n";
  if (any("columns"))
    out << "A columns queue is made from this program's PPD: it prints text files in columns "
           "itself\n(lp -d QUEUE -o Columns=3 FILE), and takes the printer bytes unchanged "
           "with --output cups:QUEUE\nand the -p of its printer.\n";
  if (any("driver"))
    out << "A driver queue would convert the bytes for another printer; it is not meant for "
           "this program.\n";
  return 0;
}

}  // namespace gw
