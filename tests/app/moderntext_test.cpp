// Modern text files through gridweaver print, each against the DOS file that
// holds the same lines read exactly as the printer's files are read: the
// printed bytes must be the same.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/binaryrun.hpp"
#include "support/rig.hpp"

namespace {

using gwtest::runGridweaver;
using gwtest::ScratchDir;
using gwtest::showBytes;

// The printer's own reading: no conditioning at all. Given last, these win
// over the case's own --text and --encoding.
const std::vector<std::string> kAsPrinted = {"--text", "dos", "--encoding", "raw"};

// What the first message of a line that stops the job adds.
const std::string kHint = " (--wrap fills paragraphs, --long-lines fold or cut prints such lines)";

// The end follows the last line too, so a joined file closes with a terminated line, and an empty
// entry becomes an end by itself.
std::string joined(const std::vector<std::string>& lines, const std::string& end) {
  std::string out;
  for (const auto& l : lines) out += l + end;
  return out;
}

// Only failure messages and traces use this. Nothing is quoted, so an argument that holds blanks
// reads as several words there.
std::string join(const std::vector<std::string>& args) {
  std::string s;
  for (const auto& a : args) s += (s.empty() ? "" : " ") + a;
  return s;
}

// The search resumes one byte past each hit, so overlapping hits would count as well. The page end
// FF ESC "@" that it is used for cannot overlap itself.
std::size_t countOf(const std::string& hay, const std::string& needle) {
  std::size_t n = 0;
  for (std::size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1))
    ++n;
  return n;
}

// Justified lines: a byte counted as a column would widen these
// differently. The first is 34 characters, a full column, in 38 bytes of
// UTF-8.
const std::vector<std::string> kUtf8 = {
    "\xc3\x89te: caf\xc3\xa9, cr\xc3\xa8me, br\xc3\xbbl\xc3\xa9"
    "e, \xc3\xa9l\xc3\xa8ve ok",
    "Cr\xc3\xa8me br\xc3\xbbl\xc3\xa9"
    "e, caf\xc3\xa9 au lait, \xc3\xa9l\xc3\xa8ve",
    "\xe2\x80\x9cQuoted\xe2\x80\x9d \xe2\x80\x93 it\xe2\x80\x99s\xe2\x80\xa6 said",
    "",
    "  an indented line follows",
    "+kept as typed",
};
// What the lines of kUtf8 must print as, entry for entry and in the same order, because the cases
// below print one list against the other. The ellipsis is a single character in kUtf8 but takes
// three columns here, so the width has to be counted after the conversion.
const std::vector<std::string> kAscii = {
    "Ete: cafe, creme, brulee, eleve ok", "Creme brulee, cafe au lait, eleve",
    "\"Quoted\" - it's... said",          "",
    "  an indented line follows",         "+kept as typed",
};

// One comparison: `modern` printed with `args` must give the same bytes as `dos` printed with
// `args` followed by kAsPrinted. The dos text therefore has to be spelled out as the printer gets
// it: tabs already blanks, accents already replaced, long lines already split.
struct Equivalent {
  // Also the test's name in gtest, so it must be unique in the table and made of letters and
  // digits only.
  const char* name;
  std::string modern;
  std::vector<std::string> args;  // for both
  std::string dos;
  // The page ends (FF ESC "@") the printed stream must hold.
  int pages = 1;
};
// Lets gtest name a failing case instead of dumping the struct, whose texts hold control bytes.
std::ostream& operator<<(std::ostream& os, const Equivalent& e) { return os << e.name; }

// `n` letters `c` folded into a column of `width`: a DOS file's lines.
std::string folded(int n, char c, int width) {
  // The last piece is the rest: folded(300, 'd', 34) gives eight pieces of 34, which is 272
  // letters, and one of 28. `n` falls by `width` each round, so `width` must be at least 1; with
  // `n` at 0 the result is empty.
  std::string out;
  for (; n > 0; n -= width)
    out += std::string(static_cast<std::size_t>(std::min(n, width)), c) + "\r";
  return out;
}

