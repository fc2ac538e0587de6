// Writes N MiB of plain text for the throughput benchmarks: words and blanks
// in lines of at most 28 characters (they fit every column format), CR LF
// line endings. The same N gives the same bytes on every run.
//
//   gentext MIB > file
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "random.hpp"

namespace {

constexpr std::size_t kMaxLine = 28;

const char* const kWords[] = {
    "the",    "of",      "and",   "printer", "column", "page",     "a",      "to",
    "in",     "is",      "paper", "line",    "ribbon", "matrix",   "dot",    "news",
    "that",   "for",     "it",    "with",    "as",     "was",      "on",     "text",
    "report", "weather", "sport", "market",  "city",   "council",  "school", "river",
    "bridge", "evening", "print", "heading", "title",  "continued"};
constexpr std::uint32_t kWordCount = sizeof kWords / sizeof kWords[0];

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 || std::atol(argv[1]) <= 0) {
    std::fprintf(stderr, "usage: gentext MIB > file\n");
    return 2;
  }
  const std::uint64_t total = static_cast<std::uint64_t>(std::atol(argv[1])) << 20;
  Random random;
  std::string out;
  out.reserve(1 << 20);
  std::uint64_t written = 0;
  std::string line;
  while (written < total) {
    line.clear();
    // Now and then an empty line, as between paragraphs.
    if (random.below(12) != 0) {
      const std::size_t target = 12 + random.below(kMaxLine - 11);
      for (;;) {
        const std::string word = kWords[random.below(kWordCount)];
        const std::size_t need = line.empty() ? word.size() : line.size() + 1 + word.size();
        if (need > target) break;
        if (!line.empty()) line += ' ';
        line += word;
      }
    }
    line += "\r\n";
    out += line;
    written += line.size();
    if (out.size() >= (1 << 20) - 64) {
      if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size()) return 1;
      out.clear();
    }
  }
  if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size()) return 1;
  return std::fflush(stdout) == 0 ? 0 : 1;
}
