#include "dialogs/jobdialogs.hpp"

#include "core/program.hpp"
#include "devices/console.hpp"
#include "dialogs/screens.hpp"
#include "dialogs/startpage.hpp"
#include "dialogs/titleentry.hpp"
#include "editor/fieldeditor.hpp"
#include "print/printjob.hpp"

namespace gw {

bool askFileName(Program& p) {
  ConsoleScreen& s = p.screen();
  s.clearScreen();
  drawBanner(p);
  s.writeAt(10, 1, "Drive\\Path\\Filename? ");
  s.writeAt(12, 1, ">");
  // Whatever comes back, also an empty name, is the name from now on: the
  // next prompt offers it for correction.
  std::string scratch = p.fileName;
  editField(p, scratch, 12, 2, 28, p.fileName);
  p.lines.lineCount = 0;
  if (!p.input.openInput(p.fileName) || printsIntoItsInput(p)) {
    p.view->jobEnded(p, JobEnd::readFailed);
    showFileError(p);
    return false;
  }
  return true;
}

void showFileError(Program& p) {
  ConsoleScreen& s = p.screen();
  s.setColours(14, 1, 1);
  s.writeAt(17, 7, " * DRIVE/FILE NAME ERROR *      ");
  p.speaker().alarm();
  s.writeAt(23, 8, "*PRESS ANY KEY TO ESCAPE*       ");
  p.input.closeInput();
  // The key only dismisses the screen; it selects nothing on the menu.
  p.lastKey = p.keyboard.waitKey();
  redrawMenu(p);
}

void showLineTooLong(Program& p, int position) {
  ConsoleScreen& s = p.screen();
  s.setColours(14, 1, 1);
  s.writeAt(17, 3, "   ** LINE #");
  // Columns 15 and 16 keep what the reading screen showed there.
  s.moveCursor(17, 17);
  s.writeNumber(position);
  s.endLine();
  p.speaker().alarm();
  s.writeAt(17, 24, "TOO LONG **      ");
  p.lastKey = p.keyboard.waitKey();
  p.lines.lineCount = 0;
  p.input.closeInput();
  redrawMenu(p);
}

void runPrintJob(Program& p) {
  if (p.settings.printTitle) enterTitle(p);
  if (p.settings.paginate) enterStartPage(p);
  if (!askFileName(p)) return;
  const JobEnd end = printOpenFile(p);
  p.view->jobEnded(p, end);
  switch (end) {
    case JobEnd::completed:
    case JobEnd::aborted:
      // The reader or the printer has drawn the menu already.
      break;
    case JobEnd::lineTooLong:
      showLineTooLong(p, p.lines.lineCount);
      break;
    case JobEnd::readFailed:
    case JobEnd::printerFailed:
      // Also a printer whose failure shows only once the job is handed over
      // after the last page (a command's exit status): the person is told on
      // top of the menu rather than left believing the pages were printed.
      showFileError(p);
      break;
  }
  // Nothing of the job stays open, whichever way it ended.
  p.input.closeInput();
}

}  // namespace gw
