#include "devices/textinput.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "print/pipeline_rig.hpp"
#include "support/rig.hpp"

namespace {

using gw::TextInputFile;
using gwtest::showBytes;

// Every line of the file, reading the way the chunk reader does: the end
// test before every line.
// With `views`, as the chunk reader does it: each line a view, into the
// read buffer where the line lies there whole.
std::vector<std::string> readAll(TextInputFile& in, bool views = false) {
  std::vector<std::string> lines;
  std::string spare;
  for (;;) {
    const std::optional<bool> end = in.atEnd();
    if (!end) {
      ADD_FAILURE() << "end test failed: " << in.errorText();
      break;
    }
    if (*end) break;
    std::string line;
    std::string_view view;
    if (views ? !in.readLineView(view, spare) : !in.readLine(line)) {
      ADD_FAILURE() << "reading a line failed: " << in.errorText();
      break;
    }
    lines.push_back(views ? std::string(view) : line);
  }
  return lines;
}

std::string shown(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += "[" + showBytes(l) + "]";
  return out;
}

struct LineCase {
  const char* name;
  std::string bytes;
  std::vector<std::string> lines;
};

TEST(TextInput, LineRules) {
  const std::vector<LineCase> cases = {
      {"empty file", "", {}},
      {"last line ends with CR LF", "one\r\ntwo\r\n", {"one", "two"}},
      {"last line without CR", "one\rtwo", {"one", "two"}},
      {"CR LF Ctrl-Z at the end", "one\r\n\x1a", {"one"}},
      {"line feeds after a CR are all swallowed", "A\r\n\nB", {"A", "B"}},
      {"CR LF CR LF makes an empty line", "A\r\n\r\nB", {"A", "", "B"}},
      {"CR after a LF belongs to the line", "A\n\rB\r", {std::string("A\n\rB")}},
      {"LF inside a line is text", "A\nB\r", {std::string("A\nB")}},
      {"Ctrl-Z ends the file in mid-line",
       "ab\x1a"
       "cd\rmore\r",
       {"ab"}},
      {"Ctrl-Z first: nothing at all",
       "\x1a"
       "abc\r",
       {}},
      {"CR at the start is an empty line", "\rx\r", {"", "x"}},
      {"bytes pass unchanged",
       std::string("\t\f\0\xff\x80 z\r", 8),
       {std::string("\t\f\0\xff\x80 z", 7)}},
      {"300 characters give their first 255, then the rest",
       std::string(300, 'q') + "\r",
       {std::string(255, 'q'), std::string(45, 'q')}},
      {"a line of exactly 255 leaves its CR for an empty line",
       std::string(255, 'r') + "\r\nz\r",
       {std::string(255, 'r'), "", "z"}},
      {"254 characters, a LF and a CR: the CR is the 256th and waits",
       std::string(254, 's') + "\n\rz\r",
       {std::string(254, 's') + "\n", "", "z"}},
      // A line is found in the first 32 bytes it starts with where it can.
      {"31 characters and a CR", std::string(31, 'a') + "\rb\r", {std::string(31, 'a'), "b"}},
      {"32 characters and a CR", std::string(32, 'a') + "\rb\r", {std::string(32, 'a'), "b"}},
      {"line feeds that run past the first 32 bytes",
       "A\r" + std::string(40, '\n') + "B\r",
       {"A", "B"}},
      {"a CR as the 32nd byte, line feeds after it",
       std::string(31, 'c') + "\r\n\nD\r",
       {std::string(31, 'c'), "D"}},
      {"a LF as the 32nd byte and a CR after it",
       std::string(31, 'e') + "\n\rF\r",
       {std::string(31, 'e') + "\n\rF"}},
      {"a LF and a CR first", "\n\rG\r", {"\n\rG"}},
      {"a line ending right at the file's end", "H\r", {"H"}},
  };
  gwtest::TempDir dir;
  for (const auto& c : cases) {
    for (bool views : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (views ? ", as views" : ""));
      TextInputFile in;
      ASSERT_TRUE(in.openInput(dir.write("case.txt", c.bytes))) << in.errorText();
      EXPECT_EQ(shown(readAll(in, views)), shown(c.lines));
      EXPECT_EQ(in.atEnd(), std::optional<bool>(true));
      std::string line = "left over";
      EXPECT_FALSE(in.readLine(line)) << "nothing left to read";
      EXPECT_EQ(in.atEnd(), std::optional<bool>(true)) << "the end stays the end";
    }
  }
}