// Stands for a form feed in the DOS texts, filling the page up to its last line. A column takes 53
// lines: in two columns one line of text and 105 empty ones make 106, in four columns one and 211
// make 212. `n` must not be negative, as the cast would make it huge.
std::string emptyLines(int n) { return std::string(static_cast<std::size_t>(n), '\r'); }

// It has to stay below kUtf8, kAscii and the helpers' data, since objects of one source file are
// initialised in the order they are defined. The tab cases show how stops are counted: "a", tab,
// "b" puts seven blanks after the "a" with stops every 8 columns and three with --tab-size 4. An
// ellipsis before a tab is first turned into three dots, so five blanks reach the stop at 8.
const std::vector<Equivalent> kEquivalents = {
    {"LfLineEnds", joined(kAscii, "\n"), {}, joined(kAscii, "\r\n")},
    {"CrLfUnderTheUnixReading", joined(kAscii, "\r\n"), {"--text", "unix"}, joined(kAscii, "\r")},
    {"Utf8Lf", joined(kUtf8, "\n"), {}, joined(kAscii, "\r\n")},
    {"Utf8CrLfAsAWindowsEditorSavesIt", joined(kUtf8, "\r\n"), {}, joined(kAscii, "\r\n")},
    {"ByteOrderMark", "\xef\xbb\xbf" + joined(kUtf8, "\n"), {}, joined(kAscii, "\r\n")},
    {"CondensedColumns", joined(kUtf8, "\n"), {"--condensed"}, joined(kAscii, "\r\n")},
    {"Tabs",
     "a\tb\n\tindented\nabcdefgh\tx\n",
     {},
     "a       b\r        indented\rabcdefgh        x\r"},
    {"TabSize4", "a\tb\n", {"--tab-size", "4", "--no-justify"}, "a   b\r"},
    {"TabsAfterTransliteration", "\xe2\x80\xa6\tx\n", {}, "...     x\r"},
    {"FormFeed", "page one\n\fpage two\n", {}, "page one\r" + emptyLines(105) + "page two\r", 2},
    {"FormFeedInALine", "one\ftwo\n", {"-c", "4"}, "one\r" + emptyLines(211) + "two\r", 2},
    {"Cp1252",
     "\x93Quoted\x94 \x96 caf\xe9 \x80 5\n",
     {"--encoding", "cp1252"},
     "\"Quoted\" - cafe EUR 5\r"},
    {"NotUtf8ReadAsCp1252", "Qualit\xe4t \x93gut\x94 \x80 5\n", {}, "Qualitat \"gut\" EUR 5\r"},
    {"NotUtf8KeptAsItIs",
     "Qualit\xe4t \x93gut\x94\n",
     {"--encoding", "raw"},
     "Qualit\xe4t \x93gut\x94\r"},
    {"Utf16WithItsByteOrderMark", std::string("\xfe\xff\0c\0a\0f\0\xe9\0\n", 12), {}, "cafe\r"},
    {"Latin1DosFile", "caf\xe9 cr\xe8me\r\n", {"--encoding", "latin1"}, "cafe creme\r\n"},
    {"EscapeSequence", "\x1b[1;31mred\x1b[0m and plain\x07\n", {}, "red and plain\r"},
    {"Cp437Printer",
     "caf\xc3\xa9 cr\xc3\xa8me \xe2\x80\x9cq\xe2\x80\x9d\n",
     {"--charset", "cp437"},
     "caf\x82 cr\x8ame \"q\"\r"},
    {"DosReadingOfAnLfFile", "one\ntwo\n", {"--text", "dos", "--no-justify"}, "one\ntwo\r"},
    // Pieces of exactly the column's width, the last the rest, as they
    // stand: nothing widened, nothing lost, also past 255 characters.
    {"LongLinesFold",
     "short\n" + std::string(34, 'a') + std::string(34, 'b') + " c\n" + std::string(300, 'd') +
         "\nnext\n",
     {"--no-justify"},
     "short\r" + std::string(34, 'a') + "\r" + std::string(34, 'b') + "\r c\r" +
         folded(300, 'd', 34) + "next\r"},
    {"LongLinesCut",
     "one\n" + std::string(30, 'a') + "bbbbcccc\n" + std::string(400, 'e') + "\ntwo\n",
     {"--long-lines", "cut"},
     "one\r" + std::string(30, 'a') + "bbbb\r" + std::string(34, 'e') + "\rtwo\r"},
    {"ADosFileFoldedWhenAsked",
     std::string(300, 'f') + "\r\nend\r\n",
     {"--long-lines", "fold", "-c", "3"},
     folded(300, 'f', 28) + "end\r"},
    // Columns counted as printed: the ideographs take 39.
    {"TransliteratedPastTheColumn",
     "\u4e2d\u6587\u4e2d\u6587\u4e2d\u6587\u4e2d\u6587\n",
     {"--no-justify"},
     "zhong wen zhong wen zhong wen zhon\rg wen\r"},
    {"CodePage437LettersFirst",
     "\u03b1 \u03b2 \u00e9 \u0416\n",
     {"--charset", "cp437"},
     "\xe0 b \x82 Z\r"},
    // A CR LF line of 55 letters, each with two accents typed after it:
    // 275 bytes, 55 columns.
    {"DecodedCrLfLinesCountCharacters",
     [] {
       std::string s;
       // The letter is one byte and each combining accent two, so a letter takes five bytes but
       // only one column. The line is past 255 bytes and must still pass as 55 characters, neither
       // folded nor refused.
       for (int i = 0; i < 55; ++i) s += "e\xcc\x81\xcc\x82";
       return s + "\r\nok\r\n";
     }(),
     {"--condensed", "--no-justify"},
     std::string(55, 'e') + "\r\nok\r\n"},
};

