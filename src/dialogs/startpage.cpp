#include "dialogs/startpage.hpp"

#include "core/program.hpp"
#include "dialogs/screens.hpp"
#include "editor/fieldeditor.hpp"
#include "devices/console.hpp"

namespace gw {

namespace {
bool isDigit(char c) { return c >= '0' && c <= '9'; }
}  // namespace

int startPageNumber(const std::string& entry) {
  if (entry.empty() || entry.size() > 2) return 0;
  if (entry[0] < '1' || entry[0] > '9') return 0;
  if (entry.size() == 2 && !isDigit(entry[1])) return 0;
  int number = 0;
  for (char c : entry) number = number * 10 + (c - '0');
  return number;
}

void enterStartPage(Program& p) {
  ConsoleScreen& s = p.screen();
  s.clearScreen();
  drawBanner(p);
  // The prompt's closing blank is the field's first cell, so the field's
  // initial "1" briefly stands beside the prompt's own until the first blink.
  s.writeAt(13, 6, "Starting Page #: " + p.settings.startPageText);
  for (;;) {
    std::string scratch = p.settings.startPageText;
    std::string entry;
    editField(p, scratch, 13, 22, 2, entry);
    const int number = startPageNumber(entry);
    if (number > 0) {
      p.settings.startPage = number;
      p.state.pageNumber = number - 1;
      return;
    }
    p.speaker().alarm();
  }
}

}  // namespace gw