// The same rules where a line, its CR, the line feeds after it or a Ctrl-Z
// straddle the edge of the read buffer.
TEST(TextInput, LineRulesAcrossTheBufferEdge) {
  constexpr std::size_t edge = TextInputFile::kBufferSize;
  struct EdgeCase {
    const char* name;
    std::string tail;  // placed so that its first byte is the last of a buffer
    std::vector<std::string> lines;
  };
  const std::vector<EdgeCase> cases = {
      {"CR last in the buffer, line feeds in the next", "\r\n\nB\r", {"", "B"}},
      {"LF last, CR first in the next: one line", "\n\rC\r", {"\n\rC"}},
      {"Ctrl-Z first in the next buffer",
       "D\x1a"
       "E\r",
       {"D"}},
      {"line feeds run over the edge", "\r\n\n\n\nF", {"", "F"}},
  };
  gwtest::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Lines of 99 letters and a CR up to just before the edge, then a line
    // that fills the rest so the case's first byte lands on the edge.
    std::string bytes;
    std::vector<std::string> expected;
    while (bytes.size() + 100 < edge - 1) {
      bytes += std::string(99, 'x') + "\r";
      expected.push_back(std::string(99, 'x'));
    }
    const std::string filler(edge - 1 - bytes.size(), 'y');
    bytes += filler + c.tail;
    ASSERT_EQ(bytes[edge - 1], c.tail[0]);
    expected.push_back(filler + c.lines[0]);
    expected.insert(expected.end(), c.lines.begin() + 1, c.lines.end());
    for (bool views : {false, true}) {
      TextInputFile in;
      ASSERT_TRUE(in.openInput(dir.write("edge.txt", bytes)));
      const std::vector<std::string> got = readAll(in, views);
      ASSERT_EQ(got.size(), expected.size()) << (views ? "as views" : "");
      for (std::size_t i = 0; i < got.size(); ++i)
        EXPECT_EQ(showBytes(got[i]), showBytes(expected[i])) << i << (views ? " as views" : "");
    }
  }
}

// Lines taken as views (which look at 32 bytes at a time) and as copies
// (which look for the CR byte by byte) agree on any mix of line ends, also
// across the read buffer's edges.
TEST(TextInput, ViewsAndCopiesReadTheSameLines) {
  gwtest::TempDir dir;
  std::mt19937 random(7);
  const std::string pieces[] = {"\r", "\n", "\r\n", "\n\r", "x", "word ", "\r\n\n\n"};
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::string bytes;
    while (bytes.size() < 3 * TextInputFile::kBufferSize) {
      const std::string& piece = pieces[random() % std::size(pieces)];
      bytes += random() % 50 == 0 ? std::string(random() % 300, 'L') : piece;
    }
    const std::string path = dir.write("soup.txt", bytes);
    TextInputFile copies;
    TextInputFile views;
    ASSERT_TRUE(copies.openInput(path));
    ASSERT_TRUE(views.openInput(path));
    const std::vector<std::string> expected = readAll(copies, false);
    const std::vector<std::string> got = readAll(views, true);
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i)
      ASSERT_EQ(showBytes(got[i]), showBytes(expected[i])) << "line " << i;
  }
}

