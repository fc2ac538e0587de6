/*
 * Recognises output destinations that name nothing and hands the finding to CLI11 as a validator,
 * where an empty string means the text passes.
 */
#include "commands/destinationoption.hpp"

#include <strings.h>

#include <CLI/CLI.hpp>
#include <string_view>

namespace gw {

std::string destinationTextError(const std::string& destination) {
  if (destination.empty()) return "an empty text names no printer";
  // A lone | also ends here: searching from position 1, its end, finds nothing.
  if (destination.front() == '|' && destination.find_first_not_of(" \t", 1) == std::string::npos)
    return "no command after the |";
  // Case and trailing blanks don't matter: "CUPS: " is refused, "cups:office" passes.
  for (std::string_view scheme : {"cups:", "ipp://", "socket://"}) {
    if (destination.size() >= scheme.size() &&
        strncasecmp(destination.c_str(), scheme.data(), scheme.size()) == 0 &&
        destination.find_first_not_of(" \t", scheme.size()) == std::string::npos)
      return "no printer named after " + std::string(scheme);
  }
  return {};
}

CLI::Validator printerDestination() {
  return CLI::Validator(
      [](std::string& destination) -> std::string {
        const std::string error = destinationTextError(destination);
        return error;
      },
      "DEST");
}

}  // namespace gw
