#include "net/net_destination.hpp"

#include <cups/cups.h>
#include <strings.h>

#include <array>
#include <string_view>

namespace gw {

namespace {

bool startsWithNoCase(const std::string& text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         strncasecmp(text.c_str(), prefix.data(), prefix.size()) == 0;
}

}  // namespace

bool isValidQueueName(const std::string& name) {
  if (name.empty() || name.size() > 127) return false;
  // The unsigned type matters: as signed char, bytes above 127 would be negative and fall under
  // the <= ' ' test, so UTF-8 names would be refused.
  for (unsigned char c : name) {
    if (c <= ' ' || c == 127) return false;
    switch (c) {
      case '/':
      case '\\':
      case '?':
      case '#':
      case '\'':
      case '"':
        return false;
      default:
        break;
    }
  }
  return true;
}

std::string hostPortText(const std::string& host, int port) {
  if (!host.empty() && host[0] == '/') return host;
  // "::1" with port 631 gives "[::1]:631"; without the brackets the port could not be told from
  // the address.
  const bool ipv6 = host.find(':') != std::string::npos;
  return (ipv6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

std::optional<NetDestination> parseNetDestination(const std::string& text, std::string& error) {
  NetDestination dest;
  if (startsWithNoCase(text, "cups:")) {
    dest.kind = NetDestination::Kind::cupsQueue;
    dest.queue = text.substr(5);
    if (!isValidQueueName(dest.queue)) {
      error = dest.queue.empty() ? "no queue name after cups:"
                                 : "\"" + dest.queue + "\" is not a valid queue name";
      return std::nullopt;
    }
    return dest;
  }

  const bool ipp = startsWithNoCase(text, "ipp://");
  if (!ipp && !startsWithNoCase(text, "socket://")) {
    error = "not a spooler or network destination";
    return std::nullopt;
  }
  dest.kind = ipp ? NetDestination::Kind::ipp : NetDestination::Kind::socket;

  // libcups knows the default ports (631, 9100), IPv6 literals in brackets
  // and percent-escapes.
  std::array<char, 32> scheme{};
  std::array<char, 256> userpass{};
  std::array<char, 256> host{};
  std::array<char, 1024> resource{};
  int port = 0;
  const http_uri_status_t status = httpSeparateURI(
      HTTP_URI_CODING_ALL, text.c_str(), scheme.data(), scheme.size(), userpass.data(),
      userpass.size(), host.data(), host.size(), &port, resource.data(), resource.size());
  // Codes below OK are errors, such as a part too long for its buffer; those above it are
  // warnings, such as a missing path, and pass.
  if (status < HTTP_URI_STATUS_OK) {
    error = status == HTTP_URI_STATUS_BAD_PORT ? "bad port number" : httpURIStatusString(status);
    return std::nullopt;
  }
  dest.host = host.data();
  dest.port = port;
  if (dest.host.empty()) {
    error = "no host name";
    return std::nullopt;
  }
  if (userpass[0] != '\0') {
    error = "a user name or password in the address is not supported";
    return std::nullopt;
  }
  const std::string path = resource.data();
  if (!ipp) {
    if (path != "/" && !path.empty()) {
      error = "a socket:// address takes no path (\"" + path + "\")";
      return std::nullopt;
    }
    return dest;
  }

  for (std::string_view prefix : {"/printers/", "/classes/"}) {
    // The path is already percent-decoded, so an escaped slash in a queue name shows up here as
    // "/" and is refused.
    if (path.compare(0, prefix.size(), prefix) == 0) {
      dest.queue = path.substr(prefix.size());
      dest.resource = path;
      if (!isValidQueueName(dest.queue)) {
        error = dest.queue.empty() ? "no queue name after " + std::string(prefix)
                                   : "\"" + dest.queue + "\" is not a valid queue name";
        return std::nullopt;
      }
      return dest;
    }
  }
  error = "an ipp:// address names its queue as /printers/QUEUE";
  return std::nullopt;
}

}  // namespace gw
