/*
 * Looks up the text for a byte.
 */
#include "devices/cp437.hpp"

namespace gw {

std::string_view cp437Glyph(std::uint8_t byte, bool utf8) {
  if (utf8) return kCp437Utf8[byte];
  // Points into the table, one byte long.
  return std::string_view(&kCp437Ascii[byte], 1);
}

}  // namespace gw
