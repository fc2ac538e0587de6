#pragma once
namespace gw {
struct Program;

// The notice screen: drawn once at start-up; waits for a key and drops it.
void showNoticeScreen(Program& p);
// Clears the screen and draws the banner; leaves colours 14 on 1, border 1.
void drawBanner(Program& p);
// The option menu below the banner; leaves colours 15 on 1, border 1.
void drawOptionMenu(Program& p);
// drawBanner and drawOptionMenu after a clear: every way back to the menu.
void redrawMenu(Program& p);

}  // namespace gw
