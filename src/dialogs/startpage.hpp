#pragma once
// The starting page entry: the number the first page carries, 1 to 99.
#include <string>

namespace gw {
struct Program;

// Asks until the entry is valid; sets startPage and pageNumber one below it.
void enterStartPage(Program& p);
// The number an entry spells, 1 to 99, or 0 when the entry is not one or two
// digits without a leading zero.
int startPageNumber(const std::string& entry);

}  // namespace gw
