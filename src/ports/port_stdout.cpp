/*
 * Each write takes hold of SIGPIPE first and absorbs it only when the write failed; endJob()
 * releases it.
 */
#include "ports/port_stdout.hpp"

namespace gw {

PortStatus StdoutPort::write(std::string_view bytes) {
  sigpipe_.hold();
  PortStatus status = writeAll(io_, fd_, bytes, std::nullopt, waiter());
  if (!status.ok()) sigpipe_.absorb();
  return status;
}

}  // namespace gw
