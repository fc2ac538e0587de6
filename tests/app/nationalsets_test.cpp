// --charset national through gridweaver print: the printed bytes, read back
// as each printer reads them (its set commands, its sets' characters), give
// the text's letters back; a set is selected only where the next character
// needs it; the default bytes are as they were.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/binaryrun.hpp"
#include "core/settingstables.hpp"
#include "print/escpcommands.hpp"
#include "support/rig.hpp"

namespace {

using gwtest::runGridweaver;
using gwtest::ScratchDir;

std::string toUtf8(const std::u32string& s) {
  std::string out;
  for (char32_t c : s) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// The paper a printer makes of a stream, as lines of characters (the
// printer's line ends CR LF and LF; double width and pitch ignored), and
// what was wrong with its set switches.
struct Paper {
  std::vector<std::u32string> lines;
  int switches = 0;
  std::vector<std::string> faults;
};

Paper readBack(gw::PrinterModel printer, const std::string& bytes) {
  const gw::PrinterModelRow& row = gw::rowOf(printer);
  const gw::PrinterModel family = row.value;
  Paper paper;
  paper.lines.emplace_back();
  int set = 0;
  // A switch not yet followed by a character: the set before it.
  std::optional<int> switchedFrom;
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    const gw::DecodedItem item = gw::decodeAt(family, bytes, pos);
    const auto b = static_cast<unsigned char>(bytes[pos]);
    if (item.kind == gw::DecodedItem::Kind::character) {
      const char32_t c = b < 0x80 ? gw::nationalCharacterAt(set, b) : char32_t{b};
      if (switchedFrom) {
        if (gw::nationalCodeFor(*switchedFrom, c))
          paper.faults.push_back("a switch before " + toUtf8({c}) + ", which the set held");
        switchedFrom.reset();
      }
      paper.lines.back().push_back(c);
    } else if (item.kind == gw::DecodedItem::Kind::command) {
      const gw::Effect e = item.command->effect;
      if (e == gw::Effect::nationalSet) {
        ++paper.switches;
        const auto to =
            gw::epsonSetForNumber(printer, static_cast<unsigned char>(item.params.at(0)));
        if (!to) paper.faults.push_back("a set the printer does not have");
        if (switchedFrom) paper.faults.push_back("two switches in a row");
        if (to == set) paper.faults.push_back("a switch to the set in force");
        if (!switchedFrom) switchedFrom = set;
        set = to.value_or(0);
      } else if (e == gw::Effect::reset) {
        set = 0;
      } else if (e == gw::Effect::lineFeed || e == gw::Effect::formFeed) {
        paper.lines.emplace_back();
      }
    }
    pos += item.length;
  }
  if (switchedFrom) paper.faults.push_back("a switch at the end");
  return paper;
}

std::string trimmed(std::u32string s) {
  while (!s.empty() && s.back() == U' ') s.pop_back();
  std::size_t start = 0;
  while (start < s.size() && s[start] == U' ') ++start;
  return toUtf8(s.substr(start));
}

std::string squeezed(const std::string& s) {
  std::string out;
  for (char c : s)
    if (c != ' ' || (!out.empty() && out.back() != ' ')) out += c;
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// One line of each language, each letter one a set holds, and a line of
// ASCII's twelve signs among accented letters; each fits a column of 34.
const std::vector<std::string> kSamples = {
    "Größe, Maß: Übel für Ärger, öde",  // German
    "Déjà l'été: très ça, où, §12",     // French
    "Æbleø på Ærø: blåbær, søster",     // Danish
    "Åsa är här; Öland, Éric, mörk ü",  // Swedish
    "¿Señor Muñoz? ¡Año! Niño, ₧5",     // Spanish
    "Perché città è più ò, 20°",        // Italian
    "a[b]c{d}|e~f ä#$@\\^`x é{}ñ[å]",   // the twelve among letters
    "£5 #3 [ß] ~Ñ~ @à@ $¤$ `é` ^Ü^",    // signs beside letters at their code
};

struct PrinterCase {
  gw::PrinterModel printer;
  bool justify;
};

std::ostream& operator<<(std::ostream& os, const PrinterCase& c) {
  return os << gw::rowOf(c.printer).word << (c.justify ? " justified" : " ragged");
}

class NationalPrint : public ::testing::TestWithParam<PrinterCase> {};

TEST_P(NationalPrint, LettersComeBackExactlyWithNoNeedlessSwitch) {
  const PrinterCase pc = GetParam();
  const gw::PrinterModelRow& row = gw::rowOf(pc.printer);
  ScratchDir dir;
  // Two pages of two columns: every sample beside every other on a row.
  std::vector<std::string> lines;
  for (int i = 0; i < 212; ++i)
    lines.push_back(kSamples[static_cast<std::size_t>((i * i / 3 + i) % 8)]);
  std::string text;
  for (const auto& l : lines) text += l + "\n";
  gwtest::writeFile(dir / "in.txt", text);
  std::vector<std::string> args = {"print",           "-p",       std::string(row.word),
                                   "--charset",       "national", "--title",
                                   "Größe & Maß [1]", "-o",       dir / "out.prn"};
  if (!pc.justify) args.push_back("--no-justify");
  args.push_back(dir / "in.txt");
  const gwtest::RunResult r = runGridweaver(args, dir);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const std::string bytes = gwtest::readFile(dir / "out.prn");
  const Paper paper = readBack(pc.printer, bytes);
  EXPECT_EQ(paper.faults, std::vector<std::string>{});
  EXPECT_GT(paper.switches, 0);

  // The printed rows: the title's line, then 53 rows of two cells a page.
  std::vector<std::u32string> rows;
  int titles = 0;
  for (const std::u32string& l : paper.lines) {
    if (trimmed(l) == "Größe & Maß [1]") ++titles;
    const std::string t = trimmed(l);
    if (!t.empty() && t.find("PAGE") == std::string::npos &&
        t.find("continued") == std::string::npos && t != "Größe & Maß [1]")
      rows.push_back(l);
  }
  EXPECT_EQ(titles, 2);
  ASSERT_EQ(rows.size(), 106u);
  const int margin = 4, pitch = 38;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::size_t page = i / 106, column = i % 106 / 53, r = i % 53;
    const std::u32string& printed = rows[page * 53 + r];
    const std::u32string cell = printed.size() > margin - 1 + column * pitch
                                    ? printed.substr(margin - 1 + column * pitch, 34)
                                    : std::u32string();
    const std::string back = trimmed(cell);
    if (pc.justify) {
      EXPECT_EQ(squeezed(back), lines[i]) << "line " << i;
    } else {
      EXPECT_EQ(back, lines[i]) << "line " << i;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(EveryPrinter, NationalPrint,
                         ::testing::Values(PrinterCase{gw::PrinterModel::epsonRx80, true},
                                           PrinterCase{gw::PrinterModel::epsonRx80, false},
                                           PrinterCase{gw::PrinterModel::gemini10x, true},
                                           PrinterCase{gw::PrinterModel::gemini10x, false},
                                           PrinterCase{gw::PrinterModel::panasonicKxp10, true},
                                           PrinterCase{gw::PrinterModel::panasonicKxp10, false}),
                         [](const auto& info) {
                           return std::string(gw::rowOf(info.param.printer).word) +
                                  (info.param.justify ? "Justified" : "Ragged");
                         });

// Without the option nothing changes: no set is ever selected, and the
// bytes are those of --charset ascii. A letter no set of the printer holds
// prints as it does today: the Gemini has no yen.
TEST(NationalPrintDefault, DefaultBytesKeepNoSwitchAndLettersOutsideTheSetsAsToday) {
  ScratchDir dir;
  gwtest::writeFile(dir / "in.txt", "Größe ¥100 ñ [x]\nçà ô\n");
  for (const gw::PrinterModelRow& row : gw::kPrinterModels) {
    SCOPED_TRACE(std::string(row.word));
    auto run = [&](std::vector<std::string> extra) {
      std::vector<std::string> args = {"print", "-p", std::string(row.word), "-o", dir / "o.prn"};
      args.insert(args.end(), extra.begin(), extra.end());
      args.push_back(dir / "in.txt");
      std::filesystem::remove(dir / "o.prn");
      const gwtest::RunResult r = runGridweaver(args, dir);
      EXPECT_EQ(r.status, 0) << r.err;
      return gwtest::readFile(dir / "o.prn");
    };
    const std::string plain = run({});
    EXPECT_EQ(plain, run({"--charset", "ascii"}));
    EXPECT_EQ(readBack(row.value, plain).switches, 0);
    const Paper national = readBack(row.value, run({"--charset", "national"}));
    EXPECT_EQ(national.faults, std::vector<std::string>{});
    std::string body;
    for (const auto& l : national.lines)
      if (trimmed(l).size() > 4 && trimmed(l).find("PAGE") == std::string::npos)
        body += squeezed(trimmed(l)) + "\n";
    const bool yen = row.value != gw::PrinterModel::gemini10x;
    EXPECT_EQ(body, std::string("Größe ") + (yen ? "¥" : "JPY") + "100 ñ [x]\nçà o\n");
  }
}

// A DOS file's own printer commands reach the printer whole: a DOS file
// decoded from Latin-1, or a unix file read as raw bytes, gets no set
// switched into its lines (its letters print as in ASCII, or as the bytes
// they are).
TEST(NationalPrintDefault, DosAndRawFilesGetNoSwitchInTheirLines) {
  ScratchDir dir;
  gwtest::writeFile(dir / "dos.txt",
                    "Gr\xf6\xdf"
                    "e \x1b@ [x]\r");
  gwtest::writeFile(dir / "raw.txt",
                    "Gr\x94\xe1"
                    "e [x]\n");
  const struct {
    const char* file;
    std::vector<std::string> options;
    std::string row;
  } cases[] = {
      {"dos.txt", {"--encoding", "latin1"}, "Grosse \x1b@ [x]"},
      {"raw.txt",
       {"--encoding", "raw"},
       "Gr\x94\xe1"
       "e [x]"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"print",        "--charset", "national",
                                     "--no-justify", "-o",        dir / "o.prn"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back(dir / c.file);
    std::filesystem::remove(dir / "o.prn");
    const gwtest::RunResult r = runGridweaver(args, dir);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string bytes = gwtest::readFile(dir / "o.prn");
    EXPECT_NE(bytes.find(c.row), std::string::npos) << c.file;
    EXPECT_EQ(readBack(gw::PrinterModel::epsonRx80, bytes).switches, 0) << c.file;
  }
}

// A title cut to its 28 characters is shown in the message as it prints,
// its letters in UTF-8, not as the printer's bytes.
TEST(NationalPrintDefault, ACutTitleIsShownInItsLetters) {
  ScratchDir dir;
  gwtest::writeFile(dir / "in.txt", "x\n");
  for (const char* charset : {"national", "cp437"}) {
    const gwtest::RunResult r =
        runGridweaver({"print", "-p", "panasonic", "--charset", charset, "-t",
                       "Gr\u00f6\u00dfe \u20ac\u20ac\u20ac\u20ac\u20ac\u20ac\u20ac\u20ac", "-o",
                       dir / "o.prn", dir / "in.txt"},
                      dir);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.err.find("(\"Gr\u00f6\u00dfe EUREUREUREUREUREUREUREUR\"); cut to the title's 28"),
              std::string::npos)
        << charset << ": " << r.err;
  }
}

// Code page 437 asked of a printer that has none: one warning naming what
// it prints instead; the Panasonic has it and says nothing.
TEST(NationalPrintDefault, CodePage437WarnsOnPrintersWithoutIt) {
  ScratchDir dir;
  gwtest::writeFile(dir / "in.txt", "caf\u00e9\n\u00e9t\u00e9\n");
  const struct {
    const char* printer;
    std::string err;
  } cases[] = {
      {"epson",
       "gridweaver: --charset cp437: the EPSON RX80 has no code page 437; bytes 128 to 255 "
       "print on it as italics\n"},
      {"gemini",
       "gridweaver: --charset cp437: the GEMINI 10X has no code page 437; bytes 128 to 255 "
       "print on it as its own graphics characters\n"},
      {"panasonic", ""},
  };
  for (const auto& c : cases) {
    const gwtest::RunResult r = runGridweaver(
        {"print", "-p", c.printer, "--charset", "cp437", "-o", dir / "o.prn", dir / "in.txt"}, dir);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, c.err) << c.printer;
    EXPECT_NE(gwtest::readFile(dir / "o.prn").find("caf\x82"), std::string::npos);
  }
}

}  // namespace