// Runs once for each entry of kEquivalents; there is no set-up to share, as each run makes its own
// scratch directory.
class PrintsAsItsDosEquivalent : public ::testing::TestWithParam<Equivalent> {};

// Both files go through the same program with the same layout options, so only the reading of the
// text can make the streams differ. No stream is stored as a reference: a change of layout moves
// both sides together.
TEST_P(PrintsAsItsDosEquivalent, ByteForByte) {
  const Equivalent& e = GetParam();
  ScratchDir dir;
  gwtest::writeFile(dir / "modern.txt", e.modern);
  gwtest::writeFile(dir / "dos.txt", e.dos);
  // With -o the bytes land in a file, which is read back below for the comparison.
  std::vector<std::string> modern = {"print", dir / "modern.txt", "-o", dir / "modern.prn"};
  modern.insert(modern.end(), e.args.begin(), e.args.end());
  std::vector<std::string> dos = {"print", dir / "dos.txt", "-o", dir / "dos.prn"};
  dos.insert(dos.end(), e.args.begin(), e.args.end());
  // This must come after the case's own arguments, because the last --text or --encoding is the
  // one that counts.
  dos.insert(dos.end(), kAsPrinted.begin(), kAsPrinted.end());
  const gwtest::RunResult m = runGridweaver(modern, dir);
  const gwtest::RunResult d = runGridweaver(dos, dir);
  // Fatal, since without a good DOS run there is nothing to compare with. The check of the modern
  // run below is not, so its bytes are still shown when it fails.
  ASSERT_EQ(d.status, 0) << d.err;
  EXPECT_EQ(m.status, 0) << m.err;
  const std::string printed = gwtest::readFile(dir / "modern.prn");
  const std::string wanted = gwtest::readFile(dir / "dos.prn");
  EXPECT_EQ(showBytes(printed), showBytes(wanted)) << join(modern);
  // Two empty or equally cut streams would pass the comparison above; the count of page ends rules
  // that out. It also proves that the form feed cases really reach a second page.
  EXPECT_EQ(countOf(printed, "\f\x1b@"), static_cast<std::size_t>(e.pages));
}

