#pragma once
// The title entry: two title lines edited, confirmed and centred.
#include <string>

namespace gw {
struct Program;

void enterTitle(Program& p);
// The tab column that centres a title line in double width: 20 - length / 2,
// a half kept for an odd length.
double titleTab(const std::string& line);

}  // namespace gw
