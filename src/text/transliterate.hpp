#pragma once
// What a decoded character becomes on paper. The printers' upper half is not
// a dependable set of accented letters, so by default every character is
// put into plain ASCII by a fixed table that does not depend on the user's
// locale; printers switched to code page 437 get its byte where it has one.
#include <string>
#include <string_view>

namespace gw {

enum class PrinterCharset { ascii, cp437 };

// What appendPrinted did with a character beyond ASCII.
enum class Rendering { exact, approximated, unknown, dropped };

// Appends the bytes `c` prints as: ASCII as it is; in ascii, the table's
// letters ("é" e, "ß" ss, "…" ..., a no-break space a blank, anything else
// "?"); in cp437, the code page's byte, or the ascii form where it has
// none. Combining marks and zero-width characters print as nothing.
// Control characters are the caller's business and are not passed here.
Rendering appendPrinted(std::string& out, char32_t c, PrinterCharset charset);

// The ascii forms of U+00A0 to U+017F (Latin-1 and Latin Extended-A), the
// accented letters of most texts in a Latin script; empty for the soft
// hyphen, which prints as nothing.
extern const std::string_view kLatinAscii[0x180 - 0xA0];

}  // namespace gw
