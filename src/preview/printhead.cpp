/*
 * Acts out a printer's commands and sends what lands on paper to a SheetSink. feed() has consume()
 * decode the stream item by item, print() places characters, obey() changes the state or moves the
 * head, and bytes of an unfinished command wait in pending_ for the next piece. Across, positions
 * are in inches; down, they are whole units of 1/216 inch from the top of the sheet. Glyphs and
 * dots reach the sink before the sheetEnd() of their sheet, and finish() must follow the last
 * feed().
 */
#include "preview/printhead.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "devices/cp437.hpp"

namespace gw {

namespace {

constexpr double kPica = 10.0;  // characters an inch
constexpr double kElite = 12.0;
constexpr double kCondensed = 17.16;
// Room for rounding when a position is compared with a margin: far below a
// dot, far above the error of adding up 136 condensed widths.
constexpr double kSlack = 1e-6;
constexpr std::size_t kMostUnknownNames = 8;

// Takes the byte 1 and the digit '1' (49) alike, both being odd, and likewise 0 and '0' (48). A
// missing parameter counts as even.
bool lowBit(std::string_view params) {
  return !params.empty() && (static_cast<unsigned char>(params[0]) & 1) != 0;
}
// The cast keeps bytes from 128 up positive, so 200 stays 200; a missing parameter reads as 0.
int param(std::string_view params, std::size_t i = 0) {
  return i < params.size() ? static_cast<unsigned char>(params[i]) : 0;
}

}  // namespace

// Decodes the UTF-8 table once, on the first call. The lead byte tells how many bytes follow and
// the shifted mask strips its length bits: for C3 A9, one byte follows, C3 & 1F gives 3, and 3 <<
// 6 | 29 gives E9, which is é.
char32_t cp437Character(unsigned char code) {
  static const auto table = [] {
    std::array<char32_t, 256> t{};
    for (std::size_t i = 0; i < t.size(); ++i) {
      const std::string_view u = kCp437Utf8[i];
      const auto lead = static_cast<unsigned char>(u[0]);
      const std::size_t more = lead < 0x80 ? 0 : lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : 3;
      char32_t c = more == 0 ? lead : lead & (0x3F >> more);
      for (std::size_t k = 1; k <= more; ++k)
        c = c << 6 | (static_cast<unsigned char>(u[k]) & 0x3F);
      t[i] = c;
    }
    return t;
  }();
  return table[code];
}

// Sizes are in inches. The names must match exactly, and an unknown one leaves `size` as it was.
bool paperNamed(std::string_view name, PaperSize& size) {
  if (name == "letter") {
    size = {8.5, 11.0};
    return true;
  }
  if (name == "a4") {
    size = {210.0 / 25.4, 297.0 / 25.4};
    return true;
  }
  return false;
}

PrintHead::PrintHead(PrinterModel printer, const PaperSize& paper, SheetSink& sink)
    : printer_(printer),
      paper_(paper),
      sheetUnits_(static_cast<int>(std::lround(paper.height * kVerticalUnitsPerInch))),
      sink_(sink) {
  // lineFeed() takes this height off in a loop, which would never end with a height of 0.
  if (sheetUnits_ < 1) sheetUnits_ = 1;
  reset();
}

// Restores the modes, margins and tabs but not the position, so a reset in mid-line goes on from
// where the head stands. The sheet and the tallies are left alone too.
void PrintHead::reset() {
  elite_ = condensed_ = doubleWidth_ = lineDoubleWidth_ = false;
  emphasis_ = doubleStrike_ = italic_ = underline_ = false;
  // A sixth of an inch: 36 of 216 units.
  lineSpacing_ = 36;
  // The printer's switches are taken to choose USA.
  nationalSet_ = kUsaSet;
  leftMargin_ = 0;
  rightMargin_ = kLineLength;
  tabs_.clear();
  for (int c = 8; c < 256; c += 8) tabs_.push_back(c);
}

double PrintHead::pitchWidth() const {
  // Elite wins over condensed, as on the printers.
  if (elite_) return 1.0 / kElite;
  if (condensed_) return 1.0 / kCondensed;
  return 1.0 / kPica;
}

double PrintHead::cellWidth() const {
  return pitchWidth() * (doubleWidth_ || lineDoubleWidth_ ? 2 : 1);
}

// Names a printer only when the command at `pos` sets the pitch and belongs to that printer alone;
// a command shared by several tells nothing. It needs all three bytes, ESC, command and parameter,
// which is why its callers wait for them.
std::optional<PrinterModel> pitchCommandPrinter(std::string_view stream, std::size_t pos) {
  if (pos + 2 >= stream.size() || stream[pos] != 27) return std::nullopt;
  const auto byte = static_cast<unsigned char>(stream[pos + 1]);
  const auto n = static_cast<unsigned char>(stream[pos + 2]);
  for (const PrinterModelRow& row : kPrinterModels) {
    const PrinterCommand* c = findCommand(row.value, true, byte);
    if (c && c->printers.size() == 1 && setsPitch(*c, n)) return row.value;
  }
  return std::nullopt;
}

std::string_view pitchCommandName(PrinterModel printer) {
  for (const PrinterCommand& c : printerCommands()) {
    // Comparing addresses makes sure that this very row is the one the printer obeys, not another
    // printer's row with the same byte.
    if ((c.effect == Effect::pitchByParam || c.effect == Effect::eliteOrPicaByParam) &&
        findCommand(printer, c.escape, c.byte) == &c)
      return c.name;
  }
  return {};
}

// Steps over whole items, so an ESC byte inside bit image data is not taken for a command. When
// nothing is found, `pos` is left at the first item not yet judged, and the caller passes it back
// with a longer head.
std::optional<PrinterModel> findPitchPrinter(std::string_view head, std::size_t& pos) {
  while (pos < head.size()) {
    if (head[pos] == 27 && head.size() - pos < 3) break;
    const DecodedItem item = decodeAt(kDefaultPrinterModel, head, pos);
    if (item.kind == DecodedItem::Kind::truncated) break;
    if (const auto printer = pitchCommandPrinter(head, pos)) return printer;
    pos += std::max<std::size_t>(item.length, 1);
  }
  return std::nullopt;
}

void PrintHead::feed(std::string_view piece) {
  // With nothing pending, the piece is decoded in place and only its unfinished tail is copied.
  if (pending_.empty()) {
    const std::size_t used = consume(piece, false);
    pending_.assign(piece.substr(used));
    return;
  }
  pending_.append(piece);
  const std::size_t used = consume(pending_, false);
  // Erased only after consume() has returned, since the decoded items may point into these bytes.
  pending_.erase(0, used);
}

void PrintHead::finish() {
  consume(pending_, true);
  pending_.clear();
  // Only a sheet with ink is ended here, so a job that closes with a form feed gets no blank sheet
  // after it.
  if (inked_) ejectSheet();
}

void PrintHead::run(std::string_view stream) {
  feed(stream);
  finish();
}

// Returns how many bytes were used up; the caller keeps the rest. With `last` set nothing is left
// to wait for, so an unfinished command is taken as it stands and marks the stream as truncated.
std::size_t PrintHead::consume(std::string_view stream, bool last) {
  // An ESC waits for the two bytes after it, which tell another printer's
  // pitch command.
  constexpr std::size_t kEscLookahead = 3;
  std::size_t pos = 0;
  while (pos < stream.size()) {
    const bool escape = stream[pos] == 27;
    if (escape && !last && stream.size() - pos < kEscLookahead) break;
    const DecodedItem item = decodeAt(printer_, stream, pos);
    if (item.kind == DecodedItem::Kind::truncated && !last) break;
    if (escape) {
      // Looked up beside the normal decoding, so a foreign pitch command is noted even if this
      // printer reads the same bytes in its own way.
      const auto other = pitchCommandPrinter(stream, pos);
      if (other && *other != printer_ &&
          std::find(otherPrinters_.begin(), otherPrinters_.end(), *other) == otherPrinters_.end())
        otherPrinters_.push_back(*other);
    }
    switch (item.kind) {
      case DecodedItem::Kind::character:
        print(static_cast<unsigned char>(stream[pos]));
        break;
      case DecodedItem::Kind::command:
        obey(item);
        break;
      case DecodedItem::Kind::ignoredControl:
        break;
      case DecodedItem::Kind::unknownCommand:
        noteUnknown(static_cast<unsigned char>(stream[pos + 1]));
        break;
      case DecodedItem::Kind::truncated:
        truncated_ = true;
        break;
    }
    // At least one byte is used, so the loop moves on even for an item of length 0.
    pos += std::max<std::size_t>(item.length, 1);
  }
  return std::min(pos, stream.size());
}

// Every unknown command is counted, but only the first 8 different names are kept. Printable bytes
// show as themselves, others by number: 'x' gives "ESC x", 200 gives "ESC <200>" and a space "ESC
// <32>".
void PrintHead::noteUnknown(unsigned char byte) {
  ++unknown_;
  std::string name = "ESC ";
  if (byte > 32 && byte < 127) {
    name += static_cast<char>(byte);
  } else {
    name += '<' + std::to_string(byte) + '>';
  }
  if (unknownNames_.size() < kMostUnknownNames &&
      std::find(unknownNames_.begin(), unknownNames_.end(), name) == unknownNames_.end())
    unknownNames_.push_back(name);
}

// The slack lets a character end on the margin itself: with margins at 0 and 1 inch, ten pica
// characters fill the line and the eleventh starts the next.
void PrintHead::print(unsigned char code) {
  const double w = cellWidth();
  // A character that would run past the right margin starts the next line,
  // as the printer does with a full line.
  if (x_ + w > rightMargin_ + kSlack) {
    lineFeed(lineSpacing_);
    // Wider than the whole line between the margins: it cannot print.
    if (x_ + w > rightMargin_ + kSlack) return;
  }
  // Blanks leave no ink, except under an underline.
  const bool blank = code == ' ' || code == 255;
  if (!blank || underline_) {
    sink_.glyph(
        {x_,
         y_,
         code,
         code < 128 ? nationalCharacterAt(nationalSet_, code) : cp437Character(code),
         {w, doubleWidth_ || lineDoubleWidth_, emphasis_, doubleStrike_, italic_, underline_}});
    inked_ = true;
  }
  x_ += w;
}

void PrintHead::carriageReturn() {
  x_ = leftMargin_;
  lineDoubleWidth_ = false;
}

// Always returns the carriage as well. What passes the foot is carried over: on a sheet of 2376
// units, a feed of 36 from 2370 ends the sheet and goes on at 30.
void PrintHead::lineFeed(int units) {
  carriageReturn();
  y_ += units;
  // Continuous paper: a line below the foot of a sheet is on the next one.
  while (y_ >= sheetUnits_) {
    ejectSheet();
    y_ -= sheetUnits_;
  }
}

// Leaves y_ to the caller: lineFeed() carries the remainder over, a form feed starts at the top.
void PrintHead::ejectSheet() {
  sink_.sheetEnd();
  ++sheets_;
  inked_ = false;
}

// Draws one column after another from the head's place and leaves the head behind the last one
// that fits.
void PrintHead::bitImage(const DecodedItem& item) {
  const PrinterCommand& c = *item.command;
  const int perColumn = bitImageBytesPerColumn(c);
  const double dotWidth = 1.0 / bitImageDotsPerInch(c, item.params);
  const std::size_t columns = item.data.size() / static_cast<std::size_t>(perColumn);
  for (std::size_t i = 0; i < columns; ++i) {
    // Dots beyond the right margin are dropped.
    if (x_ + dotWidth > rightMargin_ + kSlack) break;
    unsigned bits = static_cast<unsigned char>(item.data[i * perColumn]);
    int pins = 8;
    if (perColumn == 2) {
      // The first byte holds the upper eight pins and the top bit of the second the ninth, so 80
      // 80 becomes 101 in hexadecimal: the top and the bottom dot.
      bits = (bits << 1) | (static_cast<unsigned char>(item.data[i * 2 + 1]) >> 7);
      pins = 9;
    }
    // An empty column is not sent and leaves no ink, but still moves the head.
    if (bits != 0) {
      sink_.dots({x_, y_, dotWidth, bits, pins});
      inked_ = true;
    }
    x_ += dotWidth;
  }
}

// Expects an item of kind command, whose `command` is set. Mode changes touch nothing already
// printed, as each glyph was sent with the style of its moment.
void PrintHead::obey(const DecodedItem& item) {
  const std::string_view p = item.params;
  switch (item.command->effect) {
    case Effect::none:
      break;
    case Effect::nationalSet:
      // The printer's own number for the set; one it has no set for
      // changes nothing.
      if (const auto set = epsonSetForNumber(printer_, param(p))) nationalSet_ = *set;
      break;
    case Effect::backspace:
      x_ = std::max(leftMargin_, x_ - cellWidth());
      break;
    case Effect::horizontalTab: {
      const double w = cellWidth();
      for (int stop : tabs_) {
        // Stops are kept as columns and measured in the cell now in force: stop 8 lies 0.8 inch
        // from the margin in pica and 1.6 in double width.
        const double at = leftMargin_ + stop * w;
        // The slack makes a head already standing on a stop go on to the next one. If that lies
        // beyond the right margin, the head stays.
        if (at > x_ + kSlack) {
          if (at <= rightMargin_ + kSlack) x_ = at;
          break;
        }
      }
      break;
    }
    case Effect::lineFeed:
    case Effect::verticalTab:  // no vertical tab stops are kept: one line
      lineFeed(lineSpacing_);
      break;
    case Effect::formFeed:
      // Ends the sheet with or without ink, so a blank page in the middle of a job counts.
      ejectSheet();
      y_ = 0;
      carriageReturn();
      break;
    case Effect::carriageReturn:
      carriageReturn();
      break;
    case Effect::lineDoubleWidthOn:
      lineDoubleWidth_ = true;
      break;
    case Effect::lineDoubleWidthOff:
      lineDoubleWidth_ = false;
      break;
    case Effect::condensedOn:
      condensed_ = true;
      break;
    case Effect::condensedOff:
      condensed_ = false;
      break;
    case Effect::elite:
      elite_ = true;
      break;
    case Effect::pica:
      elite_ = false;
      break;
    case Effect::pitchByParam:
      // The low four bits make the byte 1 and the digit '1' (hexadecimal 31) the same choice;
      // other values change nothing.
      switch (param(p) & 0x0f) {
        case 1:
          elite_ = condensed_ = false;
          break;
        case 2:
          elite_ = true;
          condensed_ = false;
          break;
        case 3:
          elite_ = false;
          condensed_ = true;
          break;
        default:
          break;
      }
      break;
    case Effect::eliteOrPicaByParam:
      // Odd chooses pica and even elite, the reverse of the on and off commands below.
      elite_ = !lowBit(p);
      break;
    case Effect::doubleWidth:
      doubleWidth_ = lowBit(p);
      break;
    case Effect::emphasisOn:
      emphasis_ = true;
      break;
    case Effect::emphasisOff:
      emphasis_ = false;
      break;
    case Effect::doubleStrikeOn:
      doubleStrike_ = true;
      break;
    case Effect::doubleStrikeOff:
      doubleStrike_ = false;
      break;
    case Effect::italicOn:
      italic_ = true;
      break;
    case Effect::italicOff:
      italic_ = false;
      break;
    case Effect::underline:
      underline_ = lowBit(p);
      break;
    case Effect::masterSelect: {
      // Sets all seven modes at once, so a clear bit switches its mode off: 40 is 8 + 32, emphasis
      // and double width with the rest off. Double width for one line is not among them.
      const int n = param(p);
      elite_ = n & 1;
      condensed_ = n & 4;
      emphasis_ = n & 8;
      doubleStrike_ = n & 16;
      doubleWidth_ = n & 32;
      italic_ = n & 64;
      underline_ = n & 128;
      break;
    }
    case Effect::spacingEighth:
      lineSpacing_ = 27;
      break;
    case Effect::spacingSevenSeventyTwos:
      lineSpacing_ = 21;
      break;
    case Effect::spacingSixth:
      lineSpacing_ = 36;
      break;
    case Effect::spacingN216:
      lineSpacing_ = param(p);
      break;
    case Effect::spacingN72:
      lineSpacing_ = 3 * param(p);
      break;
    case Effect::feedN216: {
      // lineFeed() returns the carriage, which would lose both the column and the line's double
      // width.
      const double x = x_;
      const bool wide = lineDoubleWidth_;
      lineFeed(param(p));
      x_ = x;  // a fine feed keeps the print head where it is
      lineDoubleWidth_ = wide;
      break;
    }
    case Effect::reverseFeedN216:
      // Stops at the top of the sheet, because the sheets before it have already gone to the sink.
      y_ = std::max(0, y_ - param(p));
      break;
    case Effect::setTabs: {
      // The new list replaces the old one, so an empty list leaves no stops and a tab then does
      // nothing. From 10, 20, 15, 30 only 10 and 20 are kept.
      tabs_.clear();
      for (char c : p) {
        const int col = static_cast<unsigned char>(c);
        if (col == 0) break;
        // Stops must rise; the list ends at the first that does not.
        if (!tabs_.empty() && col <= tabs_.back()) break;
        tabs_.push_back(col);
      }
      break;
    }
    case Effect::leftMargin: {
      // Counted in single columns even in double width, and fixed in inches: 10 in pica is 1 inch
      // and stays so after a change of pitch. The head itself moves there only at the next
      // carriage return.
      const double m = param(p) * pitchWidth();
      if (m + pitchWidth() <= rightMargin_ + kSlack) leftMargin_ = m;
      break;
    }
    case Effect::rightMargin: {
      const double m = std::min(kLineLength, param(p) * pitchWidth());
      // A margin that leaves less than one column is refused and the old one stays, as on the
      // left.
      if (m >= leftMargin_ + pitchWidth() - kSlack) rightMargin_ = m;
      break;
    }
    case Effect::bitImage:
      bitImage(item);
      break;
    case Effect::reset:
      reset();
      break;
  }
}

}  // namespace gw
