#pragma once
// The screen model drawn on the terminal through curses. The 40 x 25 screen
// stands centred in a larger terminal, the area around it painted in the
// border colour as a monitor shows its overscan; a smaller terminal shows one
// message saying the size needed until it is made large enough.
//
// The display keeps the frame it drew last and sends only the cells that
// changed, a range per row.
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "devices/clock.hpp"
#include "devices/console.hpp"
#include "devices/display.hpp"
#include "terminal/bell.hpp"
#include "terminal/colours.hpp"

namespace gw {

class TerminalSession;

using Frame = std::array<std::array<Cell, ConsoleScreen::kColumns>, ConsoleScreen::kRows>;

// The columns (0-based, inclusive) of `row` that differ between two frames,
// or {-1, -1} when none does.
std::pair<int, int> changedRange(const Frame& before, const Frame& after, int row);

// Where the 40 x 25 screen stands on a terminal of the given size (0-based
// top row and left column), or fits == false when the terminal is smaller.
struct Placement {
  bool fits;
  int top;
  int left;
};
Placement placeScreen(int terminalRows, int terminalColumns);

// "Gridweaver needs a terminal of at least 40 x 25; this one is 30 x 20."
std::string sizeMessage(int terminalRows, int terminalColumns);

class TerminalDisplay final : public Display {
 public:
  static constexpr Duration kFrameInterval = std::chrono::microseconds(16667);

  // `bell` may be null (quiet).
  TerminalDisplay(TerminalSession& session, const ConsoleScreen& screen, Clock& clock,
                  TerminalBell* bell);

  void present(bool urgent) override;
  // The next present draws everything: after a resize or a resume.
  void invalidate() { full_ = true; }

 private:
  void drawAll();
  void drawRowRange(int row, int from, int to);
  void drawTooSmall(int rows, int columns);
  void setColours(int fg, int bg, bool blink);
  int pairFor(int fgNumber, int bgNumber);

  const ConsoleScreen& screen_;
  Clock& clock_;
  TerminalBell* bell_;
  ColourMode mode_;
  bool utf8_;

  Frame last_{};
  bool full_ = true;
  std::uint64_t drawnGeneration_ = 0;
  int drawnBorder_ = -1;
  Duration lastDraw_{-1};
  Placement placement_{false, 0, 0};
  std::map<std::pair<int, int>, int> pairs_;
  int nextPair_ = 1;
};

}  // namespace gw
