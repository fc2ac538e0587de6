#pragma once
// Right justification: blanks added to the gaps between words until a line
// fills its column exactly; leading blanks are shielded, a leading "+" exempts
// the line.
#include <cstddef>
#include <string>
#include <string_view>

namespace gw {

inline constexpr char kIndentMarker = '^';

// Conditions a line by the job's rightJustify and columnWidth, from `in`
// into `out` (which must not overlap `in`), and returns its length: the
// reader conditions a line straight from its read buffer into its slot of
// the line buffer. `in` must stay readable kJustifySlack bytes past its
// end, and `out` must have room for the longer of `in` and the column and
// kJustifyOvershoot bytes more: the widening reads and writes whole 16-byte
// pieces.
inline constexpr std::size_t kJustifySlack = 32;
inline constexpr std::size_t kJustifyOvershoot = 32;
std::size_t justifyInto(char* out, std::string_view in, bool rightJustify, int columnWidth);
// The two ways of widening a short line, the same bytes: spread over a
// mask (where the processor has vpexpandb, the one justifyInto takes
// there), or gap by gap in 16-byte moves (everywhere else). For the tests,
// which hold each to the reference on any processor.
enum class JustifyRoad { spread, moves };
std::size_t justifyIntoBy(JustifyRoad road, char* out, std::string_view in, bool rightJustify,
                          int columnWidth);
// The same into a string, which takes the line's length.
void justifyInto(std::string& out, std::string_view in, bool rightJustify, int columnWidth);
// A filled line of --wrap as the reader stores it: `text` widened to
// `columnWidth` by the justification when `widen`, else as it is. A leading
// "+" or caret is text here, never the justification's mark.
void storeFilledLine(std::string& out, std::string_view text, bool widen, int columnWidth);
// Leading blanks to carets, and back.
void protectIndent(std::string& line);
void restoreIndent(std::string& line);

}  // namespace gw
