#pragma once
// The title entry: two title lines edited, confirmed and centred.
#include <string>

#include "core/jobsettings.hpp"  // titleTab

namespace gw {
struct Program;

void enterTitle(Program& p);

}  // namespace gw
