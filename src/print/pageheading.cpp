/*
 * Starts a page: counts it, sets the column pitch, opens the printer stream and sends the heading.
 * beginPage raises the page number first, since chooseHeading compares it with the start page and
 * a numbered continuation prints it less one. sendHeading then sends the titles or a continuation
 * line item by item, unless a HeadingReplay already holds the same heading's bytes.
 */
#include "print/pageheading.hpp"

#include <cmath>
#include <string_view>

#include "core/program.hpp"
#include "print/printitems.hpp"

namespace gw {

namespace {

using namespace std::string_view_literals;

constexpr std::string_view kEsc = "\x1b"sv;
constexpr std::string_view kLineFeed = "\n"sv;
constexpr std::string_view kFourLineFeeds = "\n\n\n\n"sv;

SendResult sendTitleHeading(Program& p) {
  const JobSettings& js = p.settings;
  const JobState& st = p.state;
  const PrinterModelRow& printer = js.printer();
  Items out(p.printer);
  out.text(js.resetCodes());
  for (int i = 0; i < 4; ++i) out.text(kLineFeed);
  for (std::string_view item : printer.titleWidthOn) out.text(item);
  out.tab(1).tab(roundTitleTab(st.titleTab1)).nationalText(st.titleLine1);
  out.tab(1).tab(roundTitleTab(st.titleTab2)).nationalText(st.titleLine2);
  for (std::string_view item : printer.titleWidthOff) out.text(item);
  out.text(kLineFeed);
  out.width(js.geometry.lineWidth);
  out.text(js.qualityCodes()).text(js.pitchCodes()).lineEnd();
  return out.result();
}

SendResult sendContinuation(Program& p, HeadingKind kind) {
  const JobSettings& js = p.settings;
  const JobState& st = p.state;
  Items out(p.printer);
  out.text(js.resetCodes());
  // Both branches send the same four line feeds; they differ in whether these go as four items or
  // as one.
  if (kind == HeadingKind::numberedContinuation && js.printer().continuationFeedsApart) {
    for (int i = 0; i < 4; ++i) out.text(kLineFeed);
  } else {
    out.text(kFourLineFeeds);
  }
  out.text(kEsc).text("W1");
  out.tab(5).nationalText(st.titleLine1);
  out.text(kEsc).text("W0");
  out.width(js.geometry.lineWidth);
  out.text(js.qualityCodes()).text(js.pitchCodes()).lineEnd();
  out.tab(5);
  if (kind == HeadingKind::numberedContinuation) {
    // The page number is already this page's own, so page 3 reads "continued from page 2".
    out.text("( continued from page ").number(st.pageNumber - 1L).text(" )");
  } else {
    out.text("( continued )");
  }
  out.text(kLineFeed).lineEnd();
  return out.result();
}

SendResult sendHeading(Program& p, HeadingKind kind) {
  if (kind == HeadingKind::titleHeading) return sendTitleHeading(p);
  return sendContinuation(p, kind);
}

}  // namespace

int columnPitch(const PageGeometry& g) {
  // One column has no gaps to share the spare width among.
  if (g.columnCount < 2) return g.columnWidth;
  // Every format's columns fit its line (core/settingstables.hpp checks it):
  // the spare width is never negative, and its share is rounded down.
  const int spare = g.lineWidth - (g.columnWidth * g.columnCount + g.leftMargin * 2);
  // For a line of 80, margins of 2 and three columns of 24, the spare is 80 - 76 = 4 and the pitch
  // 24 + 4 / 2 = 26.
  return g.columnWidth + spare / (g.columnCount - 1);
}

// The first test is negated so that a NaN, which fails every comparison, also gives -1000. Both
// limits keep the cast to int in range.
int roundTitleTab(double tab) {
  // Far outside the printer's tab range either way; tabTo treats such
  // columns like column 1.
  if (!(tab > -1000.0)) return -1000;
  if (tab > 1000.0) return 1000;
  const double below = std::floor(tab);
  const double fraction = tab - below;
  int whole = static_cast<int>(below);
  // 4.5 stays 4 and 5.5 becomes 6. The remainder is compared with 0, not 1, because it is -1 for
  // negative odd numbers: -2.5 has the floor -3 and becomes -2.
  if (fraction > 0.5 || (fraction == 0.5 && whole % 2 != 0)) ++whole;
  return whole;
}

// With printTitle set and a start page of 1, page 1 gets the titles and page 2 a continuation;
// without printTitle every page gets the title heading.
HeadingKind chooseHeading(const Program& p) {
  const JobSettings& js = p.settings;
  if (js.printTitle && js.startPage < p.state.pageNumber)
    return js.paginate ? HeadingKind::numberedContinuation : HeadingKind::plainContinuation;
  return HeadingKind::titleHeading;
}

SendResult beginPage(Program& p) {
  p.view->printingPage(p);

  // The count stays raised even when the printer then fails to open.
  ++p.state.pageNumber;
  p.columnPitch = columnPitch(p.settings.geometry);

  if (SendResult r = p.printer.openPrinter()) return r;
  const HeadingKind kind = chooseHeading(p);
  HeadingReplay* again = p.headingReplay;
  if (!again || kind == HeadingKind::numberedContinuation || p.printer.usesNationalSets())
    return sendHeading(p, kind);
  // The kind must match, or a recorded title heading would be repeated on continuation pages. When
  // replay returns false, the items are sent and recorded afresh.
  if (again->held && again->kind == kind && p.printer.replay(again->recording)) return {};
  const PrinterStream::Mark before = p.printer.mark();
  const SendResult r = sendHeading(p, kind);
  // A heading that failed partway is never held, so a later page cannot repeat a piece of one.
  again->held = !r && p.printer.recordSince(before, again->recording);
  again->kind = kind;
  return r;
}

}  // namespace gw
