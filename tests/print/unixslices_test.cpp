// The parallel road for a file read the unix way against the one thread
// road: the same printer bytes, the same notes (controls dropped, "?" put,
// lines folded, each with its first line), the same end, for modern text of
// every kind (UTF-8 Latin and Cyrillic, tabs, form feeds, carriage returns,
// controls, overstrike, long lines) wherever on a page it falls, with
// batches of one to three pages, and on the documents Debian ships.
#include "print/unixslices.hpp"

#include <gtest/gtest.h>
#include <iconv.h>
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "print/chunkreader.hpp"
#include "print/parallel.hpp"
#include "print/pipeline_rig.hpp"
#include "print/printjob.hpp"
#include "support/bothroads.hpp"
#include "support/documents.hpp"

namespace {

using gwtest::RoadJob;
using gwtest::RoadResult;

std::string convertTo(const std::string& utf8, const std::string& encoding);

// Line i of a made-up text of `words`, at most `width` characters.
std::string textLine(int i, int width, const std::vector<std::string>& words) {
  unsigned x = 2654435761u * static_cast<unsigned>(i + 1);
  auto next = [&x] { return (x = x * 1103515245u + 12345u) >> 16; };
  if (next() % 13 == 0) return "";
  std::string line(next() % 5 == 0 ? 2 : 0, ' ');
  std::size_t columns = line.size();
  const auto target = static_cast<std::size_t>(width) - next() % 10;
  for (;;) {
    const std::string& word = words[next() % words.size()];
    // A word's letters print as at most one character each here.
    std::size_t letters = 0;
    for (const char c : word) letters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    if (columns + letters + 1 > target) break;
    if (columns > 0) {
      line += ' ';
      ++columns;
    }
    line += word;
    columns += letters;
  }
  return line;
}

const std::vector<std::string> kAscii = {"the", "of", "printer", "column", "page", "a", "dot"};
const std::vector<std::string> kLatin = {"thé", "pâge", "Größe", "naïve", "œuvre", "año", "dot"};
const std::vector<std::string> kCyrillic = {"дом", "газета", "страница", "печать", "и", "в"};

std::string lines(int from, int count, int width, const std::vector<std::string>& words = kAscii,
                  const std::string& end = "\n") {
  std::string out;
  for (int i = from; i < from + count; ++i) out += textLine(i, width, words) + end;
  return out;
}

// `pages` pages, each ended by a form feed of one kind or by its lines
// running out: after text, alone on a line, with CR LF after it, two in a
// row, one that starts a page, at the end of a line that fills the page.
std::string formFeeds(int c, int w, int pages) {
  std::string out;
  for (int k = 0; k < pages; ++k) {
    const int at = 5 + 7 * k % (c - 10);
    switch (k % 7) {
      case 0:
        out += lines(k, at, w) + "text\f\n";
        break;
      case 1:
        out += lines(k, at, w) + "\f\n";
        break;
      case 2:
        out += lines(k, at, w) + "x\f\r\n";
        break;
      case 3:
        out += lines(k, at, w) + "\f\f\ny\n" + lines(k, 3, w);
        break;
      case 4:
        out += "\fstarts\n" + lines(k, c - 1, w);
        break;
      case 5:
        out += lines(k, c - 1, w) + "last\f\n";
        break;
      default:
        out += lines(k, c, w);
        break;
    }
  }
  return out + lines(0, c / 2, w);
}

struct InputCase {
  const char* name;
  std::function<std::string(int chunk, int width)> make;
};

void PrintTo(const InputCase& c, std::ostream* os) { *os << c.name; }

// `what` put into the text at line `at`, in the middle of it.
std::string withAt(int c, int w, int at, const std::string& what,
                   const std::vector<std::string>& words = kAscii) {
  return lines(0, at, w, words) + "ab" + what + "cd\n" + lines(at + 1, 3 * c, w, words);
}

const std::vector<InputCase>& inputs() {
  static const std::vector<InputCase> all = {
      {"ASCII, three pages and a part", [](int c, int w) { return lines(0, 3 * c + c / 2, w); }},
      {"UTF-8 Latin", [](int c, int w) { return lines(0, 4 * c + 3, w, kLatin); }},
      {"Cyrillic", [](int c, int w) { return lines(0, 4 * c + 3, w, kCyrillic); }},
      {"ends right at a page edge", [](int c, int w) { return lines(0, 3 * c, w); }},
      {"no line end at the end", [](int c, int w) { return lines(0, 3 * c, w) + "last"; }},
      {"tabs on every page",
       [](int c, int w) {
         std::string out;
         for (int i = 0; i < 4 * c; ++i)
           out += (i % 9 == 0 ? "\tx\ty" : textLine(i, w, kAscii)) + "\n";
         return out;
       }},
      {"a bell on page three", [](int c, int w) { return withAt(c, w, 2 * c + 5, "\a"); }},
      {"a bell on page one and one on page three",
       [](int c, int w) {
         std::string t = withAt(c, w, 2 * c + 5, "\a");
         return "x\ay\n" + t;
       }},
      {"invalid UTF-8 on page two",
       [](int c, int w) { return withAt(c, w, c + 1, "\xC3(", kLatin); }},
      {"a character with no form on page three",
       [](int c, int w) { return withAt(c, w, 2 * c, "\u0f00", kLatin); }},
      {"a form feed in page two", [](int c, int w) { return withAt(c, w, c + 7, "\f"); }},
      {"a form feed ending page two's last line",
       [](int c, int w) { return lines(0, 2 * c - 1, w) + "end\f\n" + lines(0, 2 * c, w); }},
      {"a form feed starting page three",
       [](int c, int w) { return lines(0, 2 * c, w) + "\fstart\n" + lines(0, 2 * c, w); }},
      {"form feeds of every kind, one a page", [](int c, int w) { return formFeeds(c, w, 12); }},
      {"CR LF line ends", [](int c, int w) { return lines(0, 3 * c + 4, w, kLatin, "\r\n"); }},
      {"a lone carriage return on page two",
       [](int c, int w) { return withAt(c, w, c + 3, "\r"); }},
      {"a line to fold on page two",
       [](int c, int w) {
         return lines(0, c + 4, w) + std::string(static_cast<std::size_t>(w) + 9, 'q') + "\n" +
                lines(0, 2 * c, w);
       }},
      {"a line to fold last on page one",
       [](int c, int w) {
         return lines(0, c - 1, w) + std::string(static_cast<std::size_t>(3 * w), 'q') + "\n" +
                lines(0, 2 * c, w);
       }},
      {"a line of 300 characters on page three",
       [](int c, int w) {
         return lines(0, 2 * c + 2, w) + std::string(300, 'z') + "\n" + lines(0, c, w);
       }},
      {"overstrike on page two", [](int c, int w) { return withAt(c, w, c + 2, "x\bx_\by"); }},
      {"a terminal's colours on page two",
       [](int c, int w) { return withAt(c, w, c + 2, "\x1b[1;31m"); }},
      {"letters beyond ASCII at both ends of every line",
       [](int c, int w) {
         std::string out;
         for (int i = 0; i < 4 * c; ++i)
           out += (i % 2 ? "\u00e9" : "\u0434") + textLine(i, w - 2, kLatin) + "\u00e0\n";
         return out;
       }},
      {"a tab last on every page's last line and first on the next's",
       [](int c, int w) {
         std::string out;
         for (int i = 0; i < 4 * c; ++i)
           out += (i % c == 0 ? "\t" : "") + textLine(i, w - 8, kAscii) +
                  (i % c == c - 1 ? "\t" : "") + "\n";
         return out;
       }},
      {"a Ctrl-Z on page three", [](int c, int w) { return withAt(c, w, 2 * c + 1, "\x1a"); }},
      {"an accent after its letter on page two",
       [](int c, int w) { return withAt(c, w, c + 2, "e\u0301", kCyrillic); }},
  };
  return all;
}

struct SettingsCase {
  const char* name;
  std::function<void(gw::PrintOptions&)> set;
};

const std::vector<SettingsCase>& settings() {
  static const std::vector<SettingsCase> all = {
      {"epson, 2 columns, title, numbers", [](gw::PrintOptions& o) { o.title = "Title"; }},
      {"panasonic, 3 columns, bold, no justify",
       [](gw::PrintOptions& o) {
         o.printer = "panasonic";
         o.columns = 3;
         o.bold = true;
         o.noJustify = true;
       }},
      {"epson, 4 columns, lines cut, tabs of 4",
       [](gw::PrintOptions& o) {
         o.columns = 4;
         o.text.longLines = gw::LongLines::cut;
         o.text.tabSize = 4;
       }},
      {"gemini, 2 condensed, long lines stop the job",
       [](gw::PrintOptions& o) {
         o.printer = "gemini";
         o.condensed = true;
         o.text.longLines = gw::LongLines::stop;
       }},
      {"gemini, national sets",
       [](gw::PrintOptions& o) {
         o.printer = "gemini";
         o.text.charset = gw::PrinterCharset::national;
       }},
  };
  return all;
}

int chunkOf(const gw::PrintOptions& o) { return 53 * (o.columns == 2 ? 2 : o.columns); }
int widthOf(const gw::PrintOptions& o) { return o.columns == 2 ? (o.condensed ? 60 : 34) : 28; }

std::string firstDifference(const std::string& a, const std::string& b) {
  std::size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size()) +
         ", first difference at byte " + std::to_string(i);
}

