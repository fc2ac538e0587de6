#include "text/conditioning.hpp"

#include <gtest/gtest.h>
#include <unicode/translit.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "devices/textinput.hpp"
#include "print/chunkreader.hpp"
#include "print/pipeline_rig.hpp"
#include "shell/options.hpp"
#include "support/rig.hpp"
#include "text/icuentries.hpp"
#include "text/transliterate.hpp"

namespace {

using gw::TextOptions;
using gw::TextReading;
using gwtest::showBytes;

TextOptions unixText() {
  TextOptions o;
  o.reading = TextReading::unix;
  return o;
}
// The reading stays automatic unless given, so the line ends still decide between DOS and unix
// when only an encoding is named.
TextOptions withEncoding(std::string name, TextReading reading = TextReading::automatic) {
  TextOptions o;
  o.encoding = std::move(name);
  o.reading = reading;
  return o;
}
TextOptions cp437Charset() {
  TextOptions o;
  o.charset = gw::PrinterCharset::cp437;
  return o;
}
TextOptions tabSize(int n) {
  TextOptions o;
  o.tabSize = n;
  return o;
}

// A file read through the conditioning the way the chunk reader reads it:
// the end test, then a line for the next place of a page of `chunkLines`.
// A DOS file, which the conditioning leaves alone, is read by the input
// file itself.
struct Reading {
  // What one pass over a file gave. The counts, line number and length come from the conditioner,
  // so they tell something only when active is true.
  std::vector<std::string> lines;
  gw::ConditioningCounts counts;
  bool active = false;
  long lastLineNumber = 0;
  std::size_t lastLength = 0;
};
// Failures are recorded with EXPECT, since a function that returns a value cannot use ASSERT; the
// loop therefore has to leave by itself when a step fails.
Reading readThrough(const std::string& bytes, const TextOptions& options, int chunkLines = 100) {
  Reading r;
  // Declared before the input, so the input is destroyed first and the directory after it.
  gwtest::TempDir dir;
  gw::TextInputFile input;
  EXPECT_TRUE(input.openInput(dir.write("in.txt", bytes)));
  gw::LineConditioner c;
  // Looks at the start of the file to choose the reading. Whatever it looked at must still be
  // there for the lines to come, whichever of the two reads them.
  EXPECT_TRUE(c.begin(input, options)) << c.errorText();
  r.active = c.active();
  int position = 0;
  // The limit ends the test should the end of the file never be reported.
  for (int guard = 0; guard < 100000; ++guard) {
    const std::optional<bool> atEnd = r.active ? c.atEnd() : input.atEnd();
    EXPECT_TRUE(atEnd.has_value());
    // An empty optional is a failed read, which must be tested before the value is used.
    if (!atEnd || *atEnd) break;
    // Places run from 1 to chunkLines and start over: with 4 they go 1, 2, 3, 4, 1. The
    // conditioner needs them to know how many empty lines a form feed still owes the page.
    position = position % chunkLines + 1;
    std::string_view line;
    std::string spare;
    const bool read =
        r.active ? c.readLine(line, position, chunkLines) : input.readLineView(line, spare);
    EXPECT_TRUE(read);
    if (!read) break;
    // Copied at once, because the view may point into bytes that the next read replaces.
    r.lines.emplace_back(line);
  }
  r.counts = c.counts();
  r.lastLineNumber = c.lineNumber();
  r.lastLength = c.lineLength();
  return r;
}

// Brackets round each line make empty lines visible in a failure message: "a" and an empty line
// read [a][].
std::string show(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += "[" + showBytes(l) + "]";
  return out;
}

struct LinesCase {
  const char* name;
  std::string input;
  TextOptions options;
  std::vector<std::string> lines;
  bool active = true;  // false: a DOS file the reader reads itself
};

TEST(Conditioning, ModernFilesBecomeTheLinesADosFileHolds) {
  const std::string e = "\xc3\xa9";  // é in UTF-8
  const std::vector<LinesCase> cases = {
      {"LF line ends", "one\ntwo\n", {}, {"one", "two"}},
      {"no line end after the last line", "one\ntwo", {}, {"one", "two"}},
      {"empty lines stay", "a\n\n\nb\n", {}, {"a", "", "", "b"}},
      {"CR LF and CR under the unix reading", "a\r\nb\rc\n", unixText(), {"a", "b", "c"}},
      {"a CR LF file is a DOS file", "one\r\ntwo\r\n", {}, {"one", "two"}, false},
      {"a file without a line end is a DOS file", "just words", {}, {"just words"}, false},
      {"a tab to the next multiple of 8",
       "a\tb\n\tc\nabcdefgh\ti\n",
       {},
       {"a       b", "        c", "abcdefgh        i"}},
      {"--tab-size 4", "ab\tc\n", tabSize(4), {"ab  c"}},
      {"tab stops count printed characters",
       e + "\tx\n\xe2\x80\xa6\ty\n",
       {},
       {"e       x", "...     y"}},
      {"control bytes dropped",
       "a\x07"
       "b\x7f"
       "c\x01\n",
       {},
       {"abc"}},
      {"an escape sequence dropped whole",
       "\x1b[1;31mred\x1b[0m text\x1b"
       "7!\n",
       {},
       {"red text!"}},
      {"UTF-8 transliterated",
       "Caf" + e +
           " cr\xc3\xa8me \xe2\x80\x9c"
           "br\xc3\xbbl" +
           e + "e\xe2\x80\x9d\n",
       {},
       {"Cafe creme \"brulee\""}},
      {"a byte order mark dropped", "\xef\xbb\xbfhi\n", {}, {"hi"}},
      {"a byte order mark on a CR LF file", "\xef\xbb\xbfhi\r\nyou\r\n", {}, {"hi", "you"}},
      {"a UTF-8 CR LF file is decoded", "Caf" + e + "\r\nplain\r\n", {}, {"Cafe", "plain"}},
      {"--encoding raw keeps the bytes", "Caf" + e + "\n", withEncoding("raw"), {"Caf" + e}},
      {"not UTF-8: read as CP1252", "caf\xe9\tx\n", {}, {"cafe    x"}},
      {"not UTF-8, raw: the bytes as they are",
       "caf\xe9\tx\n",
       withEncoding("raw"),
       {"caf\xe9    x"}},
      {"a code page 437 DOS file is left alone", "caf\x82\r\n", {}, {"caf\x82"}, false},
      {"invalid UTF-8 in a file named UTF-8",
       "a\xff"
       "b\xc3(\xe2\x82\n",
       withEncoding("UTF-8"),
       {"a?b?(?"}},
      {"cp1252",
       "\x93quoted\x94 \x80 na\xefve\n",
       withEncoding("cp1252"),
       {"\"quoted\" EUR naive"}},
      {"latin1 on a DOS file", "caf\xe9\rs\xfc\xdf\r", withEncoding("latin1"), {"cafe", "suss"}},
      {"code page 437 on paper",
       "caf" + e + " \xc3\x9f \xe2\x80\x9cq\xe2\x80\x9d\n",
       cp437Charset(),
       {"caf\x82 \xe1 \"q\""}},
      {"--text dos on an LF file",
       "one\ntwo\n",
       TextOptions{TextReading::dos},
       {"one\ntwo\n"},
       false},
      {"combining accents take no room",
       "e\xcc\x81t"
       "e\xcc\x81\n",
       {},
       {"ete"}},
      {"a second set control dropped",
       "a\xc2\x85"
       "b\n",
       {},
       {"ab"}},
  };
  for (const LinesCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Reading r = readThrough(c.input, c.options);
    EXPECT_EQ(r.active, c.active);
    EXPECT_EQ(show(r.lines), show(c.lines));
  }
}

// A form feed becomes empty lines up to the end of the page. In "a", form feed, "b", the "a" has
// place 1, places 2 to 4 are filled and "b" opens the next page. At the top of a page nothing is
// owed, so a form feed there adds no lines, and a line holding only a form feed does not count as
// a line.
TEST(Conditioning, AFormFeedEndsThePage) {
  struct Case {
    const char* name;
    std::string input;
    std::vector<std::string> lines;  // pages of 4 places
  };
  const std::vector<Case> cases = {
      {"text, a form feed, text", "a\fb\n", {"a", "", "", "", "b"}},
      {"a form feed on a line of its own", "a\nb\n\f\nc\n", {"a", "b", "", "", "c"}},
      {"a form feed at the start of a line", "a\n\fb\n", {"a", "", "", "", "b"}},
      {"at the top of the file", "\fa\n", {"a"}},
      {"right after a full page", "1\n2\n3\n4\n\f\n5\n", {"1", "2", "3", "4", "5"}},
      {"two form feeds end one page", "a\f\f\nb\n", {"a", "", "", "", "b"}},
      // The empty line the page is owed is dropped with the trailing blank
      // lines of the last chunk.
      {"at the end of the file", "a\nb\n\f", {"a", "b", ""}},
      {"after CR LF", "a\r\n\f\r\nb\r\n", {"a", "", "", "", "b"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Reading r = readThrough(c.input, unixText(), 4);
    EXPECT_EQ(show(r.lines), show(c.lines));
  }
}

TEST(Conditioning, WarningsCountWhatDoesNotPrintAsWritten) {
  const Reading controls = readThrough("ok\na\x07\x07\nb\x1b[0m\n", {});
  EXPECT_EQ(controls.counts.controlsDropped, 3);
  EXPECT_EQ(controls.counts.firstControlLine, 2);
  const Reading invalid = readThrough("ok\nok\n\xff\xfe\n", withEncoding("utf8"));
  EXPECT_EQ(invalid.counts.invalidSequences, 2);
  EXPECT_EQ(invalid.counts.firstInvalidLine, 3);
  EXPECT_EQ(show(invalid.lines), show({"ok", "ok", "??"}));
  // A snowman has no letters in any script; the kanji do.
  const Reading unknown = readThrough("\xe2\x98\x83 \xe6\x97\xa5\xe6\x9c\xac \xe2\x98\x83\n", {});
  EXPECT_EQ(unknown.counts.unknownCharacters, 2);
  EXPECT_EQ(show(unknown.lines), show({"? ri ben ?"}));
  const Reading clean = readThrough("Caf\xc3\xa9\n", {});
  EXPECT_EQ(
      clean.counts.controlsDropped + clean.counts.invalidSequences + clean.counts.unknownCharacters,
      0);
}

TEST(Conditioning, ALongLineIsKeptShortAndReportedWhole) {
  TextOptions stop;
  stop.longLines = gw::LongLines::stop;
  const Reading r = readThrough("short\n" + std::string(300, 'x') + "\nnext\n", stop);
  ASSERT_EQ(r.lines.size(), 3u);
  EXPECT_EQ(r.lines[2], "next");
  // The long line as the reader saw it, read again alone.
  const Reading alone = readThrough("a\tb\n" + std::string(300, 'y') + "\t\n", stop);
  ASSERT_EQ(alone.lines.size(), 2u);
  EXPECT_EQ(alone.lines[1].size(), gw::LineConditioner::kMaxLine);
  EXPECT_EQ(alone.lastLength, 304u) << "counted whole, the tab to column 304";
  EXPECT_EQ(alone.lastLineNumber, 2);
}

// The input is read a buffer at a time: a line, a CR LF or a character may
// be cut by the end of a buffer.
TEST(Conditioning, ReadsAcrossTheEndOfTheReadBuffer) {
  const std::size_t size = gw::TextInputFile::kBufferSize;
  // Lines of 63 characters and an LF, to one byte short of the end.
  auto filler = [](std::size_t bytes) {
    std::string out;
    while (out.size() + 64 <= bytes) out += std::string(63, 'f') + "\n";
    // Fills up to exactly `bytes`, the LF included: for 200, three lines make 192, then 7 letters
    // and an LF. The length must not be a multiple of 64, or nothing is left for this line and the
    // unsigned count wraps round.
    out += std::string(bytes - out.size() - 1, 'g') + "\n";
    return out;
  };
  struct Case {
    const char* name;
    std::string tail;  // its first byte is the buffer's last
    TextOptions options;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {"a UTF-8 character", "\xc3\xa9t\xc3\xa9\n", {}, {"ete"}},
      {"CR LF", "\r\nb\n", unixText(), {"", "b"}},
      {"a long plain line",
       "yyyy" + std::string(40, 'z') + "\nb\n",
       {},
       {"yyyy" + std::string(40, 'z'), "b"}},
      {"a tab", "\tx\n", {}, {"        x"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One byte short of a buffer, so the first byte of the tail is the last of the first buffer
    // and the rest comes with the second read.
    const std::string head = filler(size - 1);
    ASSERT_EQ(head.size(), size - 1);
    // Pages longer than the whole file, so that the place in the page has no part in the result.
    const Reading r = readThrough(head + c.tail, c.options, 100000);
    ASSERT_GE(r.lines.size(), c.lines.size());
    // Only the lines made from the tail are compared; the filler before them varies with the
    // buffer size.
    const std::vector<std::string> last(r.lines.end() - static_cast<long>(c.lines.size()),
                                        r.lines.end());
    EXPECT_EQ(show(last), show(c.lines));
  }
  // The CR that is the buffer's last byte ends the line before it; the LF
  // that opens the next buffer makes no empty line.
  std::string crAtEnd = filler(size - 2) + "a\r\nb\n";
  // The filler leaves two bytes of the buffer, which "a" and the CR take up.
  const Reading r = readThrough(crAtEnd, unixText(), 100000);
  ASSERT_GE(r.lines.size(), 2u);
  EXPECT_EQ(r.lines[r.lines.size() - 2], "a");
  EXPECT_EQ(r.lines.back(), "b");
}

TEST(Conditioning, TheStartOfTheFileDecides) {
  struct Case {
    const char* name;
    std::string start;
    bool whole;
    TextOptions options;
    bool unixReading;
    gw::Decoding decoding;
    bool byteOrderMark;
  };
  using gw::Decoding;
  const std::vector<Case> cases = {
      // ASCII as far as the look goes: UTF-8, should a letter come later.
      {"LF", "a\nb\n", true, {}, true, Decoding::utf8, false},
      {"CR LF", "a\r\nb", true, {}, false, Decoding::none, false},
      {"a CR among LFs", "a\nb\rc\n", true, {}, false, Decoding::none, false},
      {"no line end", "abc", true, {}, false, Decoding::none, false},
      {"UTF-8", "caf\xc3\xa9\n", true, {}, true, Decoding::utf8, false},
      {"a byte above 127 that is not UTF-8", "caf\xe9\n", true, {}, true, Decoding::named, false},
      {"a character cut by the end of the look",
       "ab\ncaf\xc3",
       false,
       {},
       true,
       Decoding::utf8,
       false},
      {"the same at the end of the file: CP1252",
       "ab\ncaf\xc3",
       true,
       {},
       true,
       Decoding::named,
       false},
      {"not UTF-8 in a DOS file: its own code page",
       "caf\x82\r\n",
       true,
       {},
       false,
       Decoding::none,
       false},
      {"a UTF-16 byte order mark",
       "\xff\xfe"
       "a\0\r\0",
       true,
       {},
       true,
       Decoding::utf8,
       false},
      {"a byte order mark",
       "\xef\xbb\xbf"
       "a\r\n",
       true,
       {},
       false,
       Decoding::utf8,
       true},
      {"--text dos", "a\nb\n", true, TextOptions{TextReading::dos}, false, Decoding::none, false},
      {"--text unix", "a\r\nb", true, unixText(), true, Decoding::utf8, false},
      {"--encoding raw", "caf\xc3\xa9\n", true, withEncoding("raw"), true, Decoding::none, false},
      {"--encoding utf-8 on ASCII", "abc\n", true, withEncoding("utf-8"), true, Decoding::utf8,
       false},
      {"--encoding latin1", "abc\n", true, withEncoding("latin1"), true, Decoding::named, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const gw::TextPlan plan = gw::planText(c.start, c.whole, c.options);
    EXPECT_EQ(plan.unixReading, c.unixReading);
    EXPECT_EQ(plan.decoding, c.decoding);
    EXPECT_EQ(plan.byteOrderMark, c.byteOrderMark);
  }
}

// UTF-16 and UTF-32, known by their byte order marks: read as UTF-8, also
// where a character is cut by the end of the read buffer; what is not a
// character counts as an invalid sequence.
TEST(Conditioning, WideFilesAreKnownByTheirByteOrderMark) {
  auto utf16le = [](const std::u16string& text) {
    std::string out = "\xff\xfe";
    for (const char16_t u : text) {
      out += static_cast<char>(u & 0xFF);
      out += static_cast<char>(u >> 8);
    }
    return out;
  };
  auto utf32be = [](const std::u32string& text) {
    std::string out("\0\0\xfe\xff", 4);
    for (const char32_t u : text)
      for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((u >> shift) & 0xFF);
    return out;
  };
  // The surrogate pair of a face beyond the BMP, which has no letters,
  // straddles the end of the first read.
  const std::size_t half = (gw::TextInputFile::kBufferSize - 2) / 2;
  std::u16string straddling;
  std::vector<std::string> straddled;
  while (straddling.size() + 64 <= half - 1) {
    straddling += std::u16string(63, u'x') + u"\n";
    straddled.push_back(std::string(63, 'x'));
  }
  const std::size_t rest = half - 1 - straddling.size();
  straddling += std::u16string(rest, u'y') + u"\U0001F600\u00e9\n";
  straddled.push_back(std::string(rest, 'y') + "?e");
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> lines;
    long invalid, unknown;
  };
  const std::vector<Case> cases = {
      {"UTF-16LE", utf16le(u"Qualit\u00e4t\r\n\u4e2d\u6587\n"), {"Qualitat", "zhong wen"}, 0, 0},
      {"UTF-32BE", utf32be(U"caf\u00e9\n\u041c\u0438\u0440\n"), {"cafe", "Mir"}, 0, 0},
      {"a lone surrogate",
       utf16le(u"a\xd800"
               u"b\n"),
       {"a?b"},
       1,
       0},
      {"a character cut by the end of the file", utf16le(u"ab\n") + "c", {"ab", "?"}, 1, 0},
      {"a pair across the end of the read", utf16le(straddling), straddled, 0, 1},
      // The byte 26 of U+011A, U+1A00 or U+0000011A is no Ctrl-Z: the file
      // goes on past it, in the look at the start and in later reads.
      {"a byte 26 in a character",
       utf16le(u"Zden\u011bk \u011amil\n" + straddling + u"\u021a\u011a\nend\n"),
       [&] {
         std::vector<std::string> lines = {"Zdenek Emil"};
         lines.insert(lines.end(), straddled.begin(), straddled.end());
         lines.insert(lines.end(), {"TE", "end"});
         return lines;
       }(),
       0, 1},
      {"a byte 26 in UTF-32", utf32be(U"\u011amil\nnext\n"), {"Emil", "next"}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Reading r = readThrough(c.bytes, {});
    EXPECT_EQ(show(r.lines), show(c.lines));
    EXPECT_EQ(r.counts.invalidSequences, c.invalid);
    EXPECT_EQ(r.counts.unknownCharacters, c.unknown);
  }
  // The character U+001A itself is a control like the others: dropped and
  // counted, and the file goes on.
  const Reading r = readThrough(utf16le(u"a\u001ab\nnext\n"), {});
  EXPECT_EQ(show(r.lines), show({"ab", "next"}));
  EXPECT_EQ(r.counts.controlsDropped, 1);
}

// The look at the start is 64 KiB: a UTF-8 letter past it is still a
// letter, not two bytes of the printer's code page.
TEST(Conditioning, ALetterPastTheLookIsDecoded) {
  std::string text;
  while (text.size() <= gw::TextInputFile::kBufferSize) text += std::string(40, 'a') + "\n";
  const Reading r = readThrough(text + "caf\xc3\xa9\n", {});
  ASSERT_FALSE(r.lines.empty());
  EXPECT_EQ(r.lines.back(), "cafe");
}

// An empty result means the name can be used, otherwise it is the message to show. UTF-16 is
// refused with advice to convert the file, not as an unknown name.
TEST(Conditioning, EncodingNames) {
  for (const char* good : {"auto", "raw", "utf8", "UTF-8", "latin1", "cp1252", "CP437"})
    EXPECT_EQ(gw::checkEncoding(good), "") << good;
  EXPECT_NE(gw::checkEncoding("no-such-thing").find("does not know"), std::string::npos);
  EXPECT_NE(gw::checkEncoding("UTF-16").find("convert the file"), std::string::npos);
  EXPECT_NE(gw::checkEncoding(""), "");
}

TEST(Transliterate, OneCharacterAtATime) {
  struct Case {
    char32_t c;
    std::string ascii, cp437;
  };
  const std::vector<Case> cases = {
      {U'A', "A", "A"},     {U'é', "e", "\x82"},   {U'ß', "ss", "\xe1"}, {U'æ', "ae", "\x91"},
      {U'Œ', "OE", "OE"},   {U'ł', "l", "l"},      {U'“', "\"", "\""},   {U'”', "\"", "\""},
      {U'‘', "'", "'"},     {U'’', "'", "'"},      {U'–', "-", "-"},     {U'—', "-", "-"},
      {U'…', "...", "..."}, {U'\u00a0', " ", " "}, {U'€', "EUR", "EUR"}, {U'½', " 1/2", "\xab"},
      {U'Ω', "O", "\xea"},  {U'☃', "?", "?"},      {U'\u0301', "", ""},  {U'\u200b', "", ""},
      {U'×', "*", "*"},     {U'Ж', "Z", "Z"},      {U'‰', "%o", "%o"},   {U'™', "TM", "TM"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<unsigned>(c.c));
    std::string ascii, cp437;
    gw::appendPrinted(ascii, c.c, gw::PrinterCharset::ascii);
    gw::appendPrinted(cp437, c.c, gw::PrinterCharset::cp437);
    EXPECT_EQ(showBytes(ascii), showBytes(c.ascii));
    EXPECT_EQ(showBytes(cp437), showBytes(c.cp437));
  }
}

// Short lines of a dozen scripts, and ICU's "Any-Latin; Latin-ASCII" of each
// after NFC: what they print as, and how many columns they take.
TEST(Transliterate, EveryScriptPrintsInLatinLetters) {
  struct Case {
    const char* script;
    std::string text, printed;
  };
  const std::vector<Case> cases = {
      {"Vietnamese", "Tr\u1ea7n Ng\u1ecdc Qu\u00e2n", "Tran Ngoc Quan"},
      {"Russian", "\u041f\u0440\u0438\u0432\u0435\u0442, \u043c\u0438\u0440", "Privet, mir"},
      {"Greek", "\u039a\u03b1\u03bb\u03b7\u03bc\u03ad\u03c1\u03b1 \u03ba\u03cc\u03c3\u03bc\u03b5",
       "Kalemera kosme"},
      {"Hebrew", "\u05e9\u05dc\u05d5\u05dd \u05e2\u05d5\u05dc\u05dd", "slwm 'wlm"},
      {"Arabic", "\u0645\u0631\u062d\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645",
       "mrhba bal'alm"},
      {"Chinese", "\u4f60\u597d\uff0c\u4e16\u754c", "ni hao, shi jie"},
      {"Japanese", "\u3053\u3093\u306b\u3061\u306f \u30ab\u30bf\u30ab\u30ca",
       "kon'nichiha katakana"},
      {"Korean", "\uc548\ub155\ud558\uc138\uc694", "annyeonghaseyo"},
      {"Hindi", "\u0928\u092e\u0938\u094d\u0924\u0947 \u0939\u093f\u0928\u094d\u0926\u0940",
       "namaste hindi"},
      {"Thai", "\u0e2a\u0e27\u0e31\u0e2a\u0e14\u0e35\u0e04\u0e23\u0e31\u0e1a", "swasdi khrab"},
      {"Armenian", "\u0532\u0561\u0580\u0565\u0582 \u0541\u0565\u0566", "Barew Jez"},
      {"Georgian", "\u10d2\u10d0\u10db\u10d0\u10e0\u10ef\u10dd\u10d1\u10d0", "gamarjoba"},
      // Accents typed after their letters: composed first, so the short i
      // stays a letter of its own.
      {"combining accents", "Cafe\u0301 Tra\u0302\u0300n \u041c\u043e\u0438\u0306",
       "Cafe Tran Moj"},
      {"signs", "5 \u20ac, 3 \u2030, Gridweaver\u2122 \u2014 \u201cok\u201d\u2026",
       "5 EUR, 3 %o, GridweaverTM - \"ok\"..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    const Reading r = readThrough(c.text + "\n", {});
    EXPECT_EQ(show(r.lines), show({c.printed}));
    EXPECT_EQ(r.lastLength, c.printed.size()) << "columns are counted as printed";
    EXPECT_EQ(r.counts.unknownCharacters, 0);
    EXPECT_EQ(gw::printedText(c.text, gw::PrinterCharset::ascii), c.printed);
  }
}

// An accent typed after its letter joins it first, so that the code page's
// accented letter prints; where the code page has none, the plain letter.
TEST(Transliterate, AccentsTypedAfterTheLetterJoinIt) {
  struct Case {
    const char* name;
    std::string text;
    TextOptions options;
    std::string printed;
  };
  const std::vector<Case> cases = {
      {"cp437, after ASCII", "cafe\u0301 n\u0303o A\u030a\n", cp437Charset(), "caf\x82 \xa4o \x8f"},
      {"cp437, none for it", "o\u0328 x\u0301\n", cp437Charset(), "o x"},
      {"cp437, after a tab", "\t\u0301x\n", cp437Charset(), "        x"},
      {"ascii", "cafe\u0301 n\u0303o\n", {}, "cafe no"},
      {"cp437, a CR LF line", "cafe\u0301\r\n", cp437Charset(), "caf\x82"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Reading r = readThrough(c.text, c.options);
    EXPECT_EQ(show(r.lines), show({c.printed}));
    EXPECT_EQ(r.lastLength, c.printed.size());
    // A title's text the same.
    std::string text = c.text.substr(0, c.text.find_first_of("\r\n"));
    if (text.find('\t') == std::string::npos) {
      EXPECT_EQ(showBytes(gw::printedText(text, c.options.charset)), showBytes(c.printed));
    }
  }
}

TEST(Transliterate, CodePage437KeepsItsOwnLettersFirst) {
  // The code page's Greek letters and accented Latin ones stay; the others
  // go through ICU.
  const Reading r = readThrough("\u03b1\u03b2\u03b3 \u00e9\u00c3 \u0416\n", cp437Charset());
  EXPECT_EQ(show(r.lines), show({"\xe0"
                                 "bg \x82"
                                 "A Z"}));
}

// The table of Latin letters is ICU's wherever ICU gives ASCII: the letters
// of a Latin text print the same through either. The soft hyphen alone
// prints as nothing rather than a hyphen in the middle of a word.
TEST(Transliterate, TheLatinTableIsIcus) {
  gw::Transliterator t;
  for (char32_t c = 0xA0; c < 0x180; ++c) {
    if (c == 0xAD) continue;
    std::string viaIcu;
    const char32_t run[] = {c};
    t.appendRun(viaIcu, {run, 1});
    EXPECT_EQ(viaIcu, gw::kLatinAscii[c - 0xA0]) << "U+" << std::hex << static_cast<unsigned>(c);
  }
}

// Ideographs are looked up one by one: the line still reads as ICU reads
// it whole, next to kana, Hangul and punctuation too.
TEST(Transliterate, IdeographsOneByOneReadAsTheWholeLine) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::Transliterator> icu(
      icu::Transliterator::createInstance("Any-Latin; Latin-ASCII", UTRANS_FORWARD, status));
  ASSERT_TRUE(U_SUCCESS(status));
  std::vector<icu::UnicodeString> lines;
  for (const char* fixed :
       {"\u4f60\u597d\uff0c\u4e16\u754c", "\u65e5\u672c\u8a9e\u306e\u30c6\u30ad\u30b9\u30c8",
        "\u4e2d\u56fd\uc911\uad6d", "\u306e\u65e5\u672c", "\uff0c\u4e16\u754c\u3002"})
    lines.push_back(icu::UnicodeString::fromUTF8(fixed));
  // And lines drawn from ideographs, hiragana, Hangul and CJK punctuation.
  const char32_t kinds[][2] = {
      {0x4E00, 3000}, {0x3042, 80}, {0xAC00, 2000}, {0xFF0C, 1}, {0x3002, 1}};
  std::uint32_t seed = 12345;
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u, seed >> 8; };
  for (int n = 0; n < 300; ++n) {
    icu::UnicodeString line;
    for (std::uint32_t k = 0, len = 2 + next() % 10; k < len; ++k) {
      const auto& kind = kinds[next() % 5];
      line.append(static_cast<UChar32>(kind[0] + next() % kind[1]));
    }
    lines.push_back(line);
  }
  for (const icu::UnicodeString& line : lines) {
    std::string text, whole;
    line.toUTF8String(text);
    icu::UnicodeString latin = line;
    icu->transliterate(latin);
    latin.toUTF8String(whole);
    EXPECT_EQ(gw::printedText(text, gw::PrinterCharset::ascii), whole) << text;
  }
}

// The program tells a combining mark by its own table, made from ICU when
// it is built: the table and ICU agree on every code point.
TEST(Transliterate, TheMarkTableIsIcus) {
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    const auto type = u_charType(static_cast<UChar32>(c));
    const bool mark = type == U_NON_SPACING_MARK || type == U_ENCLOSING_MARK;
    ASSERT_EQ(gw::isCombiningMark(c), mark) << "U+" << std::hex << static_cast<unsigned>(c);
  }
}

// Without the ICU module, the characters that need it print as ICU would
// have left them: the table's signs, "?" for letters, marks dropped, each
// "?" counted; the transliterator says why ICU was not there.
struct WithoutIcuModule : ::testing::Test {
  static const gw::IcuEntries& missing() {
    static const gw::IcuEntries entries{nullptr, "gridweaver-icu.so: not found"};
    return entries;
  }
  void SetUp() override { gw::icuEntryTable().provide(&missing); }
  void TearDown() override { gw::icuEntryTable().provide(&gw::icuModuleEntries); }
};

TEST_F(WithoutIcuModule, RunsPrintWithTheirSignsAndQuestionMarks) {
  struct Case {
    std::u32string run;
    gw::PrinterCharset charset;
    std::string printed;
    long unknown;
  };
  const Case cases[] = {
      {U"\u0416\u0443\u043a", gw::PrinterCharset::ascii, "???", 3},
      {U"\u201cx\u201d\u2026", gw::PrinterCharset::ascii, "\"x\"...", 0},
      {U"e\u0301\u20ac", gw::PrinterCharset::ascii, "eEUR", 0},
      // Code page 437's own letters need no ICU.
      {U"\u03b1\u0416\u00e9", gw::PrinterCharset::cp437, "\xe0?\x82", 1},
  };
  for (const Case& c : cases) {
    gw::Transliterator t(c.charset);
    EXPECT_EQ(t.icuMissing(), nullptr);
    std::string out;
    EXPECT_EQ(t.appendRun(out, c.run), c.unknown) << c.printed;
    EXPECT_EQ(showBytes(out), showBytes(c.printed));
    ASSERT_NE(t.icuMissing(), nullptr) << c.printed;
    EXPECT_EQ(*t.icuMissing(), "gridweaver-icu.so: not found");
  }
}

TEST(Transliterate, WithItsModuleNothingIsMissing) {
  gw::Transliterator t;
  std::string out;
  EXPECT_EQ(t.appendRun(out, U"\u0416\u0443\u043a"), 0);
  EXPECT_EQ(out, "Zuk");
  EXPECT_EQ(t.icuMissing(), nullptr);
}

// A title is text like any line of a file.
TEST(Transliterate, AWholeTextPrintsAsItsLinesWould) {
  long unknown = 0;
  EXPECT_EQ(gw::printedText("Caf\u00e9 Z\u00fcrich", gw::PrinterCharset::ascii, &unknown),
            "Cafe Zurich");
  EXPECT_EQ(unknown, 0);
  EXPECT_EQ(showBytes(gw::printedText("Caf\u00e9", gw::PrinterCharset::cp437)),
            showBytes("Caf\x82"));
  EXPECT_EQ(gw::printedText("a\tb\xff\xc3(\u2603", gw::PrinterCharset::ascii, &unknown),
            "a b??"
            "(?");
  EXPECT_EQ(unknown, 3);
}

}  // namespace

namespace {

// The reader's echo shows each line as it will print.
TEST(Conditioning, TheEchoShowsTheLineAsItPrints) {
  struct Case {
    gw::PrinterCharset charset;
    std::string shown;
  };
  for (const Case& c : {Case{gw::PrinterCharset::ascii, "Cafe \"creme\"... x"},
                        Case{gw::PrinterCharset::cp437, "Caf\x82 \"cr\x8ame\"... x"}}) {
    gwtest::JobRig j;
    gw::chooseRightJustify(j.p);  // off: the line as it stands
    j.p.textOptions->charset = c.charset;
    j.openInput(
        "first\nCaf\xc3\xa9 \xe2\x80\x9c"
        "cr\xc3\xa8me\xe2\x80\x9d\xe2\x80\xa6\tx\n");
    ASSERT_TRUE(j.p.conditioning->begin(j.p.input, *j.p.textOptions));
    ASSERT_EQ(gw::fillChunk(j.p, true), gw::ChunkOutcome::inputEnded);
    EXPECT_EQ(showBytes(j.p.screen().rowText(16).substr(2, c.shown.size())), showBytes(c.shown));
    EXPECT_EQ(showBytes(std::string(j.p.lines.line(2).view())), showBytes(c.shown));
  }
}

}  // namespace
