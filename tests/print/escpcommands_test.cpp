// The printer command table against what the program sends and against the
// variable-length commands of other programs' streams.
#include "print/escpcommands.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/jobsettings.hpp"
#include "core/settingstables.hpp"
#include "support/rig.hpp"

namespace {

using gw::DecodedItem;
using gw::PrinterModel;
using gwtest::showBytes;
using Kind = DecodedItem::Kind;

// Walks `bytes` and names every step; a step that is not a known command is
// named by its kind so that the comparison shows it.
std::vector<std::string> commandNames(PrinterModel family, const std::string& bytes) {
  // One name is added for each step, so an empty result means that `bytes` was empty. The tests
  // write {} where they expect a string without any codes.
  std::vector<std::string> names;
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    // The walk relies on a length of at least 1: a step of length 0 would leave pos where it is
    // and the loop would never end.
    const DecodedItem item = gw::decodeAt(family, bytes, pos);
    switch (item.kind) {
      case Kind::command: {
        // item.command is read for this kind only. The suffix for a wrong count matches no
        // expected name, so the comparison in the calling test fails and shows it.
        std::string name(item.command->name);
        // A fixed command's parameters must be exactly the table's count.
        if (item.command->layout == gw::ParamLayout::fixed &&
            item.params.size() != static_cast<std::size_t>(item.command->paramCount))
          name += " (wrong parameter count)";
        names.push_back(name);
        break;
      }
      case Kind::character:
        names.push_back("character " + showBytes(bytes.substr(pos, 1)));
        break;
      case Kind::ignoredControl:
        names.push_back("ignored control " + showBytes(bytes.substr(pos, 1)));
        break;
      case Kind::unknownCommand:
        // An unknown command takes up ESC and the byte after it; the length cases below hold ESC z
        // to 2.
        names.push_back("unknown " + showBytes(bytes.substr(pos, 2)));
        break;
      case Kind::truncated:
        names.push_back("truncated " + showBytes(bytes.substr(pos)));
        break;
    }
    // Stepping over the whole item keeps parameters and data from being read as characters: ESC W
    // 1 is one step of three bytes, and the digit gets no name of its own.
    pos += item.length;
  }
  return names;
}

// The key's first character picks the printer by familyLetter, its second the column format by
// formatDigit. pitchCommands holds the expected names in the order they are sent.
struct KeyCase {
  const char* key;
  std::vector<std::string> pitchCommands;
};

// Every pitch string of the program, read by the family of its printer key.
TEST(PrinterCommandTable, KnowsEveryPitchCommandTheProgramSends) {
  // Three family letters times four format digits. The same digit can need other commands per
  // family: for digit 4 the E key has ESC M and ESC 2, the G key ESC B with a parameter, the P key
  // ESC P with a parameter and ESC 2.
  const std::vector<KeyCase> cases = {
      {"E2", {}},
      {"G2", {}},
      {"P2", {}},
      {"E3", {"SI", "ESC 2"}},
      {"G3", {"SI", "STX"}},
      {"P3", {"SI", "STX"}},
      {"E4", {"ESC M", "ESC 2"}},
      {"G4", {"ESC B n"}},
      {"P4", {"ESC P n", "ESC 2"}},
      {"E5", {"SI", "ESC 2"}},
      {"G5", {"SI", "STX"}},
      {"P5", {"SI", "STX"}},
  };
  for (const auto& c : cases) {
    gw::JobSettings s;
    // Neither lookup reports a miss: a letter or digit found in no row leaves the setting at its
    // default.
    for (const gw::PrinterModelRow& printer : gw::kPrinterModels)
      if (printer.familyLetter == c.key[0]) s.printerModel = printer.value;
    for (const gw::ColumnFormatRow& format : gw::kColumnFormats)
      if (format.formatDigit == c.key[1]) s.columnFormat = format.value;
    // Building the key back from the settings catches such a miss; otherwise the case would judge
    // the codes of a default printer or format.
    ASSERT_EQ(s.printerKey(), c.key);
    const std::string pitch(s.pitchCodes());
    EXPECT_EQ(commandNames(s.printerModel, pitch), c.pitchCommands)
        << c.key << ": " << showBytes(pitch);
  }
}

