// The parallel road of `gridweaver print` against the one-thread road: the
// same printer bytes, the same messages, the same way of ending and the same
// state left behind, for every column format, printer, title and numbering,
// with batches of one to three pages so that every page edge is a batch
// edge somewhere.
#include "print/parallel.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <string>
#include <vector>

#include "print/chunkreader.hpp"
#include "print/pipeline_rig.hpp"
#include "print/printjob.hpp"
#include "support/bothroads.hpp"

namespace {

using gwtest::RoadJob;
using gwtest::RoadResult;

// Line i of a made-up text, at most `width` characters: words to widen,
// indents, empty and one-blank lines, a "+" line, trailing control and
// high characters for the trimming.
std::string textLine(int i, int width) {
  unsigned x = 2654435761u * static_cast<unsigned>(i + 1);
  auto next = [&x] { return (x = x * 1103515245u + 12345u) >> 16; };
  switch (next() % 16) {
    case 0:
      return "";
    case 1:
      return " ";
    case 2:
      return "+kept as it is";
    default:
      break;
  }
  std::string line(next() % 4 == 0 ? next() % 4 : 0, ' ');
  const auto target = static_cast<std::size_t>(width) - next() % 12;
  while (line.size() < target) {
    std::string word(1 + next() % 7, static_cast<char>('a' + next() % 26));
    if (line.size() + word.size() + 1 > target) break;
    if (!line.empty() && line.back() != ' ') line += ' ';
    line += word;
  }
  if (next() % 9 == 0 && line.size() < target) line += '\t';
  if (next() % 11 == 0 && line.size() < target) line += '\xE9';
  return line;
}

std::string lines(int from, int count, int width, const std::string& end = "\r\n") {
  std::string out;
  for (int i = from; i < from + count; ++i) out += textLine(i, width) + end;
  return out;
}

std::string tooLong(int width) { return std::string(static_cast<std::size_t>(width) + 1, 'w'); }

// Bytes that are mostly line ends of every kind: short lines, line feeds
// inside lines, carriage returns after them, a Ctrl-Z now and then.
std::string noise(unsigned seed, std::size_t size) {
  std::string out;
  unsigned x = seed;
  while (out.size() < size) {
    x = x * 1103515245u + 12345u;
    const unsigned r = (x >> 16) % 100;
    out += r < 55 ? static_cast<char>('a' + r % 26) : r < 75 ? ' ' : r < 88 ? '\r' : '\n';
  }
  if (seed % 2 == 0) out[size * 3 / 4] = '\x1a';
  return out;
}

struct InputCase {
  const char* name;
  // From the page's lines and the column's width.
  std::function<std::string(int chunk, int width)> make;
};

void PrintTo(const InputCase& c, std::ostream* os) { *os << c.name; }

const std::vector<InputCase>& inputs() {
  static const std::vector<InputCase> all = {
      {"three pages and a part", [](int c, int w) { return lines(0, 3 * c + c / 2, w); }},
      {"ends right at a page edge", [](int c, int w) { return lines(0, 3 * c, w, "\r"); }},
      {"ends at a page edge, then line feeds and Ctrl-Z",
       [](int c, int w) { return lines(0, 2 * c, w) + "\n\n\x1a" + lines(0, c, w); }},
      {"blank lines at the end of the last page",
       [](int c, int w) { return lines(0, 2 * c + 3, w) + " \r\r\n \r\n\r\n"; }},
      {"line feed runs, and carriage returns after line feeds",
       [](int c, int w) {
         std::string out;
         for (int i = 0; i < 4 * c; ++i) {
           std::string l = textLine(i, w - 4);
           if (i % 7 == 3) l = "x\n\ry" + l.substr(0, l.size() / 2);
           if (i % 13 == 5) l += "\n";
           out += l + (i % 5 == 0   ? "\r\n\n\n"
                       : i % 5 == 1 ? "\r"
                       : i % 5 == 2 ? "\r\n\r"
                                    : "\r\n");
         }
         return out;
       }},
      {"a carriage return after a line feed at a page edge",
       [](int c, int w) { return lines(0, c - 1, w) + "ab\n\rcd\r\n" + lines(c, 2 * c, w); }},
      {"Ctrl-Z in the middle of page three",
       [](int c, int w) { return lines(0, 2 * c + 7, w) + "stop\x1arest\r\n" + lines(0, c, w); }},
      {"a line too long on the first line",
       [](int c, int w) { return tooLong(w) + "\r\n" + lines(1, 3 * c, w); }},
      {"a line too long first on page two",
       [](int c, int w) { return lines(0, c, w) + tooLong(w) + "\r\n" + lines(0, 2 * c, w); }},
      {"a line too long first on page four",
       [](int c, int w) { return lines(0, 3 * c, w) + tooLong(w) + "\r\n" + lines(0, c, w); }},
      {"a line too long last on page three",
       [](int c, int w) {
         return lines(0, 3 * c - 1, w) + tooLong(w) + "\r\n" + lines(0, 2 * c, w);
       }},
      {"a line of 300 characters on page two",
       [](int c, int w) {
         return lines(0, c + 5, w) + std::string(300, 'q') + "\r" + lines(0, 2 * c, w);
       }},
      {"a page of line feeds larger than a batch",
       [](int c, int w) {
         return lines(0, c + 2, w) + "\r" + std::string(200000, '\n') + lines(0, 2 * c, w);
       }},
      {"line ends of every kind, seed 1", [](int, int) { return noise(1, 6000); }},
      {"line ends of every kind, seed 2", [](int, int) { return noise(2, 9000); }},
      {"line ends of every kind, seed 3", [](int, int) { return noise(3, 14000); }},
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
      {"gemini, 2 condensed, no justify, numbers from 7",
       [](gw::PrintOptions& o) {
         o.printer = "gemini";
         o.condensed = true;
         o.noJustify = true;
         o.startPage = 7;
       }},
      {"panasonic, 3 columns, bold, title, no numbers",
       [](gw::PrintOptions& o) {
         o.printer = "panasonic";
         o.columns = 3;
         o.bold = true;
         o.title = "A";
         o.title2 = "second line";
         o.noPageNumbers = true;
       }},
      {"epson, 4 columns, second title line, numbers from 98",
       [](gw::PrintOptions& o) {
         o.columns = 4;
         o.title2 = "only the second";
         o.startPage = 98;
       }},
      // The title leaves the printer in a national set: the file's rows
      // go back to USA first, on both roads.
      {"gemini, national sets, a title that ends in German",
       [](gw::PrintOptions& o) {
         o.printer = "gemini";
         o.text.charset = gw::PrinterCharset::national;
         o.title = "[A] Gr\u00f6\u00dfe";
       }},
      {"gemini, 3 columns, no title, no numbers, no justify",
       [](gw::PrintOptions& o) {
         o.printer = "gemini";
         o.columns = 3;
         o.noJustify = true;
         o.noPageNumbers = true;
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

void expectSame(const RoadResult& one, const RoadResult& many) {
  EXPECT_TRUE(one.bytes == many.bytes) << firstDifference(one.bytes, many.bytes);
  EXPECT_EQ(one.end, many.end);
  EXPECT_EQ(one.messages, many.messages);
  EXPECT_EQ(one.pages, many.pages);
  EXPECT_EQ(one.pageNumber, many.pageNumber);
  EXPECT_EQ(one.linesRead, many.linesRead);
  EXPECT_EQ(one.lineCount, many.lineCount);
}

void expectSameRoads(RoadJob job) {
  job.threads = 1;
  const RoadResult one = gwtest::runRoad(job);
  // Two threads: the reading thread lays its batches out itself; three:
  // workers beside it.
  for (const int threads : {2, 3}) {
    for (int perBatch = 1; perBatch <= 3; ++perBatch) {
      job.threads = threads;
      job.pagesPerBatch = perBatch;
      SCOPED_TRACE("pages a batch: " + std::to_string(perBatch) +
                   ", threads: " + std::to_string(threads));
      expectSame(one, gwtest::runRoad(job));
    }
  }
}

class BothRoads : public ::testing::TestWithParam<InputCase> {
 protected:
  gwtest::TempDir dir;
};

TEST_P(BothRoads, PrintTheSameForEverySetting) {
  for (const SettingsCase& s : settings()) {
    SCOPED_TRACE(s.name);
    RoadJob job;
    s.set(job.options);
    job.path = dir.write("in.txt", GetParam().make(chunkOf(job.options), widthOf(job.options)));
    expectSameRoads(job);
  }
}

// Standard input, a printer that gives up half way through the job or in
// the heading of its second page, a check of the whole job, two copies.
TEST_P(BothRoads, EndTheSameWayForStandardInputAFailingPrinterAndACheck) {
  RoadJob job;
  job.options.columns = 3;
  job.options.title = "Failing";
  job.path = dir.write("in.txt", GetParam().make(chunkOf(job.options), widthOf(job.options)));
  job.threads = 1;
  const std::string all = gwtest::runRoad(job).bytes;
  const std::size_t secondPage = all.find("\f\x1b@") + 3;
  for (const std::optional<std::size_t> failAfter :
       {std::optional<std::size_t>{}, std::optional(all.size() / 2),
        std::optional(secondPage + 20)}) {
    SCOPED_TRACE(failAfter ? "the printer fails after " + std::to_string(*failAfter) + " bytes"
                           : "the printer takes everything");
    job.printerFailsAfter = failAfter;
    job.viaStandardInput = true;
    expectSameRoads(job);
    job.viaStandardInput = false;
    expectSameRoads(job);
    // Pages in blocks of 256 KiB, across page ends.
    SCOPED_TRACE("a printer that takes pages in shared writes");
    job.printerIsNullDevice = true;
    expectSameRoads(job);
    job.printerIsNullDevice = false;
  }
  job.printerFailsAfter.reset();
  // A regular file takes several pages a write.
  job.outputFile = dir.path("out.prn");
  SCOPED_TRACE("into a regular file");
  expectSameRoads(job);
  const RoadResult toFile = gwtest::runRoad(job);
  EXPECT_TRUE(toFile.bytes == all) << firstDifference(toFile.bytes, all);
  job.outputFile.clear();
  job.options.check = true;
  SCOPED_TRACE("check");
  expectSameRoads(job);
  job.options.check = false;
  job.options.copies = 2;
  SCOPED_TRACE("two copies");
  expectSameRoads(job);
}

INSTANTIATE_TEST_SUITE_P(Inputs, BothRoads, ::testing::ValuesIn(inputs()),
                         [](const ::testing::TestParamInfo<InputCase>& info) {
                           std::string name;
                           for (char c : std::string(info.param.name))
                             name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           return name;
                         });

// The reading thread's edges. The printer's first write is slow, so that
// the reading thread has filled every batch it may before the first page is
// printed: the one thread road takes over, or the printer fails, with
// batches read ahead of the page in hand.
struct ReadingCase {
  const char* name;
  std::string input;  // 3 columns of 28 characters, 159 lines a page
  std::function<void(RoadJob&, const std::string& input)> set;
};

void PrintTo(const ReadingCase& c, std::ostream* os) { *os << c.name; }

constexpr int kChunk = 159;
constexpr int kWidth = 28;

std::vector<ReadingCase> readingCases() {
  const std::string forty = lines(0, 40 * kChunk + 10, kWidth);
  return {
      {"batches of a page or two, the ring going round many times", forty,
       [](RoadJob& j, const std::string& in) { j.batchInput = in.size() / 40 * 5 / 2; }},
      {"batches smaller than any page", lines(0, 4 * kChunk + 1, kWidth),
       [](RoadJob& j, const std::string&) { j.batchInput = 200; }},
      // A check goes on past the line: the batches read after it count.
      {"a line too long first on page three, later batches read",
       lines(0, 2 * kChunk, kWidth) + tooLong(kWidth) + "\r\n" + lines(0, 12 * kChunk, kWidth),
       [](RoadJob& j, const std::string&) { j.options.check = true; }},
      {"a line too long on page 31 of 40, in small batches",
       lines(0, 30 * kChunk + 7, kWidth) + tooLong(kWidth) + "\r\n" +
           forty.substr(0, forty.size() / 4),
       [](RoadJob& j, const std::string& in) {
         j.batchInput = in.size() / 40 * 3;
         j.options.check = true;
       }},
      {"a printer failing in page three, later batches read", lines(0, 14 * kChunk, kWidth),
       [](RoadJob& j, const std::string&) {
         RoadJob whole = j;
         whole.slowFirstWrite = false;
         const std::string all = gwtest::runRoad(whole).bytes;
         j.printerFailsAfter = all.size() / 14 * 5 / 2;
       }},
      {"a printer failing at the end of the road's last page", lines(0, 6 * kChunk + 3, kWidth),
       [](RoadJob& j, const std::string&) {
         RoadJob whole = j;
         whole.slowFirstWrite = false;
         const std::string all = gwtest::runRoad(whole).bytes;
         // Page six is the last the road prints; page seven is the rest.
         std::size_t at = 0;
         for (int k = 0; k < 6; ++k) at = all.find("\f\x1b@", at) + 3;
         j.printerFailsAfter = at - 1;
       }},
      {"pages sharing writes, the printer failing in the second", lines(0, 90 * kChunk + 3, kWidth),
       [](RoadJob& j, const std::string&) {
         j.printerIsNullDevice = true;
         j.printerFailsAfter = 300 * 1024;
       }},
      {"standard input that is a regular file, three copies", lines(0, 7 * kChunk + 3, kWidth),
       [](RoadJob& j, const std::string&) {
         j.viaStandardInput = true;
         j.options.copies = 3;
       }},
      {"two copies, a line too long on page two",
       lines(0, kChunk + 3, kWidth) + tooLong(kWidth) + "\r" + lines(0, 5 * kChunk, kWidth),
       [](RoadJob& j, const std::string&) { j.options.copies = 2; }},
  };
}

class ReadingThread : public ::testing::TestWithParam<ReadingCase> {
 protected:
  gwtest::TempDir dir;
};

TEST_P(ReadingThread, KeepsBothRoadsTheSame) {
  const ReadingCase& c = GetParam();
  RoadJob job;
  job.options.columns = 3;
  job.options.title = "Reading";
  ASSERT_EQ(chunkOf(job.options), kChunk);
  job.path = dir.write("in.txt", c.input);
  job.slowFirstWrite = true;
  if (c.set) c.set(job, c.input);
  job.threads = 1;
  const RoadResult one = gwtest::runRoad(job);
  for (const int perBatch : {1, 2, 64}) {
    for (const int threads : {2, 4}) {
      SCOPED_TRACE(std::to_string(perBatch) + " pages a batch, " + std::to_string(threads) +
                   " threads");
      job.threads = threads;
      job.pagesPerBatch = perBatch;
      expectSame(one, gwtest::runRoad(job));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Edges, ReadingThread, ::testing::ValuesIn(readingCases()),
                         [](const ::testing::TestParamInfo<ReadingCase>& info) {
                           std::string name;
                           for (char c : std::string(info.param.name))
                             name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           return name;
                         });

// The comparison above means something only if the parallel road prints:
// here it prints every page that has input after it, and leaves the last.
TEST(ParallelRoad, PrintsThePagesThatHaveInputAfterThem) {
  gwtest::JobRig rig;
  rig.keys.keysCome = false;
  rig.p.jobThreads = {3, 2, 128 * 1024, 0};
  const int chunk = rig.p.settings.geometry.chunkLines;
  rig.openInput(lines(0, 4 * chunk + 1, 20));
  ASSERT_TRUE(rig.p.conditioning->begin(rig.p.input, *rig.p.textOptions));
  ASSERT_TRUE(gw::takesParallelRoad(rig.p));
  const gw::ParallelRun run = gw::printInParallel(rig.p);
  EXPECT_EQ(run.pages, 4);
  EXPECT_EQ(run.last, gw::PageOutcome::nextChunk);
  EXPECT_EQ(rig.p.linesRead, 4 * chunk);
  EXPECT_EQ(gw::continueOpenFile(rig.p, gw::fillChunk(rig.p, false)), gw::JobEnd::completed);
  EXPECT_EQ(rig.p.state.pageNumber, 5);
}

// Batches of a page or two go round the ring many times, and the road
// still prints every page but the last.
TEST(ParallelRoad, RecyclesItsBatches) {
  gwtest::JobRig rig;
  rig.keys.keysCome = false;
  const int chunk = rig.p.settings.geometry.chunkLines;
  const std::string input = lines(0, 30 * chunk + 1, 20);
  rig.p.jobThreads = {3, 64, input.size() / 30 * 5 / 2, 0};
  rig.openInput(input);
  ASSERT_TRUE(rig.p.conditioning->begin(rig.p.input, *rig.p.textOptions));
  ASSERT_TRUE(gw::takesParallelRoad(rig.p));
  const gw::ParallelRun run = gw::printInParallel(rig.p);
  EXPECT_EQ(run.pages, 30);
  EXPECT_EQ(gw::continueOpenFile(rig.p, gw::fillChunk(rig.p, false)), gw::JobEnd::completed);
  EXPECT_EQ(rig.p.state.pageNumber, 31);
}

// A request to end (a signal) after the rows of page three, with the
// reading thread ahead: the road's threads are stopped as the request
// leaves it, pages one and two are whole and page three gets its end.
TEST(ParallelRoad, EndsItsPageAndItsThreadsWhenTheProgramIsToEnd) {
  auto start = [](gwtest::JobRig& rig) {
    rig.keys.keysCome = false;
    rig.p.jobThreads = {3, 1, 128 * 1024, 0};
    rig.openInput(lines(0, 20 * rig.p.settings.geometry.chunkLines + 1, 20));
    ASSERT_TRUE(rig.p.conditioning->begin(rig.p.input, *rig.p.textOptions));
    ASSERT_TRUE(gw::takesParallelRoad(rig.p));
  };
  gwtest::JobRig untouched;
  start(untouched);
  ASSERT_EQ(gw::printInParallel(untouched.p).pages, 20);
  const std::string& whole = untouched.printed();

  gwtest::JobRig rig;
  start(rig);
  rig.port.firstWriteTakes = std::chrono::milliseconds(20);
  rig.keys.endAt(3, SIGTERM);
  EXPECT_THROW(gw::printInParallel(rig.p), gw::TerminationRequest);
  EXPECT_FALSE(rig.p.inputPrinted) << "the input tells how far the job is again";
  const std::string& got = rig.printed();
  const std::string pageEnd = "\f\x1b@";
  ASSERT_GT(got.size(), pageEnd.size());
  EXPECT_EQ(got.substr(got.size() - pageEnd.size()), pageEnd);
  EXPECT_TRUE(whole.starts_with(got.substr(0, got.size() - pageEnd.size())));
  std::size_t ends = 0;
  for (std::size_t at = got.find(pageEnd); at != std::string::npos; at = got.find(pageEnd, at + 1))
    ++ends;
  EXPECT_EQ(ends, 3u);
  // The input is the main thread's again.
  rig.p.input.closeInput();
}

// Who may take it: a job given threads (only the command line gives them),
// a DOS file of its size.
TEST(ParallelRoad, IsTakenOnlyByAJobGivenThreadsForALargeEnoughDosFile) {
  gwtest::JobRig rig;
  rig.keys.keysCome = false;
  rig.p.jobThreads = {1, 2, 128 * 1024, 100};
  rig.openInput(lines(0, 20, 20));
  ASSERT_TRUE(rig.p.conditioning->begin(rig.p.input, *rig.p.textOptions));
  EXPECT_FALSE(gw::takesParallelRoad(rig.p)) << "one thread";
  rig.p.jobThreads.count = 2;
  EXPECT_TRUE(gw::takesParallelRoad(rig.p));
  rig.p.jobThreads.smallestInput = 1 << 20;
  EXPECT_FALSE(gw::takesParallelRoad(rig.p)) << "a small file";
  rig.p.jobThreads.smallestInput = 100;
  rig.keys.keysCome = true;
  EXPECT_FALSE(gw::takesParallelRoad(rig.p))
      << "with a person at the keys, a printer's write may wait: a key stops its page";
  rig.port.nullDevice = true;
  EXPECT_TRUE(gw::takesParallelRoad(rig.p)) << "a destination whose writes never wait";
}

// The interactive job into a file or the null device: the screen and the
// bytes are those of one thread, and a key ends the job at the end of the
// page in flight (seen there a few microseconds after it came), with the
// page's end, the menu, and the input closed once the road's threads are
// gone.
TEST(ParallelRoad, TakesAPersonsKeysWhereWritesNeverWait) {
  auto start = [](gwtest::JobRig& rig, int threads) {
    rig.port.nullDevice = true;
    rig.p.jobThreads = {threads, 1, 128 * 1024, 0};
    rig.openInput(lines(0, 6 * rig.p.settings.geometry.chunkLines + 7, 20));
  };
  gwtest::JobRig one;
  start(one, 1);
  ASSERT_EQ(gw::printOpenFile(one.p), gw::JobEnd::completed);
  gwtest::JobRig road;
  start(road, 3);
  ASSERT_EQ(gw::printOpenFile(road.p), gw::JobEnd::completed);
  EXPECT_TRUE(road.printed() == one.printed()) << firstDifference(road.printed(), one.printed());
  for (int row = 1; row <= gw::ConsoleScreen::kRows; ++row)
    EXPECT_EQ(road.screen.rowText(row), one.screen.rowText(row)) << "row " << row;
  EXPECT_EQ(road.p.state.pageNumber, 7);

  gwtest::JobRig stopped;
  start(stopped, 3);
  ASSERT_TRUE(stopped.p.conditioning->begin(stopped.p.input, *stopped.p.textOptions));
  ASSERT_TRUE(gw::takesParallelRoad(stopped.p));
  // One look a page on the road, after its rows: the key ends page three.
  stopped.keys.pressAt(3);
  const gw::ParallelRun run = gw::printInParallel(stopped.p);
  EXPECT_EQ(run.last, gw::PageOutcome::jobEnded);
  EXPECT_EQ(run.pages, 3);
  EXPECT_EQ(stopped.p.lastKey, "x");
  EXPECT_FALSE(stopped.p.input.isOpen()) << "closed once the reading thread had stopped";
  EXPECT_FALSE(stopped.p.inputHeldByRoad);
  const std::string& got = stopped.printed();
  const std::string pageEnd = "\f\x1b@";
  ASSERT_GT(got.size(), pageEnd.size());
  EXPECT_EQ(got.substr(got.size() - pageEnd.size()), pageEnd);
  EXPECT_TRUE(one.printed().starts_with(got.substr(0, got.size() - pageEnd.size())));
  std::size_t ends = 0;
  for (std::size_t at = got.find(pageEnd); at != std::string::npos; at = got.find(pageEnd, at + 1))
    ++ends;
  EXPECT_EQ(ends, 3u) << "two pages whole, the third ended by the key";
  EXPECT_NE(stopped.screen.rowText(6).find("1] Printer?"), std::string::npos) << "the menu";
}

}  // namespace
