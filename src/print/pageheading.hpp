#pragma once
// The top of every page: the printing status, the page count, the column
// pitch, the printer stream opened and the heading sent.
#include "core/jobsettings.hpp"
#include "devices/printerstream.hpp"

namespace gw {
struct Program;

enum class HeadingKind { titleHeading, numberedContinuation, plainContinuation };

// The heading last sent, kept while one run of a file prints its pages
// (the parallel road, whose settings and titles stay as they are): a page
// whose heading reads the same, from the same column and width, is sent
// its bytes again rather than its items. A numbered heading, or one
// through the national sets, is always sent item by item.
struct HeadingReplay {
  bool held = false;
  HeadingKind kind = HeadingKind::titleHeading;
  PrinterStream::Recording recording;
};

// Empty when the whole heading was accepted.
SendResult beginPage(Program& p);
// The heading this page gets, from the settings and the page number.
HeadingKind chooseHeading(const Program& p);
// Width of a column plus its share of the spare line width, rounded down.
int columnPitch(const PageGeometry& g);
// A title tab column rounded to a whole column, halves to the even one.
int roundTitleTab(double tab);

}  // namespace gw
