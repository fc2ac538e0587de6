// Writes a PPD from its template: the line "*% GW:READING-CHOICES" becomes
// an option for each reading choice of core/readingchoices.hpp, a PPD
// choice for each of its rows, so that a queue offers exactly the values the
// CUPS filter takes (its table is made from the same rows).
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "core/readingchoices.hpp"

namespace {

template <typename Value, std::size_t N>
void writeChoice(std::ostream& out, const gw::ReadingChoice<Value, N>& choice) {
  const std::string name(choice.ppdOption);
  out << "*OpenUI *" << name << "/" << choice.ppdText << ": PickOne\n"
      << "*OrderDependency: 30 AnySetup *" << name << "\n"
      << "*Default" << name << ": " << choice.defaultRow().ppdChoice << "\n";
  for (const auto& row : choice.rows)
    out << "*" << name << " " << row.ppdChoice << "/" << row.ppdText << ": \"\"\n";
  out << "*CloseUI: *" << name << "\n";
}

}  // namespace

// ppdchoices TEMPLATE OUTPUT
int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: ppdchoices TEMPLATE OUTPUT\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::cerr << "ppdchoices: " << argv[1] << ": cannot be read\n";
    return 1;
  }
  std::ostringstream out;
  std::string line;
  bool marked = false;
  while (std::getline(in, line)) {
    if (line != "*% GW:READING-CHOICES") {
      out << line << "\n";
      continue;
    }
    marked = true;
    // The options follow one another as the template's do, a blank line
    // between two.
    writeChoice(out, gw::kLanguages);
    out << "\n";
    writeChoice(out, gw::kLongLines);
    out << "\n";
    writeChoice(out, gw::kTextReadings);
    out << "\n";
    writeChoice(out, gw::kEncodings);
    out << "\n";
    writeChoice(out, gw::kPrinterCharsets);
    out << "\n";
    writeChoice(out, gw::kTabSizes);
  }
  if (!marked) {
    std::cerr << "ppdchoices: " << argv[1] << ": no line *% GW:READING-CHOICES\n";
    return 1;
  }
  std::ofstream file(argv[2], std::ios::binary | std::ios::trunc);
  file << out.str();
  file.close();
  if (!file) {
    std::cerr << "ppdchoices: " << argv[2] << ": cannot be written\n";
    std::remove(argv[2]);
    return 1;
  }
  return 0;
}
