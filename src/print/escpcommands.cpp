#include "print/escpcommands.hpp"

#include <algorithm>
#include <array>

namespace gw {

namespace {

using F = PrinterCommand::Families;
using L = ParamLayout;
using E = Effect;

constexpr bool kEsc = true;
constexpr bool kCtl = false;

// Family rows come before the rows all families share: findCommand takes
// the first row that matches.
constexpr std::array kCommands = std::to_array<PrinterCommand>({
    // The Gemini's own pitch command and the Panasonic's pica/elite switch.
    {F::gemini, kEsc, 'B', 1, L::fixed, E::pitchByParam, 0, "ESC B n",
     "character pitch: 1 pica, 2 elite, 3 condensed"},
    {F::panasonic, kEsc, 'P', 1, L::fixed, E::eliteOrPicaByParam, 0, "ESC P n", "0 elite, 1 pica"},
    // The Gemini's national character sets, in its own numbering: 0 USA,
    // 1 England, 2 Germany, 3 Denmark, 4 France, 5 Sweden, 6 Italy, 7 Spain.
    {F::gemini, kEsc, '7', 1, L::fixed, E::nationalSet, 0, "ESC 7 n",
     "national character set (0 USA to 7 Spain)"},
    // The byte 2 this program sends after SI to those two printers.
    {F::geminiAndPanasonic, kCtl, 2, 0, L::fixed, E::none, 0, "STX",
     "nothing (sent after SI for condensed print)"},

    // Control codes.
    {F::all, kCtl, 7, 0, L::fixed, E::none, 0, "BEL", "bell"},
    {F::all, kCtl, 8, 0, L::fixed, E::backspace, 0, "BS", "back one character"},
    {F::all, kCtl, 9, 0, L::fixed, E::horizontalTab, 0, "HT", "to the next tab stop"},
    {F::all, kCtl, 10, 0, L::fixed, E::lineFeed, 0, "LF", "one line down, to the left margin"},
    {F::all, kCtl, 11, 0, L::fixed, E::verticalTab, 0, "VT",
     "vertical tab; one line down when no vertical tabs are set"},
    {F::all, kCtl, 12, 0, L::fixed, E::formFeed, 0, "FF", "to the top of the next sheet"},
    {F::all, kCtl, 13, 0, L::fixed, E::carriageReturn, 0, "CR", "to the left margin"},
    {F::all, kCtl, 14, 0, L::fixed, E::lineDoubleWidthOn, 0, "SO", "double width for this line"},
    {F::all, kCtl, 15, 0, L::fixed, E::condensedOn, 0, "SI", "condensed print"},
    {F::all, kCtl, 17, 0, L::fixed, E::none, 0, "DC1", "printer selected"},
    {F::all, kCtl, 18, 0, L::fixed, E::condensedOff, 0, "DC2", "condensed print off"},
    {F::all, kCtl, 19, 0, L::fixed, E::none, 0, "DC3", "printer deselected"},
    {F::all, kCtl, 20, 0, L::fixed, E::lineDoubleWidthOff, 0, "DC4", "one-line double width off"},
    {F::all, kCtl, 24, 0, L::fixed, E::none, 0, "CAN", "cancel the line buffer"},
    {F::all, kCtl, 127, 0, L::fixed, E::none, 0, "DEL", "delete the last character"},

    // ESC commands.
    {F::all, kEsc, 14, 0, L::fixed, E::lineDoubleWidthOn, 0, "ESC SO",
     "double width for this line"},
    {F::all, kEsc, 15, 0, L::fixed, E::condensedOn, 0, "ESC SI", "condensed print"},
    {F::all, kEsc, '!', 1, L::fixed, E::masterSelect, 0, "ESC ! n",
     "print mode: 1 elite, 4 condensed, 8 emphasis, 16 double strike, 32 double width, "
     "64 italic, 128 underline"},
    {F::all, kEsc, '#', 0, L::fixed, E::none, 0, "ESC #", "eighth bit as sent"},
    {F::all, kEsc, '=', 0, L::fixed, E::none, 0, "ESC =", "eighth bit 0"},
    {F::all, kEsc, '>', 0, L::fixed, E::none, 0, "ESC >", "eighth bit 1"},
    {F::all, kEsc, '&', 0, L::download, E::none, 0, "ESC & 0 n m data", "define characters"},
    {F::all, kEsc, '*', 0, L::bitImageMode, E::bitImage, 0, "ESC * m n1 n2 data",
     "bit image in density m"},
    {F::all, kEsc, '-', 1, L::fixed, E::underline, 0, "ESC - n", "underline on (1) or off (0)"},
    {F::all, kEsc, '/', 1, L::fixed, E::none, 0, "ESC / n", "vertical tab channel"},
    {F::all, kEsc, '0', 0, L::fixed, E::spacingEighth, 0, "ESC 0", "line spacing 1/8 inch"},
    {F::all, kEsc, '1', 0, L::fixed, E::spacingSevenSeventyTwos, 0, "ESC 1",
     "line spacing 7/72 inch"},
    {F::all, kEsc, '2', 0, L::fixed, E::spacingSixth, 0, "ESC 2", "line spacing 1/6 inch"},
    {F::all, kEsc, '3', 1, L::fixed, E::spacingN216, 0, "ESC 3 n", "line spacing n/216 inch"},
    {F::all, kEsc, '4', 0, L::fixed, E::italicOn, 0, "ESC 4", "italic"},
    {F::all, kEsc, '5', 0, L::fixed, E::italicOff, 0, "ESC 5", "italic off"},
    {F::all, kEsc, '6', 0, L::fixed, E::none, 0, "ESC 6", "printable codes 128-159"},
    {F::all, kEsc, '7', 0, L::fixed, E::none, 0, "ESC 7", "control codes 128-159"},
    {F::all, kEsc, '8', 0, L::fixed, E::none, 0, "ESC 8", "paper-out detector off"},
    {F::all, kEsc, '9', 0, L::fixed, E::none, 0, "ESC 9", "paper-out detector on"},
    {F::all, kEsc, ':', 3, L::fixed, E::none, 0, "ESC : 0 n 0", "copy the character set"},
    {F::all, kEsc, '<', 0, L::fixed, E::none, 0, "ESC <", "one line unidirectional"},
    {F::all, kEsc, '?', 2, L::fixed, E::none, 0, "ESC ? n m", "reassign a bit image density"},
    {F::all, kEsc, '@', 0, L::fixed, E::reset, 0, "ESC @", "initialise the printer"},
    {F::all, kEsc, 'A', 1, L::fixed, E::spacingN72, 0, "ESC A n", "line spacing n/72 inch"},
    {F::all, kEsc, 'B', 16, L::zeroEnded, E::none, 0, "ESC B n... 0", "vertical tab stops"},
    {F::all, kEsc, 'C', 1, L::formLength, E::none, 0, "ESC C n / ESC C 0 n", "form length"},
    {F::all, kEsc, 'D', 32, L::zeroEnded, E::setTabs, 0, "ESC D n... 0", "horizontal tab stops"},
    {F::all, kEsc, 'E', 0, L::fixed, E::emphasisOn, 0, "ESC E", "emphasis"},
    {F::all, kEsc, 'F', 0, L::fixed, E::emphasisOff, 0, "ESC F", "emphasis off"},
    {F::all, kEsc, 'G', 0, L::fixed, E::doubleStrikeOn, 0, "ESC G", "double strike"},
    {F::all, kEsc, 'H', 0, L::fixed, E::doubleStrikeOff, 0, "ESC H", "double strike off"},
    {F::all, kEsc, 'I', 1, L::fixed, E::none, 0, "ESC I n", "print control codes"},
    {F::all, kEsc, 'J', 1, L::fixed, E::feedN216, 0, "ESC J n", "feed n/216 inch now"},
    {F::all, kEsc, 'K', 0, L::bitImage, E::bitImage, 60, "ESC K n1 n2 data",
     "bit image, 60 dots an inch"},
    {F::all, kEsc, 'L', 0, L::bitImage, E::bitImage, 120, "ESC L n1 n2 data",
     "bit image, 120 dots an inch"},
    {F::all, kEsc, 'M', 0, L::fixed, E::elite, 0, "ESC M", "elite pitch, 12 an inch"},
    {F::all, kEsc, 'N', 1, L::fixed, E::none, 0, "ESC N n", "skip over the perforation"},
    {F::all, kEsc, 'O', 0, L::fixed, E::none, 0, "ESC O", "skip over the perforation off"},
    {F::all, kEsc, 'P', 0, L::fixed, E::pica, 0, "ESC P", "pica pitch, 10 an inch"},
    {F::all, kEsc, 'Q', 1, L::fixed, E::rightMargin, 0, "ESC Q n", "right margin"},
    {F::all, kEsc, 'R', 1, L::fixed, E::nationalSet, 0, "ESC R n",
     "national character set (0 USA to 8 Japan)"},
    {F::all, kEsc, 'S', 1, L::fixed, E::none, 0, "ESC S n", "superscript or subscript"},
    {F::all, kEsc, 'T', 0, L::fixed, E::none, 0, "ESC T", "superscript and subscript off"},
    {F::all, kEsc, 'U', 1, L::fixed, E::none, 0, "ESC U n", "unidirectional printing"},
    {F::all, kEsc, 'W', 1, L::fixed, E::doubleWidth, 0, "ESC W n",
     "double width on (1) or off (0)"},
    {F::all, kEsc, 'Y', 0, L::bitImage, E::bitImage, 120, "ESC Y n1 n2 data",
     "bit image, 120 dots an inch, fast"},
    {F::all, kEsc, 'Z', 0, L::bitImage, E::bitImage, 240, "ESC Z n1 n2 data",
     "bit image, 240 dots an inch"},
    {F::all, kEsc, '^', 0, L::bitImage9Pin, E::bitImage, 0, "ESC ^ m n1 n2 data",
     "nine-pin bit image"},
    {F::all, kEsc, 'b', 17, L::zeroEnded, E::none, 0, "ESC b c n... 0",
     "vertical tab stops of a channel"},
    {F::all, kEsc, 'e', 2, L::fixed, E::none, 0, "ESC e n m", "tab unit"},
    {F::all, kEsc, 'f', 2, L::fixed, E::none, 0, "ESC f n m", "skip blanks or lines"},
    {F::all, kEsc, 'i', 1, L::fixed, E::none, 0, "ESC i n", "immediate print"},
    {F::all, kEsc, 'j', 1, L::fixed, E::reverseFeedN216, 0, "ESC j n", "feed n/216 inch back"},
    {F::all, kEsc, 'k', 1, L::fixed, E::none, 0, "ESC k n", "letter-quality typeface"},
    {F::all, kEsc, 'l', 1, L::fixed, E::leftMargin, 0, "ESC l n", "left margin"},
    {F::all, kEsc, 'p', 1, L::fixed, E::none, 0, "ESC p n", "proportional spacing"},
    {F::all, kEsc, 's', 1, L::fixed, E::none, 0, "ESC s n", "half speed"},
    {F::all, kEsc, 't', 1, L::fixed, E::none, 0, "ESC t n", "character table"},
    {F::all, kEsc, 'x', 1, L::fixed, E::none, 0, "ESC x n", "letter quality"},
});

bool obeys(PrinterCommand::Families families, PrinterFamily family) {
  switch (families) {
    case F::all:
      return true;
    case F::epson:
      return family == PrinterFamily::epson;
    case F::gemini:
      return family == PrinterFamily::gemini;
    case F::panasonic:
      return family == PrinterFamily::panasonic;
    case F::geminiAndPanasonic:
      return family != PrinterFamily::epson;
  }
  return false;
}

std::size_t byteAt(std::string_view s, std::size_t i) { return static_cast<unsigned char>(s[i]); }

// Dots an inch across of the ESC * densities 0 to 7.
constexpr std::array<int, 8> kDensity{60, 120, 120, 240, 80, 72, 90, 144};

// The row the sender writes a command from: the bytes are the table's.
const PrinterCommand& rowNamed(Effect effect, ParamLayout layout) {
  for (const auto& c : kCommands) {
    if (c.escape && c.families == F::all && c.effect == effect && c.layout == layout) return c;
  }
  return kCommands.front();  // not reached: the rows below are in the table
}

}  // namespace

std::optional<PrinterFamily> printerFamilyNamed(std::string_view name) {
  if (name == "epson") return PrinterFamily::epson;
  if (name == "gemini") return PrinterFamily::gemini;
  if (name == "panasonic") return PrinterFamily::panasonic;
  return std::nullopt;
}

std::string_view printerFamilyName(PrinterFamily family) {
  switch (family) {
    case PrinterFamily::epson:
      return "epson";
    case PrinterFamily::gemini:
      return "gemini";
    case PrinterFamily::panasonic:
      return "panasonic";
  }
  return "epson";
}

std::span<const PrinterCommand> printerCommands() { return kCommands; }

namespace {

const PrinterCommand* firstMatch(PrinterFamily family, bool escape, unsigned char byte) {
  for (const auto& c : kCommands) {
    if (c.escape == escape && c.byte == byte && obeys(c.families, family)) return &c;
  }
  return nullptr;
}

}  // namespace

const PrinterCommand* findCommand(PrinterFamily family, bool escape, unsigned char byte) {
  // The decoder asks once a byte: every answer is worked out once, from the
  // table, for each family, control code and ESC command.
  static const auto index = [] {
    std::array<std::array<const PrinterCommand*, 512>, 3> answers{};
    for (std::size_t f = 0; f < answers.size(); ++f) {
      for (std::size_t i = 0; i < 512; ++i)
        answers[f][i] = firstMatch(static_cast<PrinterFamily>(f), i >= 256,
                                   static_cast<unsigned char>(i & 255));
    }
    return answers;
  }();
  return index[static_cast<std::size_t>(family)][(escape ? 256 : 0) + byte];
}

int bitImageBytesPerColumn(const PrinterCommand& command) {
  return command.layout == ParamLayout::bitImage9Pin ? 2 : 1;
}

int bitImageDotsPerInch(const PrinterCommand& command, std::string_view params) {
  if (command.dotsPerInch > 0) return command.dotsPerInch;
  const int m = params.empty() ? 0 : static_cast<unsigned char>(params[0]);
  if (command.layout == ParamLayout::bitImage9Pin) return m == 1 ? 120 : 60;
  return m >= 0 && m < 8 ? kDensity[static_cast<std::size_t>(m)] : 60;
}

std::optional<int> bitImageDensityFor(int dotsPerInch) {
  // Density 1 and 2 both print 120; 1 is the one every printer has.
  for (std::size_t m = 0; m < kDensity.size(); ++m) {
    if (kDensity[m] == dotsPerInch) return static_cast<int>(m);
  }
  return std::nullopt;
}

std::string bitImageCommand(int density, std::string_view columns) {
  const PrinterCommand& row = rowNamed(Effect::bitImage, ParamLayout::bitImageMode);
  const std::size_t n = std::min<std::size_t>(columns.size(), 65535);
  std::string bytes;
  bytes.reserve(5 + n);
  bytes += '\x1b';
  bytes += static_cast<char>(row.byte);
  bytes += static_cast<char>(density);
  bytes += static_cast<char>(n & 255);
  bytes += static_cast<char>(n >> 8);
  bytes.append(columns.substr(0, n));
  return bytes;
}

std::string bandLineSpacing() {
  const PrinterCommand& row = rowNamed(Effect::spacingN216, ParamLayout::fixed);
  return std::string{'\x1b', static_cast<char>(row.byte), static_cast<char>(kBandUnits)};
}

DecodedItem decodeAt(PrinterFamily family, std::string_view s, std::size_t pos) {
  DecodedItem item;
  const unsigned char b = static_cast<unsigned char>(s[pos]);
  if (b != 27) {
    if ((b >= 32 && b < 127) || b >= 128) return item;  // a character
    item.command = findCommand(family, false, b);
    item.kind = item.command ? DecodedItem::Kind::command : DecodedItem::Kind::ignoredControl;
    return item;
  }

  const std::size_t rest = s.size() - pos;  // bytes from the ESC on
  if (rest < 2) {
    item.kind = DecodedItem::Kind::truncated;
    item.length = rest;
    return item;
  }
  const PrinterCommand* c = findCommand(family, true, static_cast<unsigned char>(s[pos + 1]));
  if (!c) {
    item.kind = DecodedItem::Kind::unknownCommand;
    item.length = 2;
    return item;
  }
  item.command = c;
  const std::size_t start = pos + 2;  // first parameter byte
  const std::size_t avail = s.size() - start;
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
        if (n >= avail) return truncated();
        if (s[start + n++] == 0) break;
      }
      header = n;
      break;
    }
    case ParamLayout::formLength:
      if (avail < 1) return truncated();
      header = s[start] == 0 ? 2 : 1;
      break;
    case ParamLayout::bitImage:
      header = 2;
      if (avail < header) return truncated();
      data = byteAt(s, start) + 256 * byteAt(s, start + 1);
      break;
    case ParamLayout::bitImageMode:
    case ParamLayout::bitImage9Pin:
      header = 3;
      if (avail < header) return truncated();
      data = (byteAt(s, start + 1) + 256 * byteAt(s, start + 2)) *
             static_cast<std::size_t>(bitImageBytesPerColumn(*c));
      break;
    case ParamLayout::download: {
      header = 3;
      if (avail < header) return truncated();
      const std::size_t first = byteAt(s, start + 1);
      const std::size_t last = byteAt(s, start + 2);
      data = last >= first ? (last - first + 1) * 12 : 0;
      break;
    }
  }
  if (avail < header + data) return truncated();
  item.kind = DecodedItem::Kind::command;
  item.params = s.substr(start, header);
  item.data = s.substr(start + header, data);
  item.length = 2 + header + data;
  return item;
}

}  // namespace gw