// A read seam that counts its calls and can fail.
int gReadCalls = 0;
int gFailAtCall = 0;  // 0: never
int gInterruptAtCall = 0;
ssize_t countingRead(int fd, void* buffer, std::size_t count) {
  ++gReadCalls;
  if (gReadCalls == gInterruptAtCall) {
    errno = EINTR;
    return -1;
  }
  if (gReadCalls == gFailAtCall) {
    errno = EIO;
    return -1;
  }
  return ::read(fd, buffer, count);
}

class TextInputRead : public ::testing::Test {
 protected:
  void SetUp() override { gReadCalls = gFailAtCall = gInterruptAtCall = 0; }
  gwtest::TempDir dir;
};

TEST_F(TextInputRead, ReadsThroughALargeBufferNotALineAtATime) {
  std::string bytes;
  for (int i = 0; i < 40000; ++i) bytes += "short line " + std::to_string(i % 10) + "\r\n";
  TextInputFile in;
  in.setReadFunction(&countingRead);
  ASSERT_TRUE(in.openInput(dir.write("big.txt", bytes)));
  EXPECT_EQ(readAll(in).size(), 40000u);
  EXPECT_LE(gReadCalls, static_cast<int>(bytes.size() / TextInputFile::kBufferSize) + 2);
  EXPECT_EQ(in.bytesRead(), bytes.size());
}

TEST_F(TextInputRead, AnInterruptedReadIsRetried) {
  gInterruptAtCall = 1;
  TextInputFile in;
  in.setReadFunction(&countingRead);
  ASSERT_TRUE(in.openInput(dir.write("a.txt", "one\rtwo\r")));
  EXPECT_EQ(shown(readAll(in)), "[one][two]");
}

TEST_F(TextInputRead, AReadErrorFailsTheEndTestAndTheLineRead) {
  std::string bytes;
  while (bytes.size() < TextInputFile::kBufferSize + 500) bytes += "0123456789\r";
  TextInputFile in;
  in.setReadFunction(&countingRead);

  gFailAtCall = 1;
  ASSERT_TRUE(in.openInput(dir.write("a.txt", bytes)));
  EXPECT_EQ(in.atEnd(), std::nullopt);
  EXPECT_EQ(in.errorText(), "Input/output error");

  // Failing on the second buffer: the lines of the first arrive whole, then
  // the failure shows and stays.
  SetUp();
  gFailAtCall = 2;
  ASSERT_TRUE(in.openInput(dir.write("a.txt", bytes)));
  int lines = 0;
  std::string line;
  bool failed = false;
  for (;;) {
    const std::optional<bool> end = in.atEnd();
    if (!end || !in.readLine(line)) {
      failed = true;
      break;
    }
    ASSERT_FALSE(*end);
    ASSERT_EQ(line.size(), 10u) << "line " << lines;
    ++lines;
  }
  EXPECT_TRUE(failed);
  EXPECT_EQ(lines, static_cast<int>(TextInputFile::kBufferSize / 11));
  EXPECT_EQ(in.atEnd(), std::nullopt);
  EXPECT_FALSE(in.readLine(line));
}

TEST(TextInput, OnlyAReadableRegularFileOrFifoOpens) {
  gwtest::TempDir dir;
  const std::string locked = dir.write("locked.txt", "secret\r");
  ::chmod(locked.c_str(), 0);
  const std::string plain = dir.write("plain.txt", "x\r");
  struct Case {
    const char* name;
    std::string path;
    bool skipAsRoot;
  };
  const std::vector<Case> cases = {
      {"empty name", "", false},
      {"missing file", dir.path("missing.txt"), false},
      {"missing directory", dir.path("nowhere/plain.txt"), false},
      {"a directory", dir.path(""), false},
      {"a character device", "/dev/null", false},
      {"a zero byte in the name", plain + std::string("\0.bak", 5), false},
      {"no read permission", locked, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.skipAsRoot && ::geteuid() == 0) continue;  // root reads everything
    TextInputFile in;
    ASSERT_TRUE(in.openInput(plain));
    EXPECT_FALSE(in.openInput(c.path));
    EXPECT_FALSE(in.isOpen()) << "no file is open after a failed open";
    EXPECT_FALSE(in.errorText().empty());
    std::string line;
    EXPECT_FALSE(in.readLine(line));
    in.closeInput();  // closing with nothing open does nothing
  }
}

