#pragma once
// The printer family a printer key's letter names: 'E', 'G' or 'P'.
#include <optional>

#include "print/escpcommands.hpp"

namespace gwtest {

inline std::optional<gw::PrinterFamily> printerFamilyOfKey(char letter) {
  switch (letter) {
    case 'E':
      return gw::PrinterFamily::epson;
    case 'G':
      return gw::PrinterFamily::gemini;
    case 'P':
      return gw::PrinterFamily::panasonic;
    default:
      return std::nullopt;
  }
}

}  // namespace gwtest
