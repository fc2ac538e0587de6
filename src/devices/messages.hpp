#pragma once
// The words every command writes on standard error: "gridweaver: NAME:
// reason", one style whichever command speaks. A name comes from the person
// (a file, a destination) or from a server (a queue), and may hold any byte;
// none of them reaches the terminal raw, so a name cannot move the cursor,
// set the window title or clear the screen.
#include <functional>
#include <string>
#include <string_view>

namespace gw {

// A name as messages show it: as it is when every byte of it prints as
// itself (printable ASCII, or UTF-8 other than its control characters);
// otherwise quoted the way a shell reads it back, $'no\033]0;PWNED\a', so a
// person can still copy it. The empty name shows as ''.
std::string shownName(std::string_view name);

// Free text that may echo what the person typed (a library's parse error):
// every byte that would not print as itself is written as its octal escape
// (\033); line ends kept when `keepLineEnds`.
std::string safeText(std::string_view text, bool keepLineEnds = false);

// How much a message weighs: a failure (the job or the command did not do
// what was asked), a warning (it did, and something is worth knowing), or
// news.
enum class MessageLevel { error, warning, info };

// "gridweaver: TEXT" and a line end on standard error, in one write. The
// text is passed through safeText with its line ends kept, so whatever a
// caller forgot to quote is still harmless. complain says a failure, warn a
// warning; on standard error the two look alike.
void complain(std::string_view text);
void warn(std::string_view text);
void say(MessageLevel level, std::string_view text);

// Where messages go instead of standard error, until reset with an empty
// function: a CUPS filter writes each with its level for the scheduler, the
// interactive program keeps them while the screen is the terminal's. The
// text comes as given (not yet passed through safeText).
using MessageSink = std::function<void(MessageLevel, std::string_view)>;
void setMessageSink(MessageSink sink);
// The line complain would write, without the "gridweaver: " in front.
std::string messageText(std::string_view text);
// Writes `line` on standard error in one write (as complain does).
void writeStandardError(std::string_view line);

}  // namespace gw
