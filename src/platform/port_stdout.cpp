/*
 * Writes with no time limit, under a SIGPIPE guard held until writeAll returns.
 */
#include "platform/port_stdout.hpp"

namespace gw {

PortStatus StdoutPort::write(std::string_view bytes) {
  SigpipeGuard guard;
  return writeAll(io_, fd_, bytes, std::nullopt);
}

}  // namespace gw
