/*
 * Edits two title lines in turn, again and again until Y is pressed, and only then copies the
 * texts and their tabs into the job state, so a rejected entry never gets there.
 */
#include "dialogs/titleentry.hpp"

#include "core/program.hpp"
#include "devices/console.hpp"
#include "dialogs/screens.hpp"
#include "editor/fieldeditor.hpp"

namespace gw {

void enterTitle(Program& p) {
  ConsoleScreen& s = p.screen();
  s.clearScreen();
  drawBanner(p);
  s.writeAt(10, 1, "1st Title Line:");
  s.writeAt(15, 1, "2nd Title Line:");
  for (;;) {
    // editField empties the string it starts from, so it gets a copy; after N that copy holds the
    // last entry, ready for correction.
    std::string scratch = p.titleInput1;
    editField(p, scratch, 12, 1, 28, p.titleInput1);
    scratch = p.titleInput2;
    editField(p, scratch, 17, 1, 28, p.titleInput2);
    s.writeAt(20, 8, "INPUT CORRECT? (Y/N)");
    bool answered = false;
    bool confirmed = false;
    while (!answered) {
      p.lastKey = p.keyboard.waitKey();
      if (p.lastKey == "Y" || p.lastKey == "y") {
        answered = confirmed = true;
      } else if (p.lastKey == "N" || p.lastKey == "n") {
        answered = true;
      }
      // Any other key is ignored without a sound.
    }
    if (confirmed) break;
  }
  p.state.titleTab1 = titleTab(p.titleInput1);
  p.state.titleTab2 = titleTab(p.titleInput2);
  p.state.titleLine1 = p.titleInput1;
  p.state.titleLine2 = p.titleInput2;
}

}  // namespace gw