void expectSameRoads(RoadJob job, bool unixReading = true) {
  if (unixReading) job.options.text.reading = gw::TextReading::unix;
  job.threads = 1;
  const RoadResult one = gwtest::runRoad(job);
  for (int perBatch = 1; perBatch <= 3; ++perBatch) {
    job.threads = 3;
    job.pagesPerBatch = perBatch;
    SCOPED_TRACE("pages a batch: " + std::to_string(perBatch));
    const RoadResult many = gwtest::runRoad(job);
    EXPECT_TRUE(one.bytes == many.bytes) << firstDifference(one.bytes, many.bytes);
    EXPECT_EQ(one.end, many.end);
    EXPECT_EQ(one.messages, many.messages);
    EXPECT_EQ(one.pages, many.pages);
    EXPECT_EQ(one.pageNumber, many.pageNumber);
    EXPECT_EQ(one.linesRead, many.linesRead);
  }
}

class UnixSlices : public ::testing::TestWithParam<InputCase> {
 protected:
  gwtest::TempDir dir;
};

TEST_P(UnixSlices, PrintAsOneThreadForEverySetting) {
  for (const SettingsCase& s : settings()) {
    SCOPED_TRACE(s.name);
    RoadJob job;
    s.set(job.options);
    job.path = dir.write("in.txt", GetParam().make(chunkOf(job.options), widthOf(job.options)));
    expectSameRoads(job);
  }
}

