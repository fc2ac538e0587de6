/*
 * Turns the text of a destination into the port that takes the printer bytes. Network schemes are
 * tried first and go to the maker found through netEntries(), then "-", a leading "|" and the
 * empty text, and what is left is a path. A destination that is ruled out still yields a port, one
 * that keeps the reason and returns it as a failed status, so the caller has one way of handling
 * failures.
 */
#include "ports/printerports.hpp"

#include <strings.h>

#include <chrono>
#include <string_view>

#include "ports/fileidentity.hpp"
#include "ports/netentries.hpp"
#include "ports/port_command.hpp"
#include "ports/port_device.hpp"
#include "ports/port_file.hpp"
#include "ports/port_stdout.hpp"

namespace gw {

namespace {

// A destination that cannot be used at all: every open reports why.
class UnusablePort final : public PrinterPort {
 public:
  UnusablePort(std::string name, std::string reason)
      : name_(std::move(name)), reason_(std::move(reason)) {}
  std::string_view name() const override { return name_; }
  PortStatus open() override { return failed(); }
  PortStatus write(std::string_view) override { return failed(); }

 private:
  // accepted and error stay 0: no byte was taken and no errno stands behind the reason.
  PortStatus failed() const {
    PortStatus status;
    status.failure = PrinterFailure::printerIoError;
    status.reason = reason_;
    return status;
  }
  std::string name_;
  std::string reason_;
};

}  // namespace

std::unique_ptr<PrinterPort> makeUnusablePort(std::string destination, std::string reason) {
  return std::make_unique<UnusablePort>(std::move(destination), std::move(reason));
}

bool isNetworkDestination(const std::string& destination) {
  for (std::string_view scheme : {"cups:", "ipp://", "socket://"}) {
    // The length test keeps a shorter text out: "cups" has 4 characters against the 5 of "cups:",
    // so it counts as a file name, while "CUPS:x" matches.
    if (destination.size() >= scheme.size() &&
        strncasecmp(destination.c_str(), scheme.data(), scheme.size()) == 0)
      return true;
  }
  return false;
}

std::unique_ptr<PrinterPort> makePrinterPort(const std::string& destination,
                                             const PortOptions& options) {
  if (isNetworkDestination(destination)) {
    const NetEntries& net = netEntries();
    if (!net.makePort) return makeUnusablePort(destination, net.missing);
    // A null from the maker falls through to the unusable port below, which keeps the result
    // non-null.
    if (auto port = std::unique_ptr<PrinterPort>(net.makePort(destination, options))) return port;
    return std::make_unique<UnusablePort>(destination, "this printer cannot be reached");
  }
  const std::chrono::milliseconds timeout{std::chrono::seconds(options.timeoutSeconds)};
  if (destination == "-") return std::make_unique<StdoutPort>();
  // front() on an empty string is undefined, so emptiness is tested first.
  if (!destination.empty() && destination.front() == '|') {
    const std::string command = destination.substr(1);
    if (command.find_first_not_of(" \t") == std::string::npos)
      return std::make_unique<UnusablePort>(destination, "no command after |");
    return std::make_unique<CommandPort>(destination, command, timeout, options.commandOutputShown);
  }
  if (destination.empty()) return std::make_unique<UnusablePort>(destination, "no destination");
  // A path: a device or a FIFO is written directly; anything else is a file
  // to append to (a missing one is created at the first page).
  if (isDeviceOrFifoAt(destination)) return std::make_unique<DevicePort>(destination, timeout);
  // The time-out matters here too: FilePort looks again when it opens, and the name may lead to a
  // FIFO by then.
  return std::make_unique<FilePort>(destination, timeout);
}

}  // namespace gw
