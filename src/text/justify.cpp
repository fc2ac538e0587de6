#include "text/justify.hpp"

#include <array>
#include <cstring>
#include <vector>

#include "shell/jobsettings.hpp"

namespace gw {

namespace {

constexpr char kBlank = ' ';
constexpr char kExemptMark = '+';

// Widening, worked out in one scan. Repeated passes that add one blank to
// every gap from the left, stopping the moment the line is full, come to
// this: with g gaps and d blanks missing, every gap gets d / g blanks and
// the first d % g gaps one more. A gap is a run of blanks; the caller has
// already turned leading blanks into carets, so no gap starts the line.
void widen(std::string& line, std::size_t width) {
  const std::size_t length = line.size();
  // Where each gap ends (one past its last blank). A line of up to 255
  // characters has at most 128 gaps; longer ones take the slow road.
  std::array<std::size_t, 128> fixedEnds;
  std::vector<std::size_t> moreEnds;
  std::size_t gaps = 0;
  auto record = [&](std::size_t end) {
    if (gaps < fixedEnds.size()) {
      fixedEnds[gaps] = end;
    } else {
      if (moreEnds.empty()) moreEnds.assign(fixedEnds.begin(), fixedEnds.end());
      moreEnds.push_back(end);
    }
    ++gaps;
  };
  const char* s = line.data();
  for (std::size_t i = 0; i < length;) {
    if (s[i] != kBlank) {
      ++i;
      continue;
    }
    while (i < length && s[i] == kBlank) ++i;
    record(i);
  }
  if (gaps == 0) return;
  const std::size_t* ends = moreEnds.empty() ? fixedEnds.data() : moreEnds.data();

  const std::size_t missing = width - length;
  const std::size_t each = missing / gaps;
  const std::size_t extra = missing % gaps;

  // Grow in place from the right: every segment moves right by the blanks
  // added to the gaps before it.
  line.resize(width, kBlank);
  char* d = line.data();
  std::size_t srcEnd = length;
  std::size_t dstEnd = width;
  for (std::size_t k = gaps; k-- > 0;) {
    const std::size_t segment = srcEnd - ends[k];
    dstEnd -= segment;
    std::memmove(d + dstEnd, d + ends[k], segment);
    const std::size_t added = each + (k < extra ? 1 : 0);
    dstEnd -= added;
    std::memset(d + dstEnd, kBlank, added);
    srcEnd = ends[k];
  }
}

}  // namespace

void protectIndent(std::string& line) {
  for (char& c : line) {
    if (c != kBlank) break;
    c = kIndentMarker;
  }
}

void restoreIndent(std::string& line) {
  for (char& c : line) {
    if (c != kIndentMarker) break;
    c = kBlank;
  }
}

void justifyLine(std::string& line, bool rightJustify, int columnWidth) {
  if (!rightJustify || line.empty()) return;
  if (line.front() == kExemptMark) {
    line.erase(0, 1);
    return;
  }
  if (line.front() == kBlank) protectIndent(line);
  // A line already as wide as its column (or wider, which the reader never
  // hands over) is not widened.
  if (columnWidth > 0 && line.size() < static_cast<std::size_t>(columnWidth))
    widen(line, static_cast<std::size_t>(columnWidth));
  if (line.front() == kIndentMarker) restoreIndent(line);
}

void justifyLine(std::string& line, const JobSettings& settings) {
  justifyLine(line, settings.rightJustify != 2, settings.geometry.columnWidth);
}

}  // namespace gw