INSTANTIATE_TEST_SUITE_P(Inputs, UnixSlices, ::testing::ValuesIn(inputs()),
                         [](const ::testing::TestParamInfo<InputCase>& info) {
                           std::string name;
                           for (const char c : std::string(info.param.name))
                             name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           return name;
                         });

// The documents Debian ships, read the unix way: licences, and the
// copyright files (UTF-8 names among them) of the packages installed.
TEST(UnixSlices, DebianDocumentsPrintAsOneThread) {
  std::vector<std::string> files;
  for (const char* f : {"/usr/share/common-licenses/GPL-3", "/usr/share/common-licenses/Apache-2.0",
                        "/usr/share/common-licenses/Artistic"})
    if (std::filesystem::exists(f)) files.push_back(f);
  std::vector<std::string> copyrights;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator("/usr/share/doc", ec)) {
    const auto c = e.path() / "copyright";
    if (std::filesystem::is_regular_file(c, ec) && std::filesystem::file_size(c, ec) > 20000)
      copyrights.push_back(c.string());
  }
  std::sort(copyrights.begin(), copyrights.end());
  for (std::size_t i = 0; i < copyrights.size() && i < 12; ++i) files.push_back(copyrights[i]);
  ASSERT_FALSE(files.empty());
  for (const std::string& f : files) {
    SCOPED_TRACE(f);
    RoadJob job;
    job.options.columns = 3;
    job.path = f;
    expectSameRoads(job);
  }
}

