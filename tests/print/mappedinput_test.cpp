// The parallel road reads a regular file mapped into memory: a file cut
// short under it, or a page the disk cannot give, must neither end the
// program nor print bytes the file no longer has; and a job whose input
// reads through a function of its own (the tests' failing reads) keeps to
// the road that reads.
#include "print/mappedinput.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "print/chunkreader.hpp"
#include "print/parallel.hpp"
#include "print/pipeline_rig.hpp"
#include "print/printjob.hpp"

namespace {

// Line i of a made-up text of words, at most 20 characters, CR LF ended.
std::string textLines(int count) {
  std::string out;
  for (int i = 0; i < count; ++i) {
    unsigned x = 2654435761u * static_cast<unsigned>(i + 1);
    std::string line;
    while (line.size() < 12 + x % 8) {
      x = x * 1103515245u + 12345u;
      line += std::string(1 + (x >> 16) % 6, static_cast<char>('a' + (x >> 8) % 26)) + " ";
    }
    line.resize(std::min<std::size_t>(line.size(), 20));
    out += line + "\r\n";
  }
  return out;
}

TEST(MappedInput, AFileCutShortReadsAsZerosPastItsEndAndSaysWhere) {
  gwtest::TempDir dir;
  const long page = ::sysconf(_SC_PAGESIZE);
  const std::string bytes(static_cast<std::size_t>(page) * 5, 'x');
  const std::string path = dir.write("cut.txt", bytes);
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  {
    std::optional<gw::MappedInput> in = gw::MappedInput::map(fd, 100, bytes.size() - 100);
    ASSERT_TRUE(in);
    EXPECT_EQ(in->data()[0], 'x');
    EXPECT_EQ(in->damagedFrom(), in->size());
    // Cut in the middle of the file's second page: its tail reads as
    // zeros as the system gives them, the pages after it fault.
    const std::size_t cut = static_cast<std::size_t>(page) + 700;
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(cut)), 0);
    EXPECT_EQ(in->sizeNow(), cut - 100);
    const std::size_t third = 2 * static_cast<std::size_t>(page) - 100;
    EXPECT_EQ(in->data()[third + 10], '\0');
    EXPECT_EQ(in->data()[in->size() - 1], '\0');
    EXPECT_EQ(in->damagedFrom(), third) << "the first page that faulted";
    // Past its end the mapping reads as zeros too.
    EXPECT_EQ(in->data()[in->size() + 63], '\0');
    // Pages let go are unmapped: the one the mapping's end lies in stays.
    in->release(0, in->size() - static_cast<std::size_t>(page));
    EXPECT_EQ(in->data()[in->size() - 1], '\0');
  }
  ::close(fd);
}

// A file cut short while the road reads it: the pages read before stay as
// they were read, the rest is read the one thread way from the file as it
// is now. Cut well past what the ring lets the workers read before the
// first page is printed (and past what the input read at its start), the
// job prints what one thread prints of the shorter file.
TEST(ParallelRoad, AFileCutShortWhileItIsReadPrintsAsOneThreadOnWhatIsLeft) {
  gwtest::JobRig probe;
  const int chunk = probe.p.settings.geometry.chunkLines;
  const std::string whole = textLines(120 * chunk);
  const std::size_t cut = whole.size() / 2 + 333;

  gwtest::JobRig one;
  one.keys.keysCome = false;
  one.openInput(whole.substr(0, cut));
  ASSERT_EQ(gw::printOpenFile(one.p), gw::JobEnd::completed);

  gwtest::JobRig road;
  road.keys.keysCome = false;
  road.p.jobThreads = {3, 2, 4096, 0};
  road.openInput(whole);
  const std::string path = road.dir.path("input.txt");
  road.port.firstWriteTakes = std::chrono::milliseconds(20);
  road.port.onFirstWrite = [&] { ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(cut)), 0); };
  ASSERT_EQ(gw::printOpenFile(road.p), gw::JobEnd::completed);
  EXPECT_TRUE(road.printed() == one.printed())
      << road.printed().size() << " bytes against " << one.printed().size();
  EXPECT_EQ(road.p.state.pageNumber, one.p.state.pageNumber);
}

int gReads = 0;
ssize_t failsAtTheThirdRead(int fd, void* buffer, std::size_t count) {
  if (++gReads == 3) {
    errno = EIO;
    return -1;
  }
  return ::read(fd, buffer, count);
}

// The reads a test fails come through the read function: a job whose input
// has one is read the one thread way, and fails as it does there.
TEST(ParallelRoad, AReadFunctionKeepsTheJobToTheRoadThatReads) {
  gwtest::JobRig probe;
  const std::string text = textLines(40 * probe.p.settings.geometry.chunkLines);
  auto run = [&](gwtest::JobRig& rig, int threads) {
    rig.keys.keysCome = false;
    rig.p.jobThreads = {threads, 2, 128 * 1024, 0};
    rig.openInput(text);
    gReads = 0;
    rig.p.input.setReadFunction(&failsAtTheThirdRead);
    return gw::printOpenFile(rig.p);
  };
  gwtest::JobRig one;
  const gw::JobEnd oneEnd = run(one, 1);
  gwtest::JobRig road;
  const gw::JobEnd roadEnd = run(road, 3);
  EXPECT_EQ(oneEnd, gw::JobEnd::readFailed);
  EXPECT_EQ(roadEnd, oneEnd);
  EXPECT_TRUE(road.printed() == one.printed());
}

}  // namespace
