#pragma once
// The job as a person at the menu sees it: the reading screen over the file
// prompt, each line echoed as it is read, the printing status while a page
// goes out, and the menu again when the job is over.
#include <string_view>

#include "core/jobview.hpp"

namespace gw {
struct Program;

class ScreenView : public JobView {
 public:
  void readingStarted(Program& p) override;
  void lineRead(Program& p, std::string_view line) override;
  bool echoesLines() const override { return true; }
  void printingPage(Program& p) override;
  void pagePrinted(Program& p) override;
  void backToMenu(Program& p) override;
};

// The reading status lines, drawn once per file over the file prompt.
void drawReadingScreen(Program& p);
// Shows a line on rows 16 and 17 from column 3.
void echoLine(Program& p, std::string_view line);

}  // namespace gw
