#pragma once
// One line justified in place, the way the reader justifies it into the
// line buffer.
#include <string>
#include <string_view>

#include "core/jobsettings.hpp"
#include "print/justify.hpp"

namespace gwtest {

inline void justifyLine(std::string& line, bool rightJustify, int columnWidth) {
  // The slack the justification may read lies inside the copy.
  std::string in = line;
  in.append(gw::kJustifySlack, ' ');
  gw::justifyInto(line, std::string_view(in).substr(0, line.size()), rightJustify, columnWidth);
}

inline void justifyLine(std::string& line, const gw::JobSettings& settings) {
  justifyLine(line, settings.rightJustify, settings.geometry.columnWidth);
}

}  // namespace gwtest
