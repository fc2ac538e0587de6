#pragma once
// The destinations of the printer byte stream, chosen by the text of
// --output: a regular file (appended to), a character device, |COMMAND, "-"
// for standard output, and the spooler and network destinations.
#include <memory>
#include <string>

#include "ports/printerport.hpp"

namespace gw {

struct PortOptions {
  int timeoutSeconds = 30;  // a write not accepted within this is printerTimeout
  // False while a full-screen program owns the terminal: a |COMMAND's own
  // output (a spooler's "request id is ...") goes to /dev/null instead of
  // across the screen.
  bool commandOutputShown = true;
};

// Never null: a destination that cannot be reached yields a port whose open()
// reports the failure, so the job shows it the way it shows any printer
// failure.
std::unique_ptr<PrinterPort> makePrinterPort(const std::string& destination,
                                             const PortOptions& options);

// True when the destination names a spooler or network printer (cups:,
// ipp://, socket://, in any case): its port comes from the spooler module.
bool isNetworkDestination(const std::string& destination);

// A port whose every open and write fails with `reason` as an I/O error: a
// destination that cannot be used, reported the way a printer failure is.
std::unique_ptr<PrinterPort> makeUnusablePort(std::string destination, std::string reason);

}  // namespace gw
