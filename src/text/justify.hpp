#pragma once
// Right justification: blanks added to the gaps between words until a line
// fills its column exactly; leading blanks are shielded, a leading "+" exempts
// the line.
#include <string>

namespace gw {

struct JobSettings;

inline constexpr char kIndentMarker = '^';

// Conditions one line in place by the job's rightJustify and columnWidth.
void justifyLine(std::string& line, const JobSettings& settings);
void justifyLine(std::string& line, bool rightJustify, int columnWidth);
// Leading blanks to carets, and back.
void protectIndent(std::string& line);
void restoreIndent(std::string& line);

}  // namespace gw
