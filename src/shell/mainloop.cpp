/*
 * Sets up the screen and runs the menu, where each key becomes a number that picks an option
 * handler, the print job or the way out. After every key but "8" the per-job state is cleared,
 * while the chosen options stay, apart from the start page.
 */
#include "shell/mainloop.hpp"

#include "core/program.hpp"
#include "devices/console.hpp"
#include "dialogs/jobdialogs.hpp"
#include "dialogs/screens.hpp"
#include "shell/options.hpp"

namespace gw {

void startUp(Program& p) {
  p.settings = JobSettings{};
  p.state = JobState{};
  p.screen().clearScreen();
  p.screen().setScreenWidth(40);
  p.screen().setTextMode(0, 0, 0, 0);
  p.screen().setColours(15, 1, 1);
  showNoticeScreen(p);
}

int menuChoice(const std::string& key) {
  if (key.size() == 1 && key[0] >= '0' && key[0] <= '9') return key[0] - '0';
  return 0;
}

void resetAfterKey(Program& p) {
  p.state.pageNumber = 0;
  p.state.titleLine1.clear();
  p.state.titleLine2.clear();
  p.state.endOfInput = false;
  // Lines are numbered from 1, so lineCount itself is included.
  for (int n = 1; n <= p.lines.lineCount; ++n) p.lines.line(n).clear();
  p.settings.startPage = 1;
}

int mainLoop(Program& p) {
  p.screen().clearScreen();
  drawBanner(p);
  drawOptionMenu(p);
  runFirstHandlerPass(p);
  for (;;) {
    p.lastKey = p.keyboard.waitKey();
    const int choice = menuChoice(p.lastKey);
    // 0 and 9 match no branch and lead straight to the reset.
    if (choice >= 1 && choice <= 6) {
      runOptionHandler(p, choice);
    } else if (choice == 7) {
      runPrintJob(p);
    } else if (choice == 8) {
      p.screen().clearScreen();
      p.input.closeInput();
      p.screen().restoreScreen();
      return 0;
    }
    resetAfterKey(p);
  }
}

}  // namespace gw
