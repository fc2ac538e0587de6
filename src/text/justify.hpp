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
// into `out` (which must not hold `in`): the reader conditions a line
// straight from its read buffer into the line buffer. `in` must stay
// readable kJustifySlack bytes past its end: the widening reads whole
// 16-byte pieces.
inline constexpr std::size_t kJustifySlack = 16;
void justifyInto(std::string& out, std::string_view in, bool rightJustify, int columnWidth);
// Leading blanks to carets, and back.
void protectIndent(std::string& line);
void restoreIndent(std::string& line);

}  // namespace gw
