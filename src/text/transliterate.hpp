#pragma once
// What a decoded character becomes on paper. The printers' upper half is not
// a dependable set of accented letters, so by default every character is
// put into plain ASCII by a fixed table that does not depend on the user's
// locale; printers switched to code page 437 get its byte where it has one.
#include <string>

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

}  // namespace gw