// The generator turns each entry's name into the last part of the test's name, so one case can be
// picked with --gtest_filter.
INSTANTIATE_TEST_SUITE_P(ModernText, PrintsAsItsDosEquivalent, ::testing::ValuesIn(kEquivalents),
                         [](const auto& info) { return std::string(info.param.name); });

// Prints one DOS file twice, with the default reading and with kAsPrinted, and wants equal output.
// It guards the automatic choice: a file with CR LF ends that is not UTF-8 must not fall under the
// CP1252 reading that an LF file such as "Qualit\xe4t" gets.
TEST(ModernText, ADosFileIsReadAsItAlwaysWas) {
  // Code page 437 box lines and an ESC in a CR LF file: not UTF-8, so every
  // byte goes to the printer as it is, the ESC too.
  ScratchDir dir;
  // The literal is broken after \x1b because a hex escape takes in as many hex digits as follow,
  // and the "E" would be read as one of them. The same goes for the search string further down.
  const std::string dos =
      "\xc9\xcd\xbb box\r\n\x1b"
      "E bold\r\ncaf\x82 au lait\r\n\ta tab\r\n";
  gwtest::writeFile(dir / "dos.txt", dos);
  // Justifying could widen the blanks in a line; without it the searches below find their text as
  // it was typed.
  std::vector<std::string> plain = {"print", dir / "dos.txt", "--no-justify"};
  std::vector<std::string> asPrinted = plain;
  asPrinted.insert(asPrinted.end(), kAsPrinted.begin(), kAsPrinted.end());
  const gwtest::RunResult a = runGridweaver(plain, dir);
  const gwtest::RunResult b = runGridweaver(asPrinted, dir);
  ASSERT_EQ(a.status, 0) << a.err;
  // Even a notice that the file was read as CP1252 would fail here: a DOS file prints without a
  // word.
  EXPECT_EQ(a.err, "");
  EXPECT_EQ(showBytes(a.out), showBytes(b.out));
  EXPECT_NE(a.out.find("\x1b"
                       "E bold"),
            std::string::npos);
  // The tab goes out as a tab byte, where the modern reading would have put blanks in its place.
  EXPECT_NE(a.out.find("\ta tab"), std::string::npos);
}