TEST(PrinterCommandTable, KnowsTheQualityHeadingAndPageEndCommands) {
  const gw::PrintQualityRow& draft = gw::rowOf(gw::PrintQuality::draft);
  const gw::PrintQualityRow& bold = gw::rowOf(gw::PrintQuality::bold);

  struct Case {
    const char* what;
    std::string bytes;
    std::vector<std::string> names;
  };
  // Strings holding a zero byte need their explicit length, because construction from a plain
  // literal stops at the first zero: without the 4, the wide off case would be ESC W alone and
  // decode as truncated. A raw byte and a digit both count as the parameter n.
  const std::vector<Case> cases = {
      {"draft reset", std::string(draft.resetCodes), {"ESC @"}},
      {"draft quality", std::string(draft.qualityCodes), {}},
      {"bold reset", std::string(bold.resetCodes), {"ESC @", "ESC G", "ESC E"}},
      {"bold quality", std::string(bold.qualityCodes), {"ESC G", "ESC E"}},
      {"title wide on, other family", std::string("\x1bW\x01", 3), {"ESC W n"}},
      {"title wide off, other family", std::string("\x1bW\x00\n", 4), {"ESC W n", "LF"}},
      {"wide on, digits", "\x1bW1", {"ESC W n"}},
      {"wide off, digits, LF", "\x1bW0\n", {"ESC W n", "LF"}},
      {"top of page", "\n\n\n\n", {"LF", "LF", "LF", "LF"}},
      {"line end", "\r\n", {"CR", "LF"}},
      {"page end", "\x0c\x1b@", {"FF", "ESC @"}},
  };
  // Each case must read the same on all three printers, so a command that only one family knows
  // has no place in this table.
  for (PrinterModel family :
       {PrinterModel::epsonRx80, PrinterModel::gemini10x, PrinterModel::panasonicKxp10}) {
    for (const auto& c : cases) {
      EXPECT_EQ(commandNames(family, c.bytes), c.names)
          << c.what << " for " << gw::rowOf(family).word << ": " << showBytes(c.bytes);
    }
  }
}

TEST(PrinterCommandTable, EachFamilyHasOneRowPerCommand) {
  // Every row is the one some printer it names obeys: the same command twice
  // for a printer, or a row for no printer, would leave a row dead.
  for (const auto& c : gw::printerCommands()) {
    // One printer for which the row wins is enough: a shared row may lose to a family's own row
    // for some of its printers, but not for all of them.
    bool obeyed = false;
    // The row is compared by address, so c must be a reference into the table that findCommand
    // searches; a copy would match nothing.
    for (const gw::PrinterModelRow& row : gw::kPrinterModels)
      obeyed = obeyed ||
               (c.printers.has(row.value) && gw::findCommand(row.value, c.escape, c.byte) == &c);
    EXPECT_TRUE(obeyed) << c.name << " is obeyed by no printer";
    // A list that ends at a zero byte still needs a limit, for input in which that zero never
    // comes.
    if (c.layout == gw::ParamLayout::zeroEnded) {
      EXPECT_GT(c.paramCount, 0) << c.name;
    }
  }
  // A family's own row wins over the shared one.
  const auto* epsonP = gw::findCommand(PrinterModel::epsonRx80, true, 'P');
  const auto* panasonicP = gw::findCommand(PrinterModel::panasonicKxp10, true, 'P');
  const auto* geminiB = gw::findCommand(PrinterModel::gemini10x, true, 'B');
  const auto* epsonB = gw::findCommand(PrinterModel::epsonRx80, true, 'B');
  // Stops the test before the checks below would dereference a null pointer.
  ASSERT_TRUE(epsonP && panasonicP && geminiB && epsonB);
  EXPECT_EQ(epsonP->paramCount, 0);
  EXPECT_EQ(panasonicP->paramCount, 1);
  // With the wrong row for ESC B the walk would lose its place: the Gemini takes a fixed
  // parameter, the Epson a tab list up to its zero byte.
  EXPECT_EQ(geminiB->layout, gw::ParamLayout::fixed);
  EXPECT_EQ(epsonB->layout, gw::ParamLayout::zeroEnded);
  // Byte 2 is STX, which the G and P keys send in their pitch strings; the Epson has no such
  // command, so the lookup gives null.
  EXPECT_EQ(gw::findCommand(PrinterModel::epsonRx80, false, 2), nullptr);
}

