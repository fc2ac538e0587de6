#pragma once
#include <string>

namespace gw {
struct Program;

// Start-up: screen set-up, the start-up texts, the notice screen.
void startUp(Program& p);
// The menu: banner, option menu, first handler pass, then one key at a time
// until option 8. Returns the exit status (0).
int mainLoop(Program& p);
// "0".."9" give their value; every other key 0.
int menuChoice(const std::string& key);
// What every key at the menu is followed by: the per-job state put back.
void resetAfterKey(Program& p);

}  // namespace gw