// Pins the exact text on standard error and the exit status. Lengths are in characters, not bytes:
// "\xc3\x89t\xc3\xa9 " is four characters in six bytes, and with 31 more the line is 35 characters
// long. An escape sequence counts as one control character, so two of them and a BEL make 3.
TEST(ModernText, MessagesCountCharactersAndFileLines) {
  ScratchDir dir;
  struct Case {
    const char* name;
    std::string input;
    std::vector<std::string> args;
    // 1 where a long line stops the job, 0 where the text was altered and printed with a notice.
    // With no option given, the long LF lines are folded, while the long CR LF line stops the job.
    int status;
    std::string err;  // after "gridweaver: FILE"
  };
  const std::vector<Case> cases = {
      {"a UTF-8 line one character too long",
       "fits\n\xc3\x89"
       "t\xc3\xa9 " +
           std::string(31, 'x') + "\n",
       {"--long-lines", "stop"},
       1,
       ":2: line is 35 characters; a column holds 34" + kHint + "\n"},
      {"the file's line, past a form feed",
       "a\n\fb\n" + std::string(40, 'y') + "\n" + std::string(50, 'y') + "\n",
       {},
       0,
       ": 2 lines longer than a column of 34 characters folded, the first on line 3\n"},
      {"cut",
       "a\n" + std::string(40, 'y') + "\n",
       {"--long-lines", "cut"},
       0,
       ": 1 line longer than a column of 34 characters cut at its edge, the first on line 2\n"},
      {"a long line counted whole",
       std::string(300, 'z') + "\n",
       {"--long-lines", "stop"},
       1,
       ":1: line is 300 characters; a column holds 34" + kHint + "\n"},
      {"a UTF-8 line with CR LF ends, counted whole",
       "ok\r\n" + std::string(100, 'z') + "\xc3\xa9" + std::string(200, 'z') + "\r\n",
       {},
       1,
       ":2: line is 301 characters; a column holds 34" + kHint + "\n"},
      {"control characters",
       "ok\n\x1b[1mbold\x1b[0m\x07\n",
       {},
       0,
       ": 3 control characters dropped, the first on line 2\n"},
      {"invalid UTF-8",
       "ok\nbad \xff\n",
       {"--encoding", "utf-8"},
       0,
       ": 1 byte sequence that is not UTF-8 printed as \"?\", the first on line 2\n"},
      {"not UTF-8",
       "ok\nQualit\xe4t\n",
       {},
       0,
       ": not UTF-8; read as CP1252 (--encoding names the file's encoding, --encoding raw sends "
       "its bytes as they are)\n"},
      {"not CP1252 either",
       "ok\nQualit\xe4t \x81\n",
       {},
       0,
       ": not UTF-8; read as CP1252 (--encoding names the file's encoding, --encoding raw sends "
       "its bytes as they are)\ngridweaver: {file}: 1 byte sequence that is not CP1252 printed as "
       "\"?\", the first on line 2\n"},
      {"no ASCII form",
       "snow \xe2\x98\x83\n",
       {},
       0,
       ": 1 character with no ASCII form printed as \"?\", the first on line 1\n"},
  };
  // The cases share one directory, and each writes in.txt anew before its run.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gwtest::writeFile(dir / "in.txt", c.input);
    std::vector<std::string> args = {"print", dir / "in.txt", "-o", dir / "out.prn"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const gwtest::RunResult r = runGridweaver(args, dir);
    EXPECT_EQ(r.status, c.status);
    // A message after the first names the file as {file}.
    std::string err = c.err;
    // Each search starts from the front again, which ends only because the path put in does not
    // itself contain "{file}".
    for (std::size_t at = err.find("{file}"); at != std::string::npos; at = err.find("{file}"))
      err.replace(at, 6, dir / "in.txt");
    // The whole of standard error is compared, so an extra notice fails a case just as a missing
    // one does.
    EXPECT_EQ(r.err, "gridweaver: " + (dir / "in.txt") + err);
  }
}

// 250 numbered lines: three pages in two columns.
std::string numbered(int count, const std::string& end = "\n") {
  // Numbering starts at 1, so the text of a line tells its place in the file. A page in two
  // columns takes 106 lines: 250 lines fill two pages and put 38 lines on a third.
  std::string out;
  for (int i = 1; i <= count; ++i) out += "line " + std::to_string(i) + end;
  return out;
}

// The pages of a stream: each ends with FF ESC "@".
std::vector<std::string> pagesOf(const std::string& stream) {
  // Each piece keeps its closing FF ESC "@", so pieces can be joined again and compared with a
  // stream byte for byte. Bytes after the last page end are left out, and a stream without a page
  // end gives no pages.
  std::vector<std::string> pages;
  std::size_t from = 0;
  for (std::size_t at = stream.find("\f\x1b@"); at != std::string::npos;
       at = stream.find("\f\x1b@", from)) {
    pages.push_back(stream.substr(from, at + 3 - from));
    // Three bytes are the length of the page end, so the next page begins right behind it.
    from = at + 3;
  }
  return pages;
}

