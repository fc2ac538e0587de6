#pragma once
// The printer commands of the printers of core/settingstables.hpp, in one
// table: which printers obey each command, what it is called, how many
// parameter bytes follow it and what it does to the paper. The bytes this
// program sends and the bytes the preview decodes are both read against this
// table, so the two cannot drift apart.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/settingstables.hpp"

namespace gw {

// How the parameters of a command are laid out.
enum class ParamLayout {
  fixed,         // exactly paramCount bytes
  zeroEnded,     // a list of at most paramCount bytes, ended early by a 0
  bitImage,      // n1 n2, then n1 + 256 n2 columns of one byte
  bitImageMode,  // m n1 n2, then n1 + 256 n2 columns of one byte
  bitImage9Pin,  // m n1 n2, then n1 + 256 n2 columns of two bytes
  formLength,    // n, and when n is 0 one more byte (the length in inches)
  download,      // 0 n m, then (m - n + 1) characters of 12 bytes
};

// What a command does to the paper; commands that change nothing the
// preview draws are `none`.
enum class Effect {
  none,
  backspace,
  horizontalTab,
  lineFeed,
  verticalTab,
  formFeed,
  carriageReturn,
  lineDoubleWidthOn,  // for the rest of the line
  lineDoubleWidthOff,
  condensedOn,
  condensedOff,
  elite,
  pica,
  pitchByParam,        // Gemini ESC "B" n: 1 pica, 2 elite, 3 condensed
  eliteOrPicaByParam,  // Panasonic ESC "P" n: 0 elite, 1 pica (see setsPitch)
  doubleWidth,         // parameter: on when its low bit is 1
  emphasisOn,
  emphasisOff,
  doubleStrikeOn,
  doubleStrikeOff,
  italicOn,
  italicOff,
  underline,  // parameter as for doubleWidth
  masterSelect,
  spacingEighth,            // 1/8 inch
  spacingSevenSeventyTwos,  // 7/72 inch
  spacingSixth,             // 1/6 inch
  spacingN216,              // n/216 inch
  spacingN72,               // n/72 inch
  feedN216,                 // feed n/216 inch once, now
  reverseFeedN216,          // feed n/216 inch back, now
  setTabs,                  // horizontal tab stops, in columns
  leftMargin,               // in columns of the pitch in force
  rightMargin,              // in columns of the pitch in force
  bitImage,
  reset,
  // The national character set: the parameter is the set's number as the
  // printer numbers it (core/settingstables.hpp maps it to Epson's sets).
  nationalSet,
};

struct PrinterCommand {
  // Which printers obey this row; a printer's own row for a byte comes first
  // in the table and so wins over the row that every printer shares.
  PrinterSet printers;
  bool escape;  // ESC and the byte, or the byte alone (a control code)
  unsigned char byte;
  int paramCount;  // for zeroEnded: the longest list
  ParamLayout layout;
  Effect effect;
  int dotsPerInch;  // bit images of a fixed density; 0 elsewhere
  std::string_view name;
  std::string_view meaning;
};

// Every command of every printer, in one place.
std::span<const PrinterCommand> printerCommands();

// The row a printer obeys for ESC `byte` (escape) or the control code `byte`.
const PrinterCommand* findCommand(PrinterModel printer, bool escape, unsigned char byte);

// Whether `param` is one of the pitches a pitch command that takes it as a
// parameter (pitchByParam, eliteOrPicaByParam) knows: 1 to 3 for the
// Gemini's ESC "B" n, 0 or 1 for the Panasonic's ESC "P" n.
bool setsPitch(const PrinterCommand& command, unsigned char param);

// One step of a byte stream.
struct DecodedItem {
  enum class Kind {
    character,       // a byte that prints: 32 to 126 and 128 to 255
    command,         // a known command, complete with its parameters
    ignoredControl,  // a control code the printer does nothing with
    unknownCommand,  // ESC and a byte no row names: both bytes are skipped
    truncated,       // the stream ends inside a command
  };
  Kind kind = Kind::character;
  const PrinterCommand* command = nullptr;
  std::size_t length = 1;   // bytes this step takes, command and all
  std::string_view params;  // the parameter bytes (for bit images: the header)
  std::string_view data;    // bit image columns
};

// Decodes the step that begins at `pos` (< stream.size()).
DecodedItem decodeAt(PrinterModel printer, std::string_view stream, std::size_t pos);

// Bytes per column and dots per inch of a bit image command, from its
// parameters.
int bitImageBytesPerColumn(const PrinterCommand& command);
int bitImageDotsPerInch(const PrinterCommand& command, std::string_view params);

// Bit-image graphics as this program sends them: bands of 8 pins, one dot
// every 1/72 inch down, each band a line of ESC * columns.
inline constexpr int kBandPins = 8;
// A band's height in 1/216 inch (8 dots at 1/72 inch), the line spacing
// set for the bands.
inline constexpr int kBandUnits = 24;
// The ESC * density that prints `dotsPerInch` across; empty when none does.
std::optional<int> bitImageDensityFor(int dotsPerInch);
// ESC * m n1 n2 and the columns, one byte each with the top pin its highest
// bit; at most 65535 columns.
std::string bitImageCommand(int density, std::string_view columns);
// ESC 3 n: the line spacing of one band, so that a line feed moves the
// paper a band down.
std::string bandLineSpacing();

}  // namespace gw
