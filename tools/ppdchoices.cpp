// Writes the PPDs from their template, one for each printer row of
// core/settingstables.hpp: the row's names stand for @GW_PPD_PRINTER@ (its
// PPD choice, also the file's name), @GW_PPD_MANUFACTURER@,
// @GW_PPD_PRODUCT@, @GW_PPD_MODEL@ and @GW_PPD_PCFILE@, and the line
// "*% GW:READING-CHOICES" becomes an option for each reading choice of
// core/readingchoices.hpp, a PPD choice for each of its rows, so that a
// queue offers exactly the values the CUPS filter takes (its table is made
// from the same rows).
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>

#include "core/readingchoices.hpp"
#include "core/settingstables.hpp"

namespace {

// The line with the printer row's names in place of their placeholders.
std::string withPrinterNames(std::string line, const gw::PrinterModelRow& row) {
  const std::pair<std::string_view, std::string_view> names[] = {
      {"@GW_PPD_PRINTER@", row.ppdChoice},
      {"@GW_PPD_MANUFACTURER@", row.ppdManufacturer},
      {"@GW_PPD_PRODUCT@", row.ppdProduct},
      {"@GW_PPD_MODEL@", row.ppdModel},
      {"@GW_PPD_PCFILE@", row.ppdPcFileName}};
  for (const auto& [placeholder, name] : names) {
    for (std::size_t at = line.find(placeholder); at != std::string::npos;
         at = line.find(placeholder, at + name.size()))
      line.replace(at, placeholder.size(), name);
  }
  return line;
}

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

// The PPD of one printer row from the template's lines; false when the
// template has no line for the reading choices.
bool writePpd(std::istream& in, std::ostream& out, const gw::PrinterModelRow& row) {
  std::string line;
  bool marked = false;
  while (std::getline(in, line)) {
    if (line != "*% GW:READING-CHOICES") {
      out << withPrinterNames(line, row) << "\n";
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
  return marked;
}

}  // namespace

// ppdchoices TEMPLATE DIRECTORY: DIRECTORY/epson.ppd and one more a printer
int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: ppdchoices TEMPLATE DIRECTORY\n";
    return 2;
  }
  for (const gw::PrinterModelRow& row : gw::kPrinterModels) {
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
      std::cerr << "ppdchoices: " << argv[1] << ": cannot be read\n";
      return 1;
    }
    std::ostringstream out;
    if (!writePpd(in, out, row)) {
      std::cerr << "ppdchoices: " << argv[1] << ": no line *% GW:READING-CHOICES\n";
      return 1;
    }
    const std::string path = std::string(argv[2]) + "/" + std::string(row.ppdChoice) + ".ppd";
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << out.str();
    file.close();
    if (!file) {
      std::cerr << "ppdchoices: " << path << ": cannot be written\n";
      std::remove(path.c_str());
      return 1;
    }
  }
  return 0;
}