// Prints the whole job once, cuts it into pages and uses those as the expected output for each
// range. A page sent alone must therefore keep the number and title it has in the full job.
TEST(ModernText, APageRangeSendsThosePagesAsTheWholeJobHasThem) {
  ScratchDir dir;
  gwtest::writeFile(dir / "in.txt", numbered(250));
  for (const std::vector<std::string>& numbering :
       {std::vector<std::string>{}, {"-s", "5", "-t", "NEWS"}, {"--no-page-numbers"}}) {
    SCOPED_TRACE(join(numbering));
    // Only the set with -s has four arguments. Ranges go by the numbers of the pages, not by their
    // place in the job: with -s 5 the three pages are 5, 6 and 7, and "--pages 6" must send
    // pages[1].
    const int first = numbering.size() == 4 ? 5 : 1;
    std::vector<std::string> whole = {"print", dir / "in.txt"};
    whole.insert(whole.end(), numbering.begin(), numbering.end());
    const gwtest::RunResult all = runGridweaver(whole, dir);
    ASSERT_EQ(all.status, 0) << all.err;
    const std::vector<std::string> pages = pagesOf(all.out);
    ASSERT_EQ(pages.size(), 3u);
    struct Case {
      std::string range;
      std::string want;
    };
    const std::string n = std::to_string(first);
    const std::string n1 = std::to_string(first + 1);
    const std::string n2 = std::to_string(first + 2);
    // With `first` at 5 these are 6, 6-7, 7-, 5-5, 1-999, then the lists 5,7 and 7,5 and 5,6-. A
    // range may reach past both ends of the job, as 1-999 does, as long as some page falls inside
    // it.
    const std::vector<Case> cases = {
        {n1, pages[1]},       {n1 + "-" + n2, pages[1] + pages[2]},
        {n2 + "-", pages[2]}, {n + "-" + n, pages[0]},
        {"1-999", all.out},
        // Lists, as lp -P gives them, in the job's order whatever theirs.
        {n + "," + n2, pages[0] + pages[2]},
        {n2 + "," + n, pages[0] + pages[2]},
        {n + "," + n1 + "-", all.out},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE("--pages " + c.range);
      std::vector<std::string> args = whole;
      args.insert(args.end(), {"--pages", c.range});
      const gwtest::RunResult r = runGridweaver(args, dir);
      EXPECT_EQ(r.status, 0) << r.err;
      // Compared inside EXPECT_TRUE so that a failure shows the first 200 bytes of the output, not
      // two whole streams.
      EXPECT_TRUE(r.out == c.want) << showBytes(r.out.substr(0, 200));
    }
  }
  // A range the job does not reach sends nothing and says so.
  const gwtest::RunResult none =
      runGridweaver({"print", dir / "in.txt", "--pages", "4-9", "-o", dir / "none.prn"}, dir);
  // Status 1, not the 2 of wrong use: the range is well formed, and only the length of the job
  // shows that it selects nothing.
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.err, "gridweaver: --pages 4-9: the job has pages 1 to 3 only; nothing was sent\n");
  EXPECT_EQ(gwtest::readFile(dir / "none.prn"), "");
}

// Copies are collated, the whole job and then the whole job again, with no bytes of their own
// between them.
TEST(ModernText, CopiesAreTheWholeJobAgain) {
  ScratchDir dir;
  gwtest::writeFile(dir / "in.txt", numbered(120));
  const gwtest::RunResult once = runGridweaver({"print", dir / "in.txt", "-t", "NEWS"}, dir);
  ASSERT_EQ(once.status, 0) << once.err;
  const gwtest::RunResult thrice =
      runGridweaver({"print", dir / "in.txt", "-t", "NEWS", "--copies", "3"}, dir);
  EXPECT_EQ(thrice.status, 0) << thrice.err;
  EXPECT_TRUE(thrice.out == once.out + once.out + once.out);
  // Standard input is read once and kept for the copies.
  const gwtest::RunResult piped =
      runGridweaver({"print", "-", "-t", "NEWS", "--copies", "2"}, dir, dir / "in.txt");
  EXPECT_EQ(piped.status, 0) << piped.err;
  EXPECT_TRUE(piped.out == once.out + once.out);
  const std::vector<std::string> pages = pagesOf(once.out);
  ASSERT_EQ(pages.size(), 2u);
  const gwtest::RunResult reprint =
      runGridweaver({"print", dir / "in.txt", "-t", "NEWS", "--copies", "2", "--pages", "2"}, dir);
  // The range applies within each copy, so the result is page 2 twice and not page 2 of the
  // doubled stream.
  EXPECT_TRUE(reprint.out == pages[1] + pages[1]);
}

