// The program built with the other GW_SIMD setting (the vector scans on or
// the portable code alone) prints the same bytes, says the same and ends the
// same as the program under test: on random jobs of every kind of text, on
// one thread and on several, and on a large DOS file.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "app/binaryrun.hpp"

namespace {

using gwtest::RunResult;
using gwtest::ScratchDir;

struct Printed {
  RunResult run;
  std::string bytes;
};

Printed printWith(const std::string& binary, std::vector<std::string> args,
                  const std::string& input, const ScratchDir& dir) {
  const std::string out = dir / "out.prn";
  std::filesystem::remove(out);
  args.insert(args.begin(), {"print", "--quiet", "-o", out});
  args.push_back(input);
  Printed p;
  p.run = gwtest::runGridweaver(args, dir, "/dev/null", -1, binary);
  p.bytes = gwtest::readFile(out);
  return p;
}

std::string joined(const std::vector<std::string>& args) {
  std::string s;
  for (const auto& a : args) s += a + ' ';
  return s;
}

// What the program under test printed, for a comparison of its own.
Printed expectTwinsAgree(const std::vector<std::string>& args, const std::string& input,
                         const ScratchDir& dir) {
  const Printed one = printWith(GW_BINARY, args, input, dir);
  const Printed twin = printWith(GW_TWIN_BINARY, args, input, dir);
  SCOPED_TRACE(joined(args));
  EXPECT_EQ(one.run.status, twin.run.status);
  EXPECT_EQ(one.run.err, twin.run.err);
  EXPECT_EQ(one.bytes.size(), twin.bytes.size());
  if (one.bytes.size() == twin.bytes.size()) {
    // Not EXPECT_EQ on the bytes: a failure would print megabytes.
    const auto diff = std::mismatch(one.bytes.begin(), one.bytes.end(), twin.bytes.begin());
    EXPECT_TRUE(diff.first == one.bytes.end())
        << "first difference at byte " << (diff.first - one.bytes.begin());
  }
  return one;
}

const char* const kWords[] = {"the",    "printer", "column", "page", "a",  "ribbon",
                              "matrix", "dot",     "news",   "of",   "to", "continued"};

// Lines of words that fit every column, ended by CR and line feeds (dos)
// or by line feeds, with the odd byte a file may hold dropped in.
std::string randomText(std::mt19937& random, std::size_t bytes, bool dos, bool oddBytes,
                       bool utf8) {
  std::string s;
  while (s.size() < bytes) {
    std::string line;
    const std::size_t width = 1 + random() % 28;
    while (line.size() < width) {
      std::string word = kWords[random() % std::size(kWords)];
      if (utf8 && random() % 5 == 0) word += "\xC3\xA9";  // é
      if (line.size() + word.size() + 1 > 28) break;
      if (!line.empty()) line += random() % 7 ? " " : "  ";
      line += word;
    }
    if (random() % 9 == 0) line = "+" + line;
    if (random() % 13 == 0) line.insert(0, "   ");
    if (oddBytes) {
      static const char odd[] = {'\n', '\r', '\t', '\f', 0, '\x7f', '\xb0', '\xff'};
      const int k = static_cast<int>(random() % 4);
      for (int i = 0; i < k && line.size() < 27; ++i)
        line.insert(random() % (line.size() + 1), 1, odd[random() % std::size(odd)]);
      // Now and then a line too long for any column ends the job there.
      if (random() % 40000 == 0) line.assign(70, 'x');
    }
    s += line;
    if (dos) {
      s += '\r';
      for (int lf = static_cast<int>(random() % 3); lf > 0; --lf) s += '\n';
    } else {
      s += random() % 10 ? "\n" : "\n\n";
    }
  }
  return s;
}

std::vector<std::string> randomOptions(std::mt19937& random) {
  static const char* const printers[] = {"epson", "gemini", "panasonic"};
  std::vector<std::string> o = {"-p", printers[random() % 3], "-c",
                                std::to_string(2 + random() % 3)};
  if (o[3] == "2" && random() % 2) o.push_back("--condensed");
  if (random() % 3 == 0) o.push_back("--no-justify");
  if (random() % 3 == 0) o.insert(o.end(), {"-t", "Twin"});
  if (random() % 4 == 0) o.push_back("--no-page-numbers");
  return o;
}

TEST(SimdTwin, RandomJobsPrintTheSameBytes) {
  const ScratchDir dir;
  std::mt19937 random(2027);
  const std::string input = dir / "in.txt";
  for (int job = 0; job < 24; ++job) {
    std::vector<std::string> options = randomOptions(random);
    const int kind = job % 4;
    std::string text;
    switch (kind) {
      case 0:  // a DOS file with the odd byte inside its lines
        text = randomText(random, 20000, true, true, false);
        break;
      case 1:  // a modern file, read as one
        text = randomText(random, 20000, false, true, job % 8 == 1);
        options.insert(options.end(), {"--text", "unix"});
        break;
      case 2:  // UTF-8 text, decoded
        text = randomText(random, 20000, false, false, true);
        break;
      default:  // paragraphs filled
        text = randomText(random, 20000, false, false, job % 8 == 3);
        options.push_back("--wrap");
        break;
    }
    gwtest::writeFile(input, text);
    expectTwinsAgree(options, input, dir);
  }
}

TEST(SimdTwin, LargeDosFilesPrintTheSameBytesOnOneThreadAndOnSeveral) {
  const ScratchDir dir;
  std::mt19937 random(1984);
  const std::string input = dir / "in.txt";
  // Big enough to take the threads; odd bytes and all.
  for (int job = 0; job < 3; ++job) {
    gwtest::writeFile(input, randomText(random, 1300 * 1024, true, job != 0, false));
    std::vector<std::string> options = randomOptions(random);
    for (const char* threads : {"1", "3"}) {
      std::vector<std::string> args = options;
      args.insert(args.end(), {"--jobs", threads});
      expectTwinsAgree(args, input, dir);
    }
  }
  // 24 MiB of plain DOS text.
  gwtest::writeFile(input, randomText(random, 24 * 1024 * 1024, true, false, false));
  for (const char* threads : {"1", "4"})
    expectTwinsAgree({"-c", "3", "--jobs", threads}, input, dir);
}

// Files read the unix way, large enough for the threads: the workers read
// their pages through the conditioning, and the one thread road takes over
// at the first page with something to tell. Both builds, on one thread and
// on three, print the same bytes and say the same.
TEST(SimdTwin, LargeModernFilesPrintTheSameBytesOnOneThreadAndOnSeveral) {
  const ScratchDir dir;
  std::mt19937 random(2030);
  const std::string input = dir / "in.txt";
  for (int job = 0; job < 3; ++job) {
    // ASCII, UTF-8 with accents, and UTF-8 with the odd byte (controls,
    // form feeds, carriage returns, bytes that are not UTF-8).
    gwtest::writeFile(input, randomText(random, 1100 * 1024, false, job == 2, job != 0));
    std::vector<std::string> options = randomOptions(random);
    options.insert(options.end(), {"--text", "unix", "--encoding", "utf-8"});
    std::optional<Printed> oneThread;
    for (const char* threads : {"1", "3"}) {
      std::vector<std::string> args = options;
      args.insert(args.end(), {"--jobs", threads});
      Printed printed = expectTwinsAgree(args, input, dir);
      if (!oneThread) {
        oneThread = std::move(printed);
        continue;
      }
      SCOPED_TRACE(joined(args));
      EXPECT_EQ(printed.run.status, oneThread->run.status);
      EXPECT_EQ(printed.run.err, oneThread->run.err);
      ASSERT_EQ(printed.bytes.size(), oneThread->bytes.size());
      EXPECT_TRUE(printed.bytes == oneThread->bytes) << "three threads print what one does";
    }
  }
}

}  // namespace