// Inputs the fuzzing found, each with the settings it was found under. A
// form feed at the end of a slice: the worker went on reading a slice it
// had used up, from an empty view with no bytes behind it.
TEST(UnixSlices, FuzzFoundInputsPrintAsOneThread) {
  struct Found {
    const char* name;
    std::string bytes;
  };
  const Found found[] = {
      {"a form feed ends the slice", std::string("\x7f\0\0\f=,", 6)},
      {"form feeds and nothing else", std::string("\f\f\f")},
      {"a line then a form feed at the end", std::string("a\n\f")},
  };
  gwtest::TempDir dir;
  for (const Found& f : found) {
    SCOPED_TRACE(f.name);
    const std::string path = dir.write("found.txt", f.bytes);
    for (const bool viaStandardInput : {false, true}) {
      RoadJob job;
      job.options.printer = "gemini";
      job.options.columns = 2;
      job.options.text.longLines = gw::LongLines::cut;
      job.options.text.tabSize = 3;
      job.path = path;
      job.viaStandardInput = viaStandardInput;
      job.printerFailsAfter = 226 * 97;
      job.batchInput = 227 * 64;
      expectSameRoads(job);
    }
  }
}

// In UTF-16 the byte 26 is part of characters such as U+011A: a file with
// one on every line is printed whole on both roads, not ended at the first.
TEST(UnixSlices, AByte26InUtf16EndsNothing) {
  std::u16string text;
  for (int i = 1; i <= 2000; ++i) {
    text += u"\u011amil-";
    for (const char c : std::to_string(i)) text += static_cast<char16_t>(c);
    text += u"\n";
  }
  std::string bytes = "\xff\xfe";
  for (const char16_t u : text) {
    bytes += static_cast<char>(u & 0xFF);
    bytes += static_cast<char>(u >> 8);
  }
  gwtest::TempDir dir;
  RoadJob job;
  job.options.columns = 3;
  job.path = dir.write("wide.txt", bytes);
  expectSameRoads(job, false);
  job.threads = 3;
  const RoadResult printed = gwtest::runRoad(job);
  EXPECT_NE(printed.bytes.find("Emil-2000"), std::string::npos);
  EXPECT_EQ(printed.linesRead, 2000);
}

// The comparisons mean something only if the workers print: a modern text
// with tabs, accents, Cyrillic and a control character has every page that
// has input after it printed on the parallel road, and the note of the
// control names its line as the one thread road would.
TEST(UnixSlices, WorkersPrintEveryPageOfPlainModernText) {
  gwtest::JobRig rig;
  rig.keys.keysCome = false;
  rig.p.jobThreads = {3, 2, 128 * 1024, 0};
  const int chunk = rig.p.settings.geometry.chunkLines;
  const std::string text = lines(0, 2 * chunk, 20, kLatin) + "\tindented\n" +
                           lines(0, 2 * chunk - 2, 20, kCyrillic) + "x\ay\n" + lines(0, chunk, 20);
  rig.openInput(text);
  ASSERT_TRUE(rig.p.conditioning->begin(rig.p.input, *rig.p.textOptions));
  ASSERT_TRUE(rig.p.conditioning->active());
  ASSERT_TRUE(gw::takesParallelRoad(rig.p));
  const gw::ParallelRun run = gw::printInParallel(rig.p);
  EXPECT_EQ(run.pages, 4) << "the fifth page has no input after it";
  EXPECT_EQ(gw::continueOpenFile(rig.p, gw::fillChunk(rig.p, false)), gw::JobEnd::completed);
  EXPECT_EQ(rig.p.conditioning->counts().controlsDropped, 1);
  EXPECT_EQ(rig.p.conditioning->counts().firstControlLine, 4 * chunk);
}