// Each file is read in its own way, LF or DOS, yet the result must equal a single DOS file with
// the page breaks written out. Title and page numbers run through the whole job.
TEST(ModernText, SeveralFilesAreOneJobEachFromANewPage) {
  ScratchDir dir;
  // A UTF-8 LF file, a DOS file and a two-page LF file.
  gwtest::writeFile(dir / "a.txt", "caf\xc3\xa9 one\ncaf\xc3\xa9 two\n");
  gwtest::writeFile(dir / "b.txt", "dos line\r\n");
  gwtest::writeFile(dir / "c.txt", numbered(110));
  // The same lines in one DOS file, each file's last page closed with the
  // fill lines the reader closes it with.
  auto fill = [](int n) {
    // A fill line is one blank and a CR, not an empty line. The two lines of a.txt need 104 of
    // them to make up 106, the one line of b.txt needs 105.
    std::string out;
    for (int i = 0; i < n; ++i) out += " \r";
    return out;
  };
  gwtest::writeFile(dir / "one.txt", "cafe one\rcafe two\r" + fill(104) + "dos line\r" + fill(105) +
                                         numbered(110, "\r"));
  const gwtest::RunResult several = runGridweaver(
      {"print", dir / "a.txt", dir / "b.txt", dir / "c.txt", "-t", "NEWS", "-s", "3"}, dir);
  std::vector<std::string> single = {"print", dir / "one.txt", "-t", "NEWS", "-s", "3"};
  single.insert(single.end(), kAsPrinted.begin(), kAsPrinted.end());
  const gwtest::RunResult one = runGridweaver(single, dir);
  ASSERT_EQ(several.status, 0) << several.err;
  ASSERT_EQ(one.status, 0) << one.err;
  EXPECT_EQ(showBytes(several.out), showBytes(one.out));
  // One page each for a.txt and b.txt and two for the 110 lines of c.txt. Numbered from 3, the
  // last of the four is page 6, as the next check wants.
  EXPECT_EQ(pagesOf(several.out).size(), 4u);
  EXPECT_NE(several.out.find("PAGE  6 "), std::string::npos) << "the numbers run on";
  // A file that cannot be read stops the job there.
  const gwtest::RunResult missing =
      runGridweaver({"print", dir / "a.txt", dir / "none.txt", dir / "c.txt"}, dir);
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "gridweaver: " + (dir / "none.txt") + ": No such file or directory\n");
  // The page of a.txt was already sent when none.txt failed; c.txt is not begun, although it could
  // be read.
  EXPECT_EQ(pagesOf(missing.out).size(), 1u);
}

