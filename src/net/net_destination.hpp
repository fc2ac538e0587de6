#pragma once
// The text of a spooler or network destination taken apart:
//   cups:QUEUE                         a queue of the configured CUPS server
//   ipp://HOST[:PORT]/printers/QUEUE   a queue of a named IPP server (631)
//   socket://HOST[:PORT]               a raw TCP printer (9100)
#include <optional>
#include <string>

namespace gw {

struct NetDestination {
  enum class Kind { cupsQueue, ipp, socket };
  Kind kind = Kind::socket;
  // Empty for cupsQueue: the server is looked up when a job starts, so the
  // CUPS_SERVER environment and client.conf apply.
  std::string host;
  int port = 0;
  std::string queue;     // cupsQueue and ipp
  std::string resource;  // ipp: "/printers/QUEUE" (or "/classes/QUEUE")
};

// The destination, or empty with `error` saying what is wrong with the text.
std::optional<NetDestination> parseNetDestination(const std::string& destination,
                                                  std::string& error);

// A queue name the spooler would take: 1 to 127 printable bytes, none of
// blank, "/", "\\", "?", "#", "'" or '"'.
bool isValidQueueName(const std::string& name);

// "HOST:PORT", with brackets around an IPv6 address; a local socket path as is.
std::string hostPortText(const std::string& host, int port);

}  // namespace gw