// A form feed ends its page on the threaded road as on one thread: every
// page of a text of form feeds of every kind but the last is the workers'.
TEST(UnixSlices, WorkersPrintPagesEndedByFormFeeds) {
  int pages[2] = {0, 0};
  std::string printed[2];
  for (const int threads : {1, 3}) {
    gwtest::JobRig rig;
    rig.keys.keysCome = false;
    rig.p.jobThreads = {threads, 2, 128 * 1024, 0};
    const int chunk = rig.p.settings.geometry.chunkLines;
    rig.openInput(formFeeds(chunk, 20, 21));
    // Read the unix way, though a form feed has a CR LF after it.
    gw::TextOptions options = *rig.p.textOptions;
    options.reading = gw::TextReading::unix;
    ASSERT_TRUE(rig.p.conditioning->begin(rig.p.input, options));
    bool first = true;
    if (threads > 1) {
      ASSERT_TRUE(gw::takesParallelRoad(rig.p));
      pages[1] = gw::printInParallel(rig.p).pages;
      first = false;
    }
    EXPECT_EQ(gw::continueOpenFile(rig.p, gw::fillChunk(rig.p, first)), gw::JobEnd::completed);
    printed[threads > 1] = rig.printed();
  }
  // Every page ends with a form feed and a reset.
  for (std::size_t at = 0; (at = printed[0].find("\f\x1b@", at)) != std::string::npos; ++at)
    ++pages[0];
  EXPECT_TRUE(printed[0] == printed[1]) << firstDifference(printed[0], printed[1]);
  EXPECT_GE(pages[0], 21);
  EXPECT_EQ(pages[1], pages[0] - 1) << "all but the last page on the workers";
}

// With --long-lines cut a long line takes one place, so its page is the
// workers': every page but the last of a text with long lines (of 300
// characters too, handed over in pieces) on every page, the count of lines
// cut and the first one's number as on one thread.
TEST(UnixSlices, WorkersPrintPagesWithLinesCut) {
  gw::LineConditioner::LongLine held[2];
  std::string printed[2];
  int pages = 0;
  for (const int threads : {1, 3}) {
    gwtest::JobRig rig;
    rig.keys.keysCome = false;
    rig.p.jobThreads = {threads, 2, 128 * 1024, 0};
    const int chunk = rig.p.settings.geometry.chunkLines;
    std::string text = lines(0, 17, 20);
    for (int page = 0; page < 8; ++page)
      text += std::string(page % 2 ? 300 : 40, static_cast<char>('a' + page)) + "\n" +
              lines(page, chunk - 1, 20, kLatin);
    rig.openInput(text);
    gw::TextOptions options = *rig.p.textOptions;
    options.longLines = gw::LongLines::cut;
    ASSERT_TRUE(rig.p.conditioning->begin(rig.p.input, options));
    bool first = true;
    if (threads > 1) {
      ASSERT_TRUE(gw::takesParallelRoad(rig.p));
      pages = gw::printInParallel(rig.p).pages;
      first = false;
    }
    EXPECT_EQ(gw::continueOpenFile(rig.p, gw::fillChunk(rig.p, first)), gw::JobEnd::completed);
    printed[threads > 1] = rig.printed();
    held[threads > 1] = rig.p.conditioning->longLine;
  }
  EXPECT_TRUE(printed[0] == printed[1]) << firstDifference(printed[0], printed[1]);
  EXPECT_EQ(pages, 8);
  EXPECT_EQ(held[0].count, 8);
  EXPECT_EQ(held[0].count, held[1].count);
  EXPECT_EQ(held[0].firstLine, 18);
  EXPECT_EQ(held[0].firstLine, held[1].firstLine);
}