// Runs print with --check: messages go to standard error and one closing summary to standard
// output. Unlike a real job, a check goes on after a bad file, so long2.txt is still examined
// after none.txt is found missing.
TEST(ModernText, ACheckReportsEverythingAndSendsNothing) {
  ScratchDir dir;
  gwtest::writeFile(dir / "good.txt", numbered(150));
  gwtest::writeFile(dir / "long1.txt", "ok\n" + std::string(35, 'x') + "\nok\n");
  gwtest::writeFile(dir / "long2.txt", numbered(200) + std::string(36, 'y') + "\n");
  gwtest::writeFile(dir / "bad.txt", "bad \xff\n");
  struct Case {
    std::vector<std::string> files;
    std::vector<std::string> args;
    int status;
    std::string err, out;
  };
  const std::string prefix = "gridweaver: " + dir.path.string() + "/";
  // Page counts follow from 53 lines to a column: 150 lines need two pages in two columns, so
  // good.txt named twice makes 4, but one page in three columns, which hold 159. The hint about
  // --wrap comes with the first long line only. For bad.txt a check ends with 1, where printing
  // such bytes gives the same notice and status 0.
  const std::vector<Case> cases = {
      {{"good.txt", "good.txt"},
       {},
       0,
       "",
       "4 pages, numbered 1 to 4: the job would print whole\n"},
      {{"good.txt"},
       {"-s", "7", "-c", "3"},
       0,
       "",
       "1 page, numbered 7 to 7: the job would print whole\n"},
      {{"long1.txt", "none.txt", "long2.txt"},
       {"--long-lines", "stop"},
       1,
       prefix + "long1.txt:2: line is 35 characters; a column holds 34" + kHint + "\n" + prefix +
           "none.txt: No such file or directory\n" + prefix +
           "long2.txt:201: line is 36 characters; a column holds 34\n",
       "the job would not print as written: 2 lines do not fit their column\n"},
      // Folded, as they print by default.
      {{"long1.txt", "long2.txt"},
       {},
       0,
       prefix +
           "long1.txt: 1 line longer than a column of 34 characters folded, the first on "
           "line 2\n" +
           prefix +
           "long2.txt: 1 line longer than a column of 34 characters folded, the first on "
           "line 201\n",
       "3 pages, numbered 1 to 3: the job would print whole\n"},
      {{"bad.txt"},
       {"--encoding", "utf-8"},
       1,
       prefix +
           "bad.txt: 1 byte sequence that is not UTF-8 printed as \"?\", the first on line 1\n",
       "the job would not print as written\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"print", "--check", "-o", dir / "out.prn"};
    for (const auto& f : c.files) args.push_back(dir / f);
    args.insert(args.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(join(args));
    const gwtest::RunResult r = runGridweaver(args, dir);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, c.out);
    // The -o above names this file in each run, so its absence shows that the output was never
    // opened.
    EXPECT_FALSE(std::filesystem::exists(dir / "out.prn")) << "a check opens no printer";
  }
}

// Status 2 is kept apart from the 1 of a job that fails while running, so a caller can tell a bad
// command line from a bad file. The last two cases name no command: the options are checked there
// as well.
TEST(ModernText, WrongUseExitsTwo) {
  ScratchDir dir;
  gwtest::writeFile(dir / "in.txt", "x\n");
  const std::string file = dir / "in.txt";
  struct Case {
    std::vector<std::string> args;
    std::string errHas;
  };
  const std::vector<Case> cases = {
      {{"print", file, "--text", "mac"}, "--text: mac not in {auto,dos,unix}"},
      {{"print", file, "--encoding", "klingon"}, "iconv does not know the encoding \"klingon\""},
      {{"print", file, "--encoding", "UTF-16"}, "convert the file to UTF-8 first"},
      {{"print", file, "--charset", "latin1"}, "--charset"},
      {{"print", file, "--tab-size", "0"}, "--tab-size"},
      {{"print", file, "--pages", "0"}, "page numbers from 1"},
      {{"print", file, "--pages", "3-2"}, "ends before it begins"},
      {{"print", file, "--pages", "two"}, "N, N-M or N-"},
      {{"print", file, "--copies", "0"}, "--copies"},
      {{"print", "-", "-"}, "standard input (-) can be named once only"},
      {{"--text", "mac"}, "--text"},
      {{"--encoding", "klingon"}, "klingon"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(join(c.args));
    const gwtest::RunResult r = runGridweaver(c.args, dir);
    EXPECT_EQ(r.status, 2);
    // Only a telling part of the message is looked for, so the wording around it can change.
    EXPECT_NE(r.err.find(c.errHas), std::string::npos) << r.err;
    // Wrong use must be noticed before any byte goes to the printer.
    EXPECT_EQ(r.out, "");
  }
}

}  // namespace
