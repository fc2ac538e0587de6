#pragma once
// What a person sees of a running job. The job engine (reading, pages, the
// printer) tells its view what happened and never draws itself: at the menu
// the screen view draws the reading and printing screens and the menu
// again; the command line's view shows at most a progress line.
#include <string_view>

#include "core/outcomes.hpp"

namespace gw {
struct Program;

class JobView {
 public:
  virtual ~JobView() = default;
  // A file of the job is open and its reading begins.
  virtual void readingStarted(Program&) {}
  // A line went into the line buffer as it will be printed. `line` is good
  // for the call only: the reader writes the buffer's lines again. Called
  // only when echoesLines() says so (asked once a page): a view that shows
  // the lines overrides both.
  virtual void lineRead(Program&, std::string_view /*line*/) {}
  virtual bool echoesLines() const { return false; }
  // A page is about to go to the printer.
  virtual void printingPage(Program&) {}
  // A page has gone to the printer whole.
  virtual void pagePrinted(Program&) {}
  // The job is over, at its end or by a key: back to the menu.
  virtual void backToMenu(Program&) {}
  // The menu's job (option 7) has ended this way, told before a screen
  // reports a failure, while what the job read and where it failed can
  // still be asked. `end` is readFailed also when the file never opened,
  // and then readingStarted was not called.
  virtual void jobEnded(Program&, JobEnd) {}
};

// A view that shows nothing.
JobView& silentJobView();

}  // namespace gw
