// The parallel road for a file read the unix way against the one thread
// road: the same printer bytes, the same notes (controls dropped, "?" put,
// lines folded, each with its first line), the same end, for modern text of
// every kind (UTF-8 Latin and Cyrillic, tabs, form feeds, carriage returns,
// controls, overstrike, long lines) wherever on a page it falls, with
// batches of one to three pages, and on the documents Debian ships.
#include "print/unixslices.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "print/chunkreader.hpp"
#include "print/parallel.hpp"
#include "print/pipeline_rig.hpp"
#include "print/printjob.hpp"
#include "support/bothroads.hpp"

namespace {

using gwtest::RoadJob;
using gwtest::RoadResult;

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

void expectSameRoads(RoadJob job) {
  job.options.text.reading = gw::TextReading::unix;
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

// The comparisons mean something only if the workers print: a modern text
// with tabs, accents and Cyrillic has every page that has input after it
// printed on the parallel road, the line numbers going on after it.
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
  EXPECT_EQ(run.pages, 3) << "the fourth page holds a control character";
  EXPECT_EQ(gw::continueOpenFile(rig.p, gw::fillChunk(rig.p, false)), gw::JobEnd::completed);
  EXPECT_EQ(rig.p.conditioning->counts().controlsDropped, 1);
  EXPECT_EQ(rig.p.conditioning->counts().firstControlLine, 4 * chunk);
}

TEST(UnixSlices, TakenOnlyWhereTheBytesAloneSayHowTheyRead) {
  struct Case {
    const char* name;
    std::string text;
    gw::PrinterCharset charset;
    bool taken;
  };
  const std::string body = lines(0, 300, 20, kLatin);
  const std::vector<Case> cases = {
      {"UTF-8", body, gw::PrinterCharset::ascii, true},
      {"a byte order mark", "\xEF\xBB\xBF" + body, gw::PrinterCharset::ascii, false},
      {"national sets", body, gw::PrinterCharset::national, false},
      {"code page 437", body, gw::PrinterCharset::cp437, false},
      {"CP1252, guessed", "caf\xE9\n" + body, gw::PrinterCharset::ascii, false},
      {"UTF-16", std::string("\xFF\xFE", 2) + "a\0\n\0", gw::PrinterCharset::ascii, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gwtest::JobRig rig;
    rig.keys.keysCome = false;
    rig.p.jobThreads = {3, 2, 128 * 1024, 0};
    rig.openInput(c.text);
    gw::TextOptions options = *rig.p.textOptions;
    options.charset = c.charset;
    ASSERT_TRUE(rig.p.conditioning->begin(rig.p.input, options));
    EXPECT_EQ(gw::takesParallelRoad(rig.p), c.taken);
  }
}

}  // namespace
