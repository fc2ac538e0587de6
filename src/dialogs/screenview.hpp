#pragma once
// The job as a person at the menu sees it: the reading screen over the file
// prompt, each line echoed as it is read, the printing status while a page
// goes out, and the menu again when the job is over.
#include <array>
#include <cstddef>
#include <string_view>

#include "core/jobview.hpp"
#include "devices/console.hpp"

namespace gw {
struct Program;

class ScreenView : public JobView, private PendingDrawing {
 public:
  ScreenView() = default;
  ScreenView(const ScreenView&) = delete;
  ScreenView& operator=(const ScreenView&) = delete;
  ~ScreenView() override;

  void readingStarted(Program& p) override;
  void lineRead(Program& p, std::string_view line) override;
  bool echoesLines() const override { return true; }
  void printingPage(Program& p) override;
  void pagePrinted(Program& p) override;
  void backToMenu(Program& p) override;

 private:
  void draw(ConsoleScreen& screen) override;

  // The screen an echo is held back on, or null; the line it shows, one of
  // two: the next line is copied into the other while it is tested.
  ConsoleScreen* screen_ = nullptr;
  static constexpr std::size_t kHeldLength = 60;  // the echo's two rows
  std::array<std::array<char, kHeldLength>, 2> lines_{};
  std::size_t held_ = 0;
  std::size_t heldLength_ = 0;
};

// The reading status lines, drawn once per file over the file prompt.
void drawReadingScreen(Program& p);
// Shows a line on rows 16 and 17 from column 3.
void echoLine(Program& p, std::string_view line);

}  // namespace gw