TEST(UnixSlices, TakenOnlyWhereTheBytesAloneSayHowTheyRead) {
  struct Case {
    const char* name;
    std::string text;
    gw::PrinterCharset charset;
    const char* encoding;
    bool taken;
  };
  const std::string body = lines(0, 300, 20, kLatin);
  const std::string latin1 = "caf\xE9\n" + lines(0, 300, 20);
  const std::vector<Case> cases = {
      {"UTF-8", body, gw::PrinterCharset::ascii, "auto", true},
      {"UTF-8 with CR LF", lines(0, 300, 20, kLatin, "\r\n"), gw::PrinterCharset::ascii, "auto",
       true},
      {"a byte order mark", "\xEF\xBB\xBF" + body, gw::PrinterCharset::ascii, "auto", true},
      {"code page 437", body, gw::PrinterCharset::cp437, "auto", true},
      {"CP1252, guessed", latin1, gw::PrinterCharset::ascii, "auto", true},
      {"Latin-1, named", latin1, gw::PrinterCharset::ascii, "latin1", true},
      {"EUC-JP", latin1, gw::PrinterCharset::ascii, "EUC-JP", true},
      // A line's conversion depends on the lines before it: a shift into
      // another set, a letter held back for an accent that may follow.
      {"ISO-2022-JP", latin1, gw::PrinterCharset::ascii, "ISO-2022-JP", false},
      {"CP1255", latin1, gw::PrinterCharset::ascii, "CP1255", false},
      {"national sets", body, gw::PrinterCharset::national, "auto", true},
      {"UTF-16", std::string("\xFF\xFE", 2) + convertTo(body, "UTF-16LE"),
       gw::PrinterCharset::ascii, "auto", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gwtest::JobRig rig;
    rig.keys.keysCome = false;
    rig.p.jobThreads = {3, 2, 128 * 1024, 0};
    rig.openInput(c.text);
    gw::TextOptions options = *rig.p.textOptions;
    options.charset = c.charset;
    options.encoding = c.encoding;
    ASSERT_TRUE(rig.p.conditioning->begin(rig.p.input, options));
    EXPECT_EQ(gw::takesParallelRoad(rig.p), c.taken);
  }
}

// --- Every kind of text on the threaded road --------------------------------

// `utf8` in `encoding` by iconv, a byte iconv cannot convert kept as it is
// (so invalid sequences stay invalid), a character the encoding lacks as
// iconv's transliteration gives it.
std::string convertTo(const std::string& utf8, const std::string& encoding) {
  const iconv_t cd = ::iconv_open((encoding + "//TRANSLIT").c_str(), "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) return {};
  std::string in = utf8;
  std::string out(4 * in.size() + 16, '\0');
  char* from = in.data();
  std::size_t fromLeft = in.size();
  char* to = out.data();
  std::size_t toLeft = out.size();
  while (fromLeft > 0) {
    if (::iconv(cd, &from, &fromLeft, &to, &toLeft) != static_cast<std::size_t>(-1)) break;
    if (toLeft == 0) break;
    *to++ = *from++;
    --fromLeft;
    --toLeft;
  }
  ::iconv_close(cd);
  out.resize(out.size() - toLeft);
  return out;
}

std::string crlf(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// A kind of text file: how it is made from UTF-8 with LF lines, and how it
// is read.
struct Kind {
  const char* name;
  std::function<std::string(const std::string&)> make;
  const char* encoding = "auto";
  gw::PrinterCharset charset = gw::PrinterCharset::ascii;
  // Bytes that are not a character of the kind's encoding. (Not for a
  // UTF-8 file read the DOS way: it would be read as its bytes.)
  const char* wrong = "";
};

const std::vector<Kind>& kinds() {
  static const std::vector<Kind> all = {
      {"UTF-8, CR LF", [](const std::string& t) { return crlf(t); }},
      {"UTF-8 with a byte order mark", [](const std::string& t) { return "\xEF\xBB\xBF" + t; },
       "utf-8", gw::PrinterCharset::ascii, "\xC3("},
      {"UTF-8, CR LF, a byte order mark",
       [](const std::string& t) { return "\xEF\xBB\xBF" + crlf(t); }},
      {"UTF-8, code page 437", [](const std::string& t) { return t; }, "auto",
       gw::PrinterCharset::cp437},
      {"Latin-1", [](const std::string& t) { return convertTo(t, "LATIN1"); }, "latin1"},
      // The page's cells laid out by the printer stream, the set in force
      // running on along each row.
      {"UTF-8, national sets", [](const std::string& t) { return t; }, "auto",
       gw::PrinterCharset::national, "\xC3("},
      {"CP1252, CR LF, national sets",
       [](const std::string& t) { return crlf(convertTo(t, "CP1252")); }, "cp1252",
       gw::PrinterCharset::national, "\x81"},
      {"CP1252, CR LF", [](const std::string& t) { return crlf(convertTo(t, "CP1252")); }, "cp1252",
       gw::PrinterCharset::ascii, "\x81"},
      // Not UTF-8: read as CP1252 by guess.
      {"CP1252, guessed",
       [](const std::string& t) { return "caf\xE9\n" + convertTo(t, "CP1252"); }},
      {"KOI8-R", [](const std::string& t) { return convertTo(t, "KOI8-R"); }, "KOI8-R"},
      {"ISO-8859-5, code page 437", [](const std::string& t) { return convertTo(t, "ISO-8859-5"); },
       "ISO-8859-5", gw::PrinterCharset::cp437},
      {"UTF-16LE", [](const std::string& t) { return "\xFF\xFE" + convertTo(t, "UTF-16LE"); }},
      {"UTF-16BE, CR LF",
       [](const std::string& t) { return "\xFE\xFF" + convertTo(crlf(t), "UTF-16BE"); }},
      {"UTF-32LE",
       [](const std::string& t) {
         return std::string("\xFF\xFE\0\0", 4) + convertTo(t, "UTF-32LE");
       }},
      {"UTF-32BE, code page 437",
       [](const std::string& t) {
         return std::string("\0\0\xFE\xFF", 4) + convertTo(t, "UTF-32BE");
       },
       "auto", gw::PrinterCharset::cp437},
      {"EUC-JP", [](const std::string& t) { return convertTo(t, "EUC-JP"); }, "EUC-JP",
       gw::PrinterCharset::ascii, "\xA1"},
  };
  return all;
}

class SliceKinds : public ::testing::TestWithParam<Kind> {
 protected:
  gwtest::TempDir dir;
};

void PrintTo(const Kind& k, std::ostream* os) { *os << k.name; }

// Every edge case above, in each kind, read as the kind's file is read (a
// CR LF file the DOS way), prints on several threads as on one.
TEST_P(SliceKinds, EdgeCasesPrintAsOneThread) {
  const Kind& kind = GetParam();
  for (const InputCase& input : inputs()) {
    SCOPED_TRACE(input.name);
    for (const char* columns : {"2", "3"}) {
      RoadJob job;
      job.options.columns = columns[0] - '0';
      job.options.text.encoding = kind.encoding;
      job.options.text.charset = kind.charset;
      const std::string text = input.make(chunkOf(job.options), widthOf(job.options));
      job.path = dir.write("in.txt", kind.make(text));
      expectSameRoads(job, false);
    }
  }
}

std::string readGzip(const std::string& path) { return gwtest::readDocument(path, 400000); }

// A man page as man writes it for a terminal of 60 columns, in UTF-8
// (its dashes and quotes beyond ASCII); empty without man.
std::string manPage(const std::string& name) { return gwtest::manPage(name, 60, "UTF-8"); }

// Debian's documents: licences, changelogs (UTF-8 names), man pages as
// text, each made into every kind.
std::vector<std::pair<std::string, std::string>> documents() {
  std::vector<std::pair<std::string, std::string>> out;
  for (const char* f : {"/usr/share/common-licenses/GPL-3", "/usr/share/common-licenses/MPL-2.0"})
    if (std::string t = readGzip(f); !t.empty()) out.emplace_back(f, t);
  std::vector<std::string> changelogs;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator("/usr/share/doc", ec)) {
    const auto c = e.path() / "changelog.Debian.gz";
    if (std::filesystem::is_regular_file(c, ec) && std::filesystem::file_size(c, ec) > 8000)
      changelogs.push_back(c.string());
  }
  std::sort(changelogs.begin(), changelogs.end());
  const std::size_t step = std::max<std::size_t>(1, changelogs.size() / 3);
  for (std::size_t i = 0; i < changelogs.size() && out.size() < 5; i += step)
    out.emplace_back(changelogs[i], readGzip(changelogs[i]));
  for (const char* name : {"tar", "groff"})
    if (std::string t = manPage(name); t.size() > 1000)
      out.emplace_back("man " + std::string(name), t);
  return out;
}

TEST_P(SliceKinds, DebianDocumentsPrintAsOneThread) {
  const Kind& kind = GetParam();
  const auto docs = documents();
  ASSERT_FALSE(docs.empty());
  for (const auto& [name, text] : docs) {
    SCOPED_TRACE(name);
    RoadJob job;
    job.options.columns = 3;
    job.options.text.encoding = kind.encoding;
    job.options.text.charset = kind.charset;
    job.path = dir.write("doc.txt", kind.make(text));
    expectSameRoads(job, false);
  }
}

// The job's other settings on the threaded road: a page range, copies,
// a check that sends nothing, and a printer that fails part way.
TEST_P(SliceKinds, PagesCopiesChecksAndFailuresAsOneThread) {
  const Kind& kind = GetParam();
  struct Setting {
    const char* name;
    std::function<void(RoadJob&)> set;
  };
  const std::vector<Setting> settings = {
      {"pages 2-3", [](RoadJob& j) { j.options.pages = "2-3"; }},
      {"two copies", [](RoadJob& j) { j.options.copies = 2; }},
      {"a check", [](RoadJob& j) { j.options.check = true; }},
      {"the printer fails", [](RoadJob& j) { j.printerFailsAfter = 9000; }},
  };
  for (const Setting& setting : settings) {
    SCOPED_TRACE(setting.name);
    RoadJob job;
    job.options.text.encoding = kind.encoding;
    job.options.text.charset = kind.charset;
    setting.set(job);
    const std::string text = lines(0, 5 * chunkOf(job.options), widthOf(job.options), kLatin) +
                             "x\ay\n" + lines(0, 40, widthOf(job.options), kCyrillic);
    job.path = dir.write("in.txt", kind.make(text));
    expectSameRoads(job, false);
  }
}

// And the workers print them: every page of a text with something on each
// page to tell (a control, a letter with no form, an invalid byte) but the
// last is laid out on the parallel road.
TEST_P(SliceKinds, WorkersPrintEveryPage) {
  const Kind& kind = GetParam();
  gw::ConditioningCounts counts[2];
  for (const int threads : {1, 3}) {
    gwtest::JobRig rig;
    rig.keys.keysCome = false;
    rig.p.jobThreads = {threads, 2, 128 * 1024, 0};
    const int chunk = rig.p.settings.geometry.chunkLines;
    std::string text;
    for (int page = 0; page < 6; ++page)
      text += lines(page * chunk, chunk - 1, 20, kLatin) + "x\ay \u0f00 " + kind.wrong + "\n";
    rig.openInput(kind.make(text));
    gw::TextOptions options = *rig.p.textOptions;
    options.encoding = kind.encoding;
    options.charset = kind.charset;
    ASSERT_TRUE(rig.p.conditioning->begin(rig.p.input, options));
    bool first = true;
    if (threads > 1) {
      ASSERT_TRUE(gw::takesParallelRoad(rig.p));
      const gw::ParallelRun run = gw::printInParallel(rig.p);
      EXPECT_GE(run.pages, 5) << "every page but the last has input after it";
      first = false;
    }
    EXPECT_EQ(gw::continueOpenFile(rig.p, gw::fillChunk(rig.p, first)), gw::JobEnd::completed);
    counts[threads > 1] = rig.p.conditioning->counts();
  }
  const gw::ConditioningCounts& one = counts[0];
  const gw::ConditioningCounts& many = counts[1];
  EXPECT_GT(one.controlsDropped + one.invalidSequences + one.unknownCharacters, 0)
      << "something on every page for a note";
  EXPECT_EQ(one.controlsDropped, many.controlsDropped);
  EXPECT_EQ(one.firstControlLine, many.firstControlLine);
  EXPECT_EQ(one.invalidSequences, many.invalidSequences);
  EXPECT_EQ(one.firstInvalidLine, many.firstInvalidLine);
  EXPECT_EQ(one.unknownCharacters, many.unknownCharacters);
  EXPECT_EQ(one.firstUnknownLine, many.firstUnknownLine);
}

INSTANTIATE_TEST_SUITE_P(Kinds, SliceKinds, ::testing::ValuesIn(kinds()),
                         [](const ::testing::TestParamInfo<Kind>& info) {
                           std::string name;
                           for (const char c : std::string(info.param.name))
                             name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           return name;
                         });

}  // namespace
