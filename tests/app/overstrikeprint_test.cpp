// Man pages as man -P cat writes them, with nroff's backspace overstrike,
// through gridweaver print: read back as the printer reads the bytes, every
// letter is there in newspaper order, bold where it was struck twice and
// underlined where it was struck over an underscore, and no print mode is
// left on at a line's end.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/binaryrun.hpp"
#include "print/escpcommands.hpp"
#include "support/documents.hpp"
#include "support/rig.hpp"

namespace {

using gwtest::runGridweaver;
using gwtest::ScratchDir;

enum Mode : unsigned { kPlain = 0, kBold = 1, kUnderline = 2 };

struct Letter {
  char c;
  unsigned mode;
  bool operator==(const Letter&) const = default;
};

std::string showLetters(const std::vector<Letter>& letters, std::size_t from, std::size_t n) {
  std::string out;
  for (std::size_t k = from; k < letters.size() && k < from + n; ++k) {
    out += letters[k].c;
    out += "-bu*"[letters[k].mode];
  }
  return out;
}

std::string manPage(const std::string& what) {
  return gwtest::manPage(what, 60, "ascii", std::string::npos, "MAN_KEEP_FORMATTING=1");
}

// The letters of an overstruck text, blanks and line ends left out: X BS X
// bold, _ BS X underlined, any other BS (and control byte) dropped.
std::vector<Letter> textLetters(const std::string& text) {
  std::vector<Letter> out;
  bool last = false;  // out.back() is the character just before
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\b' && last && i + 1 < text.size() && text[i + 1] != '\b' &&
        static_cast<unsigned char>(text[i + 1]) >= 32) {
      const char next = text[i + 1];
      if (next == out.back().c) {
        out.back().mode |= kBold;
        ++i;
        continue;
      }
      if (next == ' ') {
        ++i;
        continue;
      }
      if (out.back().c == '_') {
        out.back() = {next, out.back().mode | kUnderline};
        // An underlined letter is the base of the next BS.
        ++i;
        continue;
      }
      last = false;
      continue;
    }
    if (static_cast<unsigned char>(c) < 32 || c == ' ') {
      last = false;
      if (c == '\b' && i + 1 < text.size() && text[i + 1] == '\b') ++i;
      continue;
    }
    out.push_back({c, kPlain});
    last = true;
  }
  return out;
}

// The pages of an Epson stream as the printer prints them: each page's
// rows of letters by column, with the print modes in force.
struct Printed {
  std::vector<std::vector<std::vector<Letter>>> pages;  // page, row, column
  std::vector<std::string> faults;
};

// In a bold job double strike is on from the page's start to its end.
Printed readBack(const std::string& bytes, bool boldJob) {
  const unsigned watched = boldJob ? kUnderline : kBold | kUnderline;
  Printed out;
  out.pages.emplace_back(1);
  unsigned mode = kPlain;
  std::size_t column = 0;
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    const gw::DecodedItem item = gw::decodeAt(gw::PrinterModel::epsonRx80, bytes, pos);
    if (item.kind == gw::DecodedItem::Kind::character) {
      auto& row = out.pages.back().back();
      if (row.size() <= column) row.resize(column + 1, {' ', kPlain});
      row[column++] = {bytes[pos], mode};
    } else if (item.kind == gw::DecodedItem::Kind::command) {
      switch (item.command->effect) {
        case gw::Effect::doubleStrikeOn:
          mode |= kBold;
          break;
        case gw::Effect::doubleStrikeOff:
          mode &= ~kBold;
          break;
        case gw::Effect::underline:
          mode = (item.params.at(0) & 1) ? (mode | kUnderline) : (mode & ~kUnderline);
          break;
        case gw::Effect::reset:
          mode = kPlain;
          break;
        case gw::Effect::carriageReturn:
          column = 0;
          break;
        case gw::Effect::lineFeed:
          if (mode & watched) out.faults.push_back("a print mode on at a line's end");
          out.pages.back().emplace_back();
          break;
        case gw::Effect::formFeed:
          if (mode & watched) out.faults.push_back("a print mode on at a page's end");
          out.pages.emplace_back(1);
          column = 0;
          break;
        default:
          break;
      }
    }
    pos += item.length;
  }
  return out;
}

// The letters of the pages in newspaper order: two columns of 53 rows, 34
// characters from columns 3 and 41; the last 53 lines of a page are its
// rows (no page numbers).
std::vector<Letter> printedLetters(const Printed& printed, bool boldJob) {
  std::vector<Letter> out;
  for (const auto& page : printed.pages) {
    if (page.size() < 53) continue;
    for (std::size_t c = 0; c < 2; ++c) {
      for (std::size_t r = page.size() - 53; r < page.size(); ++r) {
        const auto& row = page[r];
        for (std::size_t k = 3 + 38 * c; k < 3 + 38 * c + 34 && k < row.size(); ++k) {
          if (row[k].c == ' ') continue;
          Letter l = row[k];
          // A bold job strikes every letter twice from its first line on.
          if (boldJob) l.mode &= ~kBold;
          out.push_back(l);
        }
      }
    }
  }
  return out;
}

struct PageCase {
  const char* name;
  std::string what;  // for man
};

std::ostream& operator<<(std::ostream& os, const PageCase& c) { return os << c.name; }

class OverstrikePrint : public ::testing::TestWithParam<PageCase> {};

TEST_P(OverstrikePrint, ManPagesPrintTheirBoldAndUnderlinedLetters) {
  const std::string text = manPage(GetParam().what);
  if (text.find('\b') == std::string::npos) GTEST_SKIP() << "man gives no overstrike here";
  ScratchDir dir;
  gwtest::writeFile(dir / "page.txt", text);
  std::vector<Letter> expected = textLetters(text);
  unsigned seen = 0;
  for (const Letter& l : expected) seen |= l.mode;
  ASSERT_EQ(seen, kBold | kUnderline) << "the page has bold and underlined letters";
  for (const bool boldJob : {false, true}) {
    SCOPED_TRACE(boldJob ? "--bold" : "draft");
    std::vector<std::string> args = {"print", "--no-page-numbers", "-o", dir / "out.prn"};
    if (boldJob) args.push_back("--bold");
    args.push_back(dir / "page.txt");
    std::filesystem::remove(dir / "out.prn");
    const gwtest::RunResult r = runGridweaver(args, dir);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string bytes = gwtest::readFile(dir / "out.prn");
    // A bold job's own double strike and emphasis are never turned off.
    if (boldJob) {
      EXPECT_EQ(bytes.find("\x1bH"), std::string::npos);
      EXPECT_EQ(bytes.find("\x1b"
                           "F"),
                std::string::npos);
    }
    const Printed printed = readBack(bytes, boldJob);
    EXPECT_EQ(printed.faults.size(), 0u) << (printed.faults.empty() ? "" : printed.faults[0]);
    const std::vector<Letter> got = printedLetters(printed, boldJob);
    std::vector<Letter> want = expected;
    if (boldJob)
      for (Letter& l : want) l.mode &= ~kBold;
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t k = 0; k < got.size(); ++k) {
      if (!(got[k] == want[k])) {
        ADD_FAILURE() << "letter " << k << ": " << showLetters(got, k, 20) << " for "
                      << showLetters(want, k, 20);
        break;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Pages, OverstrikePrint,
                         ::testing::Values(PageCase{"gridweaverPrint",
                                                    "-l " GW_SOURCE_DIR
                                                    "/dist/man/gridweaver-print.1"},
                                           PageCase{"ls", "ls"}, PageCase{"tar", "tar"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
