#pragma once
// The lines of one page: 250 numbered from 1, of which the first chunkLines
// (106, 159 or 212) are used. One table for the whole run; its strings keep
// their capacity, so a page costs no allocation once the first is read.
#include <array>
#include <string>

namespace gw {

class LineBuffer {
 public:
  static constexpr int kCapacity = 250;
  std::string& line(int n) { return lines_[static_cast<std::size_t>(n - 1)]; }
  const std::string& line(int n) const { return lines_[static_cast<std::size_t>(n - 1)]; }
  int lineCount = 0;

 private:
  std::array<std::string, kCapacity> lines_;
};

}  // namespace gw