// The length runs from the first byte through parameters and data. Many cases add a byte after the
// command, so that a decoder taking too much reports too large a length.
struct LengthCase {
  const char* name;
  PrinterModel family;
  std::string bytes;
  Kind kind;
  std::size_t length;  // of the first step
};

// The head must already carry the count that n stands for; nothing here checks that the two agree.
std::string withData(std::string head, std::size_t n) { return head + std::string(n, '\x55'); }

TEST(PrinterCommandTable, VariableLengthCommandsTakeTheirWholeLength) {
  using std::string;
  const PrinterModel E = PrinterModel::epsonRx80;
  const PrinterModel G = PrinterModel::gemini10x;
  // Columns are n1 + 256 * n2: ESC L with 0 and 1 has 256, and 4 bytes of head make 260. ESC * and
  // ESC ^ have one more byte before the count, and ESC ^ takes two bytes a column: 5 + 2 * 2 = 9.
  // ESC & from A to B holds two characters of 12 bytes: 5 + 24 = 29. Literals are split after \x1b
  // where B, C or D follows, which would otherwise be read as more hex digits of the escape.
  const std::vector<LengthCase> cases = {
      {"ESC K, 3 columns", E, withData(string("\x1bK\x03\x00", 4), 3) + "A", Kind::command, 7},
      {"ESC L, 256 columns (n2)", E, withData(string("\x1bL\x00\x01", 4), 256) + "A", Kind::command,
       260},
      {"ESC Z, no columns", E,
       string("\x1bZ\x00\x00"
              "A",
              5),
       Kind::command, 4},
      {"ESC * density 1, 2 columns", E, withData(string("\x1b*\x01\x02\x00", 5), 2) + "A",
       Kind::command, 7},
      {"ESC ^, 2 columns of 2 bytes", E, withData(string("\x1b^\x00\x02\x00", 5), 4) + "A",
       Kind::command, 9},
      {"ESC D tab list", E,
       string("\x1b"
              "D\x08\x10\x00"
              "A",
              6),
       Kind::command, 5},
      {"ESC D longest list, no 0", E,
       string("\x1b"
              "D") +
           string(32, '\x05') + "A",
       Kind::command, 34},
      {"Epson ESC B tab list", E,
       string("\x1b"
              "B\x05\x0a\x00"
              "A",
              6),
       Kind::command, 5},
      {"Gemini ESC B pitch", G,
       string("\x1b"
              "B\x02\x05\x00",
              5),
       Kind::command, 3},
      {"ESC C lines", E,
       "\x1b"
       "C\x42"
       "A",
       Kind::command, 3},
      {"ESC C 0 inches", E,
       string("\x1b"
              "C\x00\x0b"
              "A",
              5),
       Kind::command, 4},
      {"ESC & two characters", E,
       withData(string("\x1b&\x00"
                       "AB",
                       5),
                24) +
           "x",
       Kind::command, 29},
      {"unknown ESC z", E, "\x1bzA", Kind::unknownCommand, 2},
      {"ESC at the end", E, "\x1b", Kind::truncated, 1},
      {"ESC W without its parameter", E, "\x1bW", Kind::truncated, 2},
      {"ESC K short of its data", E,
       string("\x1bK\x05\x00"
              "ab",
              6),
       Kind::truncated, 6},
      {"ESC K without n2", E, "\x1bK\x05", Kind::truncated, 3},
      {"ESC D list cut off", E,
       "\x1b"
       "D\x08\x10",
       Kind::truncated, 4},
      {"ESC C 0 cut off", E,
       string("\x1b"
              "C\x00",
              3),
       Kind::truncated, 3},
      {"a CP437 letter", E, "\x82", Kind::character, 1},
      {"NUL", E, string(1, '\0'), Kind::ignoredControl, 1},
  };
  // A truncated step is as long as what is left, not as what was announced: ESC K asks for 4 + 5 =
  // 9 bytes, finds 6 and reports 6. A tab list counts its closing zero, so ESC D 8 16 0 is 5 bytes
  // long.
  for (const auto& c : cases) {
    const DecodedItem item = gw::decodeAt(c.family, c.bytes, 0);
    EXPECT_EQ(item.kind, c.kind) << c.name << ": " << showBytes(c.bytes);
    EXPECT_EQ(item.length, c.length) << c.name << ": " << showBytes(c.bytes);
  }
}

}  // namespace

