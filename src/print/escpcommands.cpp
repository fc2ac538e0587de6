/*
 * Keeps one table of printer commands and uses it both to read a print stream and to write parts
 * of one. decodeAt takes the item at a position, looks its byte up with findCommand and lets the
 * row's parameter layout decide how many bytes belong to it. bitImageCommand and bandLineSpacing
 * go the other way, taking their command byte from the same rows, so what is sent decodes as what
 * was meant. The remaining functions answer questions about a row, such as its image density or
 * whether a parameter changes the pitch. The table is constant, and the one state built at run
 * time is findCommand's index.
 */
#include "print/escpcommands.hpp"

#include <algorithm>
#include <array>

namespace gw {

namespace {

using L = ParamLayout;
using E = Effect;

// The printers a row is for. A printer added to the printer rows obeys the
// rows every printer shares, and those only.
constexpr PrinterSet kAll = kEveryPrinter;
// The set decides more than the effect of a byte: ESC P takes one parameter on the Panasonic and
// none by the shared row, so a wrong set would also shift where the next item begins.
constexpr PrinterSet kGemini{PrinterModel::gemini10x};
constexpr PrinterSet kPanasonic{PrinterModel::panasonicKxp10};
constexpr PrinterSet kGeminiAndPanasonic{PrinterModel::gemini10x, PrinterModel::panasonicKxp10};

// Values for a row's escape field: the byte follows an ESC, or stands by itself. The same byte may
// have a row of each sort, as 14 does for SO and ESC SO.
constexpr bool kEsc = true;
constexpr bool kCtl = false;

// A printer's own rows come before the rows every printer shares: findCommand takes
// the first row that matches.
constexpr std::array kCommands = std::to_array<PrinterCommand>({
    // The Gemini's own pitch command and the Panasonic's pica/elite switch.
    {kGemini, kEsc, 'B', 1, L::fixed, E::pitchByParam, 0, "ESC B n",
     "character pitch: 1 pica, 2 elite, 3 condensed"},
    {kPanasonic, kEsc, 'P', 1, L::fixed, E::eliteOrPicaByParam, 0, "ESC P n", "0 elite, 1 pica"},
    // The Gemini's national character sets, in its own numbering: 0 USA,
    // 1 England, 2 Germany, 3 Denmark, 4 France, 5 Sweden, 6 Italy, 7 Spain.
    {kGemini, kEsc, '7', 1, L::fixed, E::nationalSet, 0, "ESC 7 n",
     "national character set (0 USA to 7 Spain)"},
    // The byte 2 this program sends after SI to those two printers.
    {kGeminiAndPanasonic, kCtl, 2, 0, L::fixed, E::none, 0, "STX",
     "nothing (sent after SI for condensed print)"},

    // Control codes.
    {kAll, kCtl, 7, 0, L::fixed, E::none, 0, "BEL", "bell"},
    {kAll, kCtl, 8, 0, L::fixed, E::backspace, 0, "BS", "back one character"},
    {kAll, kCtl, 9, 0, L::fixed, E::horizontalTab, 0, "HT", "to the next tab stop"},
    {kAll, kCtl, 10, 0, L::fixed, E::lineFeed, 0, "LF", "one line down, to the left margin"},
    {kAll, kCtl, 11, 0, L::fixed, E::verticalTab, 0, "VT",
     "vertical tab; one line down when no vertical tabs are set"},
    {kAll, kCtl, 12, 0, L::fixed, E::formFeed, 0, "FF", "to the top of the next sheet"},
    {kAll, kCtl, 13, 0, L::fixed, E::carriageReturn, 0, "CR", "to the left margin"},
    {kAll, kCtl, 14, 0, L::fixed, E::lineDoubleWidthOn, 0, "SO", "double width for this line"},
    {kAll, kCtl, 15, 0, L::fixed, E::condensedOn, 0, "SI", "condensed print"},
    {kAll, kCtl, 17, 0, L::fixed, E::none, 0, "DC1", "printer selected"},
    {kAll, kCtl, 18, 0, L::fixed, E::condensedOff, 0, "DC2", "condensed print off"},
    {kAll, kCtl, 19, 0, L::fixed, E::none, 0, "DC3", "printer deselected"},
    {kAll, kCtl, 20, 0, L::fixed, E::lineDoubleWidthOff, 0, "DC4", "one-line double width off"},
    {kAll, kCtl, 24, 0, L::fixed, E::none, 0, "CAN", "cancel the line buffer"},
    {kAll, kCtl, 127, 0, L::fixed, E::none, 0, "DEL", "delete the last character"},

    // ESC commands.
    {kAll, kEsc, 14, 0, L::fixed, E::lineDoubleWidthOn, 0, "ESC SO", "double width for this line"},
    {kAll, kEsc, 15, 0, L::fixed, E::condensedOn, 0, "ESC SI", "condensed print"},
    {kAll, kEsc, '!', 1, L::fixed, E::masterSelect, 0, "ESC ! n",
     "print mode: 1 elite, 4 condensed, 8 emphasis, 16 double strike, 32 double width, "
     "64 italic, 128 underline"},
    {kAll, kEsc, '#', 0, L::fixed, E::none, 0, "ESC #", "eighth bit as sent"},
    {kAll, kEsc, '=', 0, L::fixed, E::none, 0, "ESC =", "eighth bit 0"},
    {kAll, kEsc, '>', 0, L::fixed, E::none, 0, "ESC >", "eighth bit 1"},
    {kAll, kEsc, '&', 0, L::download, E::none, 0, "ESC & 0 n m data", "define characters"},
    {kAll, kEsc, '*', 0, L::bitImageMode, E::bitImage, 0, "ESC * m n1 n2 data",
     "bit image in density m"},
    {kAll, kEsc, '-', 1, L::fixed, E::underline, 0, "ESC - n", "underline on (1) or off (0)"},
    {kAll, kEsc, '/', 1, L::fixed, E::none, 0, "ESC / n", "vertical tab channel"},
    {kAll, kEsc, '0', 0, L::fixed, E::spacingEighth, 0, "ESC 0", "line spacing 1/8 inch"},
    {kAll, kEsc, '1', 0, L::fixed, E::spacingSevenSeventyTwos, 0, "ESC 1",
     "line spacing 7/72 inch"},
    {kAll, kEsc, '2', 0, L::fixed, E::spacingSixth, 0, "ESC 2", "line spacing 1/6 inch"},
    {kAll, kEsc, '3', 1, L::fixed, E::spacingN216, 0, "ESC 3 n", "line spacing n/216 inch"},
    {kAll, kEsc, '4', 0, L::fixed, E::italicOn, 0, "ESC 4", "italic"},
    {kAll, kEsc, '5', 0, L::fixed, E::italicOff, 0, "ESC 5", "italic off"},
    {kAll, kEsc, '6', 0, L::fixed, E::none, 0, "ESC 6", "printable codes 128-159"},
    {kAll, kEsc, '7', 0, L::fixed, E::none, 0, "ESC 7", "control codes 128-159"},
    {kAll, kEsc, '8', 0, L::fixed, E::none, 0, "ESC 8", "paper-out detector off"},
    {kAll, kEsc, '9', 0, L::fixed, E::none, 0, "ESC 9", "paper-out detector on"},
    {kAll, kEsc, ':', 3, L::fixed, E::none, 0, "ESC : 0 n 0", "copy the character set"},
    {kAll, kEsc, '<', 0, L::fixed, E::none, 0, "ESC <", "one line unidirectional"},
    {kAll, kEsc, '?', 2, L::fixed, E::none, 0, "ESC ? n m", "reassign a bit image density"},
    {kAll, kEsc, '@', 0, L::fixed, E::reset, 0, "ESC @", "initialise the printer"},
    {kAll, kEsc, 'A', 1, L::fixed, E::spacingN72, 0, "ESC A n", "line spacing n/72 inch"},
    {kAll, kEsc, 'B', 16, L::zeroEnded, E::none, 0, "ESC B n... 0", "vertical tab stops"},
    {kAll, kEsc, 'C', 1, L::formLength, E::none, 0, "ESC C n / ESC C 0 n", "form length"},
    {kAll, kEsc, 'D', 32, L::zeroEnded, E::setTabs, 0, "ESC D n... 0", "horizontal tab stops"},
    {kAll, kEsc, 'E', 0, L::fixed, E::emphasisOn, 0, "ESC E", "emphasis"},
    {kAll, kEsc, 'F', 0, L::fixed, E::emphasisOff, 0, "ESC F", "emphasis off"},
    {kAll, kEsc, 'G', 0, L::fixed, E::doubleStrikeOn, 0, "ESC G", "double strike"},
    {kAll, kEsc, 'H', 0, L::fixed, E::doubleStrikeOff, 0, "ESC H", "double strike off"},
    {kAll, kEsc, 'I', 1, L::fixed, E::none, 0, "ESC I n", "print control codes"},
    {kAll, kEsc, 'J', 1, L::fixed, E::feedN216, 0, "ESC J n", "feed n/216 inch now"},
    {kAll, kEsc, 'K', 0, L::bitImage, E::bitImage, 60, "ESC K n1 n2 data",
     "bit image, 60 dots an inch"},
    {kAll, kEsc, 'L', 0, L::bitImage, E::bitImage, 120, "ESC L n1 n2 data",
     "bit image, 120 dots an inch"},
    {kAll, kEsc, 'M', 0, L::fixed, E::elite, 0, "ESC M", "elite pitch, 12 an inch"},
    {kAll, kEsc, 'N', 1, L::fixed, E::none, 0, "ESC N n", "skip over the perforation"},
    {kAll, kEsc, 'O', 0, L::fixed, E::none, 0, "ESC O", "skip over the perforation off"},
    {kAll, kEsc, 'P', 0, L::fixed, E::pica, 0, "ESC P", "pica pitch, 10 an inch"},
    {kAll, kEsc, 'Q', 1, L::fixed, E::rightMargin, 0, "ESC Q n", "right margin"},
    {kAll, kEsc, 'R', 1, L::fixed, E::nationalSet, 0, "ESC R n",
     "national character set (0 USA to 8 Japan)"},
    {kAll, kEsc, 'S', 1, L::fixed, E::none, 0, "ESC S n", "superscript or subscript"},
    {kAll, kEsc, 'T', 0, L::fixed, E::none, 0, "ESC T", "superscript and subscript off"},
    {kAll, kEsc, 'U', 1, L::fixed, E::none, 0, "ESC U n", "unidirectional printing"},
    {kAll, kEsc, 'W', 1, L::fixed, E::doubleWidth, 0, "ESC W n", "double width on (1) or off (0)"},
    {kAll, kEsc, 'Y', 0, L::bitImage, E::bitImage, 120, "ESC Y n1 n2 data",
     "bit image, 120 dots an inch, fast"},
    {kAll, kEsc, 'Z', 0, L::bitImage, E::bitImage, 240, "ESC Z n1 n2 data",
     "bit image, 240 dots an inch"},
    {kAll, kEsc, '^', 0, L::bitImage9Pin, E::bitImage, 0, "ESC ^ m n1 n2 data",
     "nine-pin bit image"},
    {kAll, kEsc, 'b', 17, L::zeroEnded, E::none, 0, "ESC b c n... 0",
     "vertical tab stops of a channel"},
    {kAll, kEsc, 'e', 2, L::fixed, E::none, 0, "ESC e n m", "tab unit"},
    {kAll, kEsc, 'f', 2, L::fixed, E::none, 0, "ESC f n m", "skip blanks or lines"},
    {kAll, kEsc, 'i', 1, L::fixed, E::none, 0, "ESC i n", "immediate print"},
    {kAll, kEsc, 'j', 1, L::fixed, E::reverseFeedN216, 0, "ESC j n", "feed n/216 inch back"},
    {kAll, kEsc, 'k', 1, L::fixed, E::none, 0, "ESC k n", "letter-quality typeface"},
    {kAll, kEsc, 'l', 1, L::fixed, E::leftMargin, 0, "ESC l n", "left margin"},
    {kAll, kEsc, 'p', 1, L::fixed, E::none, 0, "ESC p n", "proportional spacing"},
    {kAll, kEsc, 's', 1, L::fixed, E::none, 0, "ESC s n", "half speed"},
    {kAll, kEsc, 't', 1, L::fixed, E::none, 0, "ESC t n", "character table"},
    {kAll, kEsc, 'x', 1, L::fixed, E::none, 0, "ESC x n", "letter quality"},
});

// Goes through unsigned char because plain char may be signed: a count byte of 200 would otherwise
// become -56 and then a huge size_t.
std::size_t byteAt(std::string_view s, std::size_t i) { return static_cast<unsigned char>(s[i]); }

// Dots an inch across of the ESC * densities 0 to 7.
constexpr std::array<int, 8> kDensity{60, 120, 120, 240, 80, 72, 90, 144};

// The row the sender writes a command from: the bytes are the table's.
const PrinterCommand& rowNamed(Effect effect, ParamLayout layout) {
  // Rows limited to some printers are passed over, so the bytes written suit whichever printer is
  // chosen. The layout is needed beside the effect: several rows have the effect bitImage, and
  // bitImageMode singles out ESC *.
  for (const auto& c : kCommands) {
    if (c.escape && c.printers == kAll && c.effect == effect && c.layout == layout) return c;
  }
  return kCommands.front();  // not reached: the rows below are in the table
}

}  // namespace

// The span views the constant table itself, so it stays valid for the whole run. Rows come in
// table order, and a shared row is listed even where a printer's own row hides it.
std::span<const PrinterCommand> printerCommands() { return kCommands; }

namespace {

// A linear search in table order, which is what lets a printer's own row win over the shared one
// for the same byte. Null when the printer has no such command.
const PrinterCommand* firstMatch(PrinterModel printer, bool escape, unsigned char byte) {
  for (const auto& c : kCommands) {
    if (c.escape == escape && c.byte == byte && c.printers.has(printer)) return &c;
  }
  return nullptr;
}

}  // namespace

// Null means the printer does not know the byte. For ESC P the Panasonic gets its row with one
// parameter, while a printer without a row of its own gets the shared pica row.
const PrinterCommand* findCommand(PrinterModel printer, bool escape, unsigned char byte) {
  // The decoder asks once a byte: every answer is worked out once, from the
  // table, for each printer, control code and ESC command.
  static const auto index = [] {
    // Each printer has 512 places: 0 to 255 for a byte by itself, 256 to 511 for a byte after ESC.
    // ESC * is byte 42, so its answer lies at 256 + 42 = 298. The pointers stay good because the
    // table they point into is static.
    std::array<std::array<const PrinterCommand*, 512>, kPrinterModels.size()> answers{};
    // The printer's enum value is the index, here and in the lookup below, so the values must run
    // from 0 to one less than the number of printer rows.
    for (const PrinterModelRow& row : kPrinterModels) {
      for (std::size_t i = 0; i < 512; ++i)
        answers[static_cast<std::size_t>(row.value)][i] =
            firstMatch(row.value, i >= 256, static_cast<unsigned char>(i & 255));
    }
    return answers;
  }();
  // No check of the byte is needed: an unsigned char ends at 255, which gives 511 at most.
  return index[static_cast<std::size_t>(printer)][(escape ? 256 : 0) + byte];
}

// Tells whether the parameter is one the command gives a pitch for. The parameter is the byte's
// value, not a digit: 1 is accepted for ESC B, the character '1', which is 49, is not. Commands
// with a fixed pitch, such as ESC M, answer false, as do those whose pitch is part of a wider
// mode, such as ESC !.
bool setsPitch(const PrinterCommand& command, unsigned char param) {
  switch (command.effect) {
    case Effect::pitchByParam:
      return param >= 1 && param <= 3;
    case Effect::eliteOrPicaByParam:
      return param <= 1;
    default:
      return false;
  }
}

// Nine pins do not fit one byte, so that layout takes two a column. decodeAt multiplies the column
// count by this to find where the data ends.
int bitImageBytesPerColumn(const PrinterCommand& command) {
  return command.layout == ParamLayout::bitImage9Pin ? 2 : 1;
}

// The density comes from the row where the command fixes it, as 60 for ESC K, and otherwise from
// the mode byte m, the first parameter.
int bitImageDotsPerInch(const PrinterCommand& command, std::string_view params) {
  if (command.dotsPerInch > 0) return command.dotsPerInch;
  // Missing parameters count as mode 0, which is 60 dots an inch in both layouts that carry a
  // mode.
  const int m = params.empty() ? 0 : static_cast<unsigned char>(params[0]);
  if (command.layout == ParamLayout::bitImage9Pin) return m == 1 ? 120 : 60;
  // A mode past the table falls back to 60 rather than reading beyond kDensity: 6 gives 90, 9
  // gives 60.
  return m >= 0 && m < 8 ? kDensity[static_cast<std::size_t>(m)] : 60;
}

// The reverse of kDensity, for exact matches: 80 gives 4, while 100 gives no value and the caller
// must choose another density.
std::optional<int> bitImageDensityFor(int dotsPerInch) {
  // Density 1 and 2 both print 120; 1 is the one every printer has.
  for (std::size_t m = 0; m < kDensity.size(); ++m) {
    if (kDensity[m] == dotsPerInch) return static_cast<int>(m);
  }
  return std::nullopt;
}

// Writes ESC * m n1 n2 and the data, one byte a column. The density is written as given; 0 to 7
// are the modes kDensity covers.
std::string bitImageCommand(int density, std::string_view columns) {
  const PrinterCommand& row = rowNamed(Effect::bitImage, ParamLayout::bitImageMode);
  // The count travels in two bytes, so 65535 columns are the most one command can announce;
  // columns past that are dropped. Count and data both use n, since a mismatch would make the
  // printer take text for dots or dots for text.
  const std::size_t n = std::min<std::size_t>(columns.size(), 65535);
  std::string bytes;
  bytes.reserve(5 + n);
  bytes += '\x1b';
  bytes += static_cast<char>(row.byte);
  bytes += static_cast<char>(density);
  // Low byte first, as decodeAt reads it: 300 columns give 44 and then 1, and 44 + 256 * 1 is 300
  // again.
  bytes += static_cast<char>(n & 255);
  bytes += static_cast<char>(n >> 8);
  bytes.append(columns.substr(0, n));
  return bytes;
}

std::string bandLineSpacing() {
  const PrinterCommand& row = rowNamed(Effect::spacingN216, ParamLayout::fixed);
  // The braces make a string of exactly these three characters: ESC, the row's byte and the
  // spacing in 1/216 inch.
  return std::string{'\x1b', static_cast<char>(row.byte), static_cast<char>(kBandUnits)};
}

// Decodes the one item that starts at pos, which must lie inside s. Nothing is remembered between
// calls, so pos has to be the start of an item: from the middle of a command, its parameters would
// be read as text or controls.
DecodedItem decodeAt(PrinterModel printer, std::string_view s, std::size_t pos) {
  DecodedItem item;
  const unsigned char b = static_cast<unsigned char>(s[pos]);
  if (b != 27) {
    // 127 is left out of the characters because DEL has a row among the control codes; bytes from
    // 128 on are characters. The item goes back with its default fields.
    if ((b >= 32 && b < 127) || b >= 128) return item;  // a character
    item.command = findCommand(printer, false, b);
    item.kind = item.command ? DecodedItem::Kind::command : DecodedItem::Kind::ignoredControl;
    return item;
  }

  const std::size_t rest = s.size() - pos;  // bytes from the ESC on
  // A lone ESC at the end: there is no byte to look up, so this must come before s[pos + 1] is
  // read.
  if (rest < 2) {
    item.kind = DecodedItem::Kind::truncated;
    item.length = rest;
    return item;
  }
  const PrinterCommand* c = findCommand(printer, true, static_cast<unsigned char>(s[pos + 1]));
  if (!c) {
    item.kind = DecodedItem::Kind::unknownCommand;
    // The ESC and the byte after it are taken together, so that byte is not printed as a
    // character. Whether parameters follow cannot be known, so what comes next is decoded afresh.
    item.length = 2;
    return item;
  }
  // Set before the lengths are checked, so a truncated item still names the command that was cut
  // short.
  item.command = c;
  const std::size_t start = pos + 2;  // first parameter byte
  // Cannot wrap below zero: at least two bytes are left here, so start is at most s.size().
  const std::size_t avail = s.size() - start;
  // Ends decoding when the bytes run out: the item takes everything from the ESC to the end of s,
  // and its parameters are whatever did arrive, perhaps nothing.
  auto truncated = [&] {
    item.kind = DecodedItem::Kind::truncated;
    item.length = rest;
    item.params = s.substr(start);
    return item;
  };

  std::size_t header = 0;  // parameter bytes before any data
  std::size_t data = 0;
  switch (c->layout) {
    case ParamLayout::fixed:
      header = static_cast<std::size_t>(c->paramCount);
      break;
    case ParamLayout::zeroEnded: {
      // The list ends at its 0, or after its longest length.
      std::size_t n = 0;
      const auto most = static_cast<std::size_t>(c->paramCount);
      while (n < most) {
        // Running out of bytes before the 0 or the longest length means the list is cut short, not
        // finished.
        if (n >= avail) return truncated();
        // The 0 is counted too: ESC D 8 16 0 gives n = 3, so the terminator is not left behind as
        // a control code.
        if (s[start + n++] == 0) break;
      }
      header = n;
      break;
    }
    case ParamLayout::formLength:
      if (avail < 1) return truncated();
      // A leading 0 announces the second form, ESC C 0 n, with one more byte. If that byte has not
      // arrived, the length check after the switch finds it.
      header = s[start] == 0 ? 2 : 1;
      break;
    case ParamLayout::bitImage:
      header = 2;
      // The count bytes must be there before they are read; the data itself is checked after the
      // switch.
      if (avail < header) return truncated();
      data = byteAt(s, start) + 256 * byteAt(s, start + 1);
      break;
    case ParamLayout::bitImageMode:
    case ParamLayout::bitImage9Pin:
      header = 3;
      if (avail < header) return truncated();
      // The count is in columns, not bytes: ESC ^ 0 10 0 announces 10 columns of two bytes, so 20
      // bytes follow. The mode byte comes first, which puts the count one byte later than in the
      // bitImage layout.
      data = (byteAt(s, start + 1) + 256 * byteAt(s, start + 2)) *
             static_cast<std::size_t>(bitImageBytesPerColumn(*c));
      break;
    case ParamLayout::download: {
      header = 3;
      if (avail < header) return truncated();
      const std::size_t first = byteAt(s, start + 1);
      const std::size_t last = byteAt(s, start + 2);
      // Both ends of the range are included, at 12 bytes a character: 65 to 67 is 3 characters and
      // 36 bytes. A range that runs backwards has no data; without the test the unsigned
      // subtraction would wrap to a huge length.
      data = last >= first ? (last - first + 1) * 12 : 0;
      break;
    }
  }
  // The first check for the fixed layout, and the one for all image and character data. Past it,
  // both substr calls lie within s.
  if (avail < header + data) return truncated();
  item.kind = DecodedItem::Kind::command;
  item.params = s.substr(start, header);
  item.data = s.substr(start + header, data);
  // The 2 is the ESC and the command byte, so pos + length is where the next item starts: ESC K 44
  // 1 with its 300 data bytes is 2 + 2 + 300 = 304 long.
  item.length = 2 + header + data;
  return item;
}

}  // namespace gw
