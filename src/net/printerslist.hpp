#pragma once
// The spooler queues this machine can see, with the raw ones (no driver:
// the printer bytes pass unchanged) and those of this program's PPDs marked.
#include <iosfwd>
#include <string>
#include <string_view>

namespace gw {

struct PrintersOptions {
  std::string server;  // HOST[:PORT] or a socket path; empty: the configured one
};

// 0 when the server answered (with or without queues), 1 when it could not
// be reached or refused the question.
int listPrinters(const PrintersOptions& options, std::ostream& out, std::ostream& err);

// A queue without a driver: its make and model is the spooler's "Local Raw
// Printer", or it has none at all.
bool isRawQueue(std::string_view makeAndModel);

// A queue made from one of this program's PPDs: CUPS gives it the PPD's
// nickname as its make and model, "Epson RX-80 family, newspaper columns
// (Gridweaver)". It takes text (through the program's CUPS filter) and the
// program's own printer bytes sent raw.
bool isGridweaverQueue(std::string_view makeAndModel);

}  // namespace gw