// A waiter that says a key came whenever it is asked to end on one, and
// otherwise waits as poll() does.
class KeyAtOnce final : public gw::IoWaiter {
 public:
  int keyWaits = 0;
  Woken wait(int fd, short events, int timeoutMs, bool keyEnds) override {
    if (keyEnds) {
      ++keyWaits;
      return Woken::key;
    }
    return gw::waitOn(nullptr, fd, events, timeoutMs);
  }
};

// A FIFO or a pipe is read as its writer writes: a writer that comes late,
// pauses in the middle of a line or has already gone gives the same lines as
// a file, and the end comes only when the writer has closed.
TEST(TextInput, FifosAndPipesAreReadAsTheirWriterWrites) {
  const std::vector<std::string> pieces = {"one\r", "tw", "o\r\n", "\nthree", "\r"};
  const std::vector<std::string> expected = {"one", "two", "three"};
  auto writeSlowly = [&](int fd) {
    for (const auto& piece : pieces) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      ASSERT_EQ(::write(fd, piece.data(), piece.size()), static_cast<ssize_t>(piece.size()));
    }
    ::close(fd);
  };
  {
    SCOPED_TRACE("a named FIFO opened before its writer");
    gwtest::TempDir dir;
    const std::string fifo = dir.path("pipe");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    TextInputFile in;
    ASSERT_TRUE(in.openInput(fifo)) << "opening does not wait for a writer";
    std::thread writer([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      writeSlowly(::open(fifo.c_str(), O_WRONLY));
    });
    EXPECT_TRUE(in.waitForInput());
    EXPECT_EQ(shown(readAll(in, true)), shown(expected));
    writer.join();
  }
  {
    SCOPED_TRACE("a pipe by its /dev/fd name, the writer gone before the open");
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    writeSlowly(fds[1]);
    TextInputFile in;
    ASSERT_TRUE(in.openInput("/dev/fd/" + std::to_string(fds[0])));
    ::close(fds[0]);
    EXPECT_EQ(shown(readAll(in)), shown(expected));
  }
  {
    SCOPED_TRACE("a FIFO with no writer: a key ends the wait between lines");
    gwtest::TempDir dir;
    const std::string fifo = dir.path("pipe");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    TextInputFile in;
    KeyAtOnce keys;
    in.setWaiter(&keys);
    ASSERT_TRUE(in.openInput(fifo));
    EXPECT_FALSE(in.waitForInput());
    EXPECT_EQ(keys.keyWaits, 1);
    EXPECT_TRUE(in.isOpen());
  }
  {
    SCOPED_TRACE("a regular file never waits");
    gwtest::TempDir dir;
    TextInputFile in;
    KeyAtOnce keys;
    in.setWaiter(&keys);
    ASSERT_TRUE(in.openInput(dir.write("plain.txt", "x\r")));
    EXPECT_TRUE(in.waitForInput());
    EXPECT_EQ(keys.keyWaits, 0);
  }
}

TEST(TextInput, TheNameIsUsedAsTyped) {
  gwtest::TempDir dir;
  // Backslashes, blanks and a drive-like colon are ordinary name characters.
  const std::string odd = dir.write("C:notes\\page 1.txt", "odd\r");
  dir.write("C:notes", "wrong\r");
  TextInputFile in;
  ASSERT_TRUE(in.openInput(odd)) << in.errorText();
  EXPECT_EQ(shown(readAll(in)), "[odd]");
  in.closeInput();
  EXPECT_FALSE(in.isOpen());
  in.closeInput();
}

}  // namespace