namespace {

// Every printer's command for each national set it has decodes, against its
// own family's rows, as one national set command whose number names that
// set again; ESC "7" keeps its meaning (no parameter) on the Epson.
TEST(NationalSetCommands, EachPrinterSwitchDecodesToItsSet) {
  for (const gw::PrinterModelRow& row : gw::kPrinterModels) {
    const PrinterModel family = row.value;
    for (int set = 0; set < gw::kNationalSetCount; ++set) {
      SCOPED_TRACE(std::string(row.word) + " " + std::string(gw::kNationalSets[set].name));
      // The one gap allowed is Japan on the Gemini. Checking this before the skip makes a set lost
      // from another printer fail instead of passing unseen.
      if (!gw::hasNationalSet(row.value, set)) {
        EXPECT_EQ(row.value, gw::PrinterModel::gemini10x);
        EXPECT_EQ(gw::kNationalSets[set].name, "Japan");
        continue;
      }
      const std::string bytes = gw::nationalSetSwitch(row.value, set);
      ASSERT_EQ(bytes.size(), 3u);
      const DecodedItem item = gw::decodeAt(family, bytes, 0);
      // This and the size check on params are assertions because the lines after them read
      // item.command and params[0].
      ASSERT_EQ(item.kind, Kind::command);
      EXPECT_EQ(item.length, 3u);
      EXPECT_EQ(item.command->effect, gw::Effect::nationalSet);
      ASSERT_EQ(item.params.size(), 1u);
      // Closes the circle from set to switch bytes to decoded number to set. The cast keeps a
      // number of 0x80 or more from turning negative where char is signed.
      EXPECT_EQ(gw::epsonSetForNumber(row.value, static_cast<unsigned char>(item.params[0])), set);
    }
  }
  const std::string escSeven = "\x1b\x37\x02";
  EXPECT_EQ(gw::decodeAt(PrinterModel::epsonRx80, escSeven, 0).length, 2u);
  EXPECT_EQ(gw::decodeAt(PrinterModel::gemini10x, escSeven, 0).length, 3u);
  // The number sent need not be the set's index: set 1 goes out as 4 on the Gemini, set 2 as 2 on
  // the Epson. Reading a number back therefore needs the printer.
  EXPECT_EQ(gw::nationalSetSwitch(gw::PrinterModel::gemini10x, 1), std::string("\x1b\x37\x04"));
  EXPECT_EQ(gw::nationalSetSwitch(gw::PrinterModel::epsonRx80, 2), std::string("\x1bR\x02"));
}

// The sets hold exactly the letters they are known by, and change nothing
// but the twelve code points.
TEST(NationalSetCommands, SetsHoldTheirLetters) {
  EXPECT_EQ(gw::nationalCodeFor(2, U'ß'), 0x7E);
  // One letter can sit at different codes, here 0x60 in set 5 and 0x7B in set 1, so a code can be
  // read only together with its set.
  EXPECT_EQ(gw::nationalCodeFor(5, U'é'), 0x60);
  EXPECT_EQ(gw::nationalCodeFor(1, U'é'), 0x7B);
  EXPECT_EQ(gw::nationalCodeFor(6, U'°'), 0x5B);
  EXPECT_EQ(gw::nationalCodeFor(3, U'£'), 0x23);
  // A character the set lacks gives no code at all rather than its ASCII code; set 3 still has the
  // bracket at 0x5B.
  EXPECT_EQ(gw::nationalCodeFor(2, U'['), std::nullopt);
  EXPECT_EQ(gw::nationalCodeFor(3, U'['), 0x5B);
  EXPECT_EQ(gw::nationalCodeFor(2, U'A'), 'A');
  // The way back, from code to character: set 7 replaces 0x5C, while the code of A is not among
  // the replaced ones.
  EXPECT_EQ(gw::nationalCharacterAt(7, 0x5C), U'Ñ');
  EXPECT_EQ(gw::nationalCharacterAt(7, 'A'), U'A');
}

}  // namespace
