#pragma once
// The top of every page: the printing status, the page count, the column
// pitch, the printer stream opened and the heading sent.
#include "core/jobsettings.hpp"
#include "devices/printerstream.hpp"

namespace gw {
struct Program;

enum class HeadingKind { titleHeading, numberedContinuation, plainContinuation };

// Empty when the whole heading was accepted.
SendResult beginPage(Program& p);
// The heading this page gets, from the settings and the page number.
HeadingKind chooseHeading(const Program& p);
// Width of a column plus its share of the spare line width, rounded down.
int columnPitch(const PageGeometry& g);
// A title tab column rounded to a whole column, halves to the even one.
int roundTitleTab(double tab);

}  // namespace gw
