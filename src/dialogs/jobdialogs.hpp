#pragma once
// Menu option 7: the dialogs, then the job engine until the job ends,
// whichever way, and the screens that report how it failed.
namespace gw {
struct Program;

void runPrintJob(Program& p);
// The file prompt; true when the file is open.
bool askFileName(Program& p);
// The one screen for every failure of a job, then the menu.
void showFileError(Program& p);
// A line that does not fit its column; `position` is its place in the chunk.
void showLineTooLong(Program& p, int position);

}  // namespace gw
