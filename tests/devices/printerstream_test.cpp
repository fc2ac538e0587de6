#include "devices/printerstream.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "print/pagerange.hpp"
#include "support/memoryport.hpp"
#include "support/rig.hpp"

namespace {

using gw::PrinterFailure;
using gw::PrinterStream;
using gw::SendResult;
using gwtest::showBytes;

const std::string kCrLf = "\r\n";

// The stream as the rules state it: one byte at a time, the port's verdict
// after every byte. The tests hold the buffered stream to it.
class ByteModel {
 public:
  std::string sent;
  std::size_t limit = SIZE_MAX;  // bytes the printer takes before it fails
  int column = 0;
  int width = 80;
  bool failed = false;

  bool sendByte(char b) {
    if (failed) return false;
    if (sent.size() >= limit) {
      failed = true;
      return false;
    }
    sent.push_back(b);
    return true;
  }
  bool lineEnd() {
    if (!sendByte('\r') || !sendByte('\n')) return false;
    column = 0;
    return true;
  }
  bool text(const std::string& item) {
    const int n = static_cast<int>(item.size());
    if (column + n > width && n <= width && !lineEnd()) return false;
    for (char b : item) {
      if (!sendByte(b)) return false;
      ++column;
      if (column >= width && !lineEnd()) return false;
    }
    return true;
  }
  bool tab(int n) {
    int target = n - 1;
    if (target < 0 || target > 255) target = 0;
    if (target < column && !lineEnd()) return false;
    int blanks = target - column;
    while (blanks > 0) {
      const int m = std::min(blanks, 16);
      if (!text(std::string(static_cast<std::size_t>(m), ' '))) return false;
      blanks -= m;
    }
    return true;
  }
};

// A port that counts the blocks it is handed.
class CountingPort final : public gw::PrinterPort {
 public:
  std::string_view name() const override { return "counting"; }
  gw::PortStatus open() override { return {}; }
  gw::PortStatus write(std::string_view bytes) override {
    blocks.push_back(bytes.size());
    gw::PortStatus s;
    s.accepted = bytes.size();
    return s;
  }
  std::vector<std::size_t> blocks;
};

struct StreamCase {
  const char* name;
  int width;
  int startColumn;  // reached with plain letters before the bytes recorded
  std::function<void(PrinterStream&)> ops;
  std::string expected;
  int column;
};

// Brings a fresh stream on a memory port to a column with letters; returns
// how many bytes that took, so the case's own bytes can be cut out.
std::size_t moveTo(PrinterStream& s, gwtest::MemoryPrinterPort& port, int column) {
  (void)s.sendText(std::string(static_cast<std::size_t>(column), 'a'));
  (void)s.closePrinter();
  (void)s.openPrinter();
  return port.bytes.size();
}

TEST(PrinterStream, ItemsTabsAndLineEndsFollowTheColumnRules) {
  const std::string b16(16, ' ');
  const std::vector<StreamCase> cases = {
      {"two-byte item at 78 fits, then the line is full", 80, 78,
       [](PrinterStream& s) { (void)s.sendText("\x1b@"); }, "\x1b@" + kCrLf, 0},
      {"six-byte item at 78 starts a new line", 80, 78,
       [](PrinterStream& s) { (void)s.sendText("abcdef"); }, kCrLf + "abcdef", 6},
      {"item longer than the width starts where the line stands", 80, 10,
       [](PrinterStream& s) { (void)s.sendText(std::string(100, 'x')); },
       std::string(70, 'x') + kCrLf + std::string(30, 'x'), 30},
      {"item of the whole width, then an empty line", 80, 0,
       [](PrinterStream& s) {
         (void)s.sendText(std::string(80, 'y'));
         (void)s.sendLineEnd();
       },
       std::string(80, 'y') + kCrLf + kCrLf, 0},
      {"control bytes count as columns and never reset it", 80, 2,
       [](PrinterStream& s) {
         (void)s.sendText("\n\n\n\n");
         (void)s.tabTo(1);
       },
       "\n\n\n\n" + kCrLf, 0},
      {"tabTo(5) from column 0", 80, 0, [](PrinterStream& s) { (void)s.tabTo(5); }, "    ", 4},
      {"tabTo(5) at column 4 sends nothing", 80, 4, [](PrinterStream& s) { (void)s.tabTo(5); }, "",
       4},
      {"tabTo(5) past column 4 ends the line first", 80, 9,
       [](PrinterStream& s) { (void)s.tabTo(5); }, kCrLf + "    ", 4},
      {"tabTo(0) and tabTo(1) at column 0 send nothing", 80, 0,
       [](PrinterStream& s) {
         (void)s.tabTo(0);
         (void)s.tabTo(1);
       },
       "", 0},
      {"columns out of range mean column 1", 80, 3,
       [](PrinterStream& s) {
         (void)s.tabTo(-4);
         (void)s.sendText("z");
         (void)s.tabTo(257);
       },
       kCrLf + "z" + kCrLf, 0},
      {"the extremes of int mean column 1 too", 80, 3,
       [](PrinterStream& s) {
         (void)s.tabTo(std::numeric_limits<int>::min());
         (void)s.sendText("y");
         (void)s.tabTo(std::numeric_limits<int>::max());
       },
       kCrLf + "y" + kCrLf, 0},
      {"tabTo(256) is the last column in range", 300, 0,
       [](PrinterStream& s) { (void)s.tabTo(256); }, std::string(255, ' '), 255},
      {"tab blanks go in items of 16: the short last item wraps alone", 80, 60,
       [](PrinterStream& s) { (void)s.tabTo(82); }, b16 + kCrLf + "     ", 5},
      {"seventeen blanks are an item of 16 and one of 1", 20, 0,
       [](PrinterStream& s) { (void)s.tabTo(18); }, b16 + " ", 17},
      {"numbers carry a sign place and a trailing blank", 80, 0,
       [](PrinterStream& s) {
         (void)s.sendNumber(5);
         (void)s.sendNumber(10);
         (void)s.sendNumber(0);
         (void)s.sendNumber(-7);
       },
       " 5  10  0 -7 ", 13},
      {"a number item is not split", 80, 77, [](PrinterStream& s) { (void)s.sendNumber(12); },
       kCrLf + " 12 ", 4},
      {"the zero byte passes", 80, 0,
       [](PrinterStream& s) { (void)s.sendText(std::string("\x1bW\0", 3)); },
       std::string("\x1bW\0", 3), 3},
      {"an empty item sends nothing", 80, 5, [](PrinterStream& s) { (void)s.sendText(""); }, "", 5},
      {"a narrower width takes effect at the next byte", 80, 50,
       [](PrinterStream& s) {
         s.setWidth(40);
         (void)s.sendText("q");
       },
       kCrLf + "q", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    gwtest::MemoryPrinterPort port;
    PrinterStream s(&port);
    s.setWidth(c.width);
    ASSERT_FALSE(s.openPrinter());
    const std::size_t before = moveTo(s, port, c.startColumn);
    ASSERT_EQ(s.printerColumn(), c.startColumn);
    c.ops(s);
    EXPECT_FALSE(s.closePrinter());
    EXPECT_EQ(showBytes(port.bytes.substr(before)), showBytes(c.expected));
    EXPECT_EQ(s.printerColumn(), c.column);
  }
}

TEST(PrinterStream, ColumnAndWidthOutliveTheOpenStream) {
  gwtest::MemoryPrinterPort port;
  PrinterStream s(&port);
  ASSERT_FALSE(s.openPrinter());
  (void)s.sendText("\f");
  (void)s.sendText("\x1b");
  (void)s.sendText("@");
  s.setWidth(136);
  ASSERT_FALSE(s.closePrinter());
  ASSERT_FALSE(s.openPrinter());
  EXPECT_EQ(s.printerColumn(), 3);
  EXPECT_EQ(s.printerWidth(), 136);
  (void)s.sendText("ab");
  EXPECT_EQ(s.printerColumn(), 5);
  EXPECT_FALSE(s.closePrinter());
  EXPECT_EQ(showBytes(port.bytes), showBytes("\f\x1b@ab"));
  EXPECT_EQ(port.opens, 2);
}

TEST(PrinterStream, HandsThePortWholeBlocks) {
  CountingPort port;
  PrinterStream s(&port);
  ASSERT_FALSE(s.openPrinter());
  for (int i = 0; i < 100; ++i) {
    (void)s.tabTo(10);
    (void)s.sendText("abcdefghij");
  }
  ASSERT_FALSE(s.closePrinter());
  EXPECT_EQ(port.blocks.size(), 1u) << "a small page is one block";

  port.blocks.clear();
  ASSERT_FALSE(s.openPrinter());
  std::size_t total = 0;
  for (int i = 0; i < 5000; ++i) {
    (void)s.sendText("0123456789");
    total += 10;
  }
  ASSERT_FALSE(s.closePrinter());
  ASSERT_GE(port.blocks.size(), 2u);
  std::size_t sum = 0;
  for (std::size_t i = 0; i < port.blocks.size(); ++i) {
    sum += port.blocks[i];
    if (i + 1 < port.blocks.size()) {
      EXPECT_GE(port.blocks[i], PrinterStream::kBlockSize);
    }
    EXPECT_LT(port.blocks[i], 2 * PrinterStream::kBlockSize);
  }
  EXPECT_GT(sum, total);  // the stream's own line ends are in there too
}

// A port call that throws (a wait given up because the program is ending)
// leaves the stream failed: what the port took stays, nothing is handed over
// a second time, and the next open starts afresh.
TEST(PrinterStream, AWriteGivenUpIsNeverSentAgain) {
  struct GivenUp {};
  class GivingUpPort final : public gw::PrinterPort {
   public:
    std::string_view name() const override { return "giving up"; }
    gw::PortStatus open() override { return {}; }
    gw::PortStatus write(std::string_view bytes) override {
      ++writes;
      if (giveUp) throw GivenUp{};
      got.append(bytes);
      return gw::PortStatus{bytes.size(), {}, {}, 0};
    }
    bool giveUp = false;
    int writes = 0;
    std::string got;
  };
  for (const bool blocks : {true, false}) {
    SCOPED_TRACE(blocks ? "blocks" : "item by item");
    GivingUpPort port;
    PrinterStream s(&port);
    s.collectBlocks(blocks);
    ASSERT_FALSE(s.openPrinter());
    (void)s.sendText("kept");
    if (blocks) {
      ASSERT_FALSE(s.closePrinter());
      ASSERT_FALSE(s.openPrinter());
    }
    port.giveUp = true;
    EXPECT_THROW(
        {
          (void)s.sendText("lost");
          (void)s.closePrinter();
        },
        GivenUp);
    const int writes = port.writes;
    port.giveUp = false;
    EXPECT_TRUE(s.sendText("more"));
    EXPECT_TRUE(s.closePrinter());
    EXPECT_EQ(port.writes, writes) << "nothing goes to the port after the given-up write";
    EXPECT_EQ(port.got, "kept");
    ASSERT_FALSE(s.openPrinter());
    EXPECT_FALSE(s.sendText("again"));
    EXPECT_FALSE(s.closePrinter());
    EXPECT_EQ(port.got, "keptagain");
  }
}

struct FailureCase {
  const char* name;
  int startColumn;
  std::string item;
  std::size_t accepted;  // of the item's bytes and line ends
  int column;
};

TEST(PrinterStream, AfterAFailureOnlyTheAcceptedBytesCount) {
  const std::vector<FailureCase> cases = {
      {"in the middle of an item", 0, "abcdef", 3, 3},
      {"on the first byte", 7, "abcdef", 0, 7},
      {"from a column carried over from the last page", 3, "abcdef", 2, 5},
      {"between the CR and LF of a line end", 0, std::string(80, 'w') + "v", 81, 80},
      {"right after a whole line end", 0, std::string(80, 'w') + "v", 82, 0},
      {"in the line end before an item that does not fit", 78, "abcdef", 1, 78},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    gwtest::MemoryPrinterPort port;
    port.failWith = PrinterFailure::printerTimeout;
    PrinterStream s(&port);
    ASSERT_FALSE(s.openPrinter());
    const std::size_t before = moveTo(s, port, c.startColumn);
    port.failAfter = before + c.accepted;
    SendResult r = s.sendText(c.item);
    if (!r) r = s.closePrinter();
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, PrinterFailure::printerTimeout);
    EXPECT_EQ(port.bytes.size(), before + c.accepted);
    EXPECT_EQ(s.printerColumn(), c.column);
    // Nothing more goes out until the stream is opened again.
    EXPECT_TRUE(s.sendText("more"));
    EXPECT_TRUE(s.closePrinter());
    EXPECT_EQ(port.bytes.size(), before + c.accepted);
    port.failAfter.reset();
    ASSERT_FALSE(s.openPrinter());
    EXPECT_FALSE(s.sendText("k"));
    EXPECT_FALSE(s.closePrinter());
    EXPECT_EQ(port.bytes.back(), 'k');
  }
}

TEST(PrinterStream, AFailedOpenIsReported) {
  class RefusingPort final : public gw::PrinterPort {
   public:
    std::string_view name() const override { return "refusing"; }
    gw::PortStatus open() override {
      gw::PortStatus s;
      s.failure = PrinterFailure::printerIoError;
      s.reason = "Permission denied";
      return s;
    }
    gw::PortStatus write(std::string_view) override {
      ADD_FAILURE() << "write after a failed open";
      return {};
    }
  } port;
  PrinterStream s(&port);
  const SendResult r = s.openPrinter();
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, PrinterFailure::printerIoError);
  EXPECT_EQ(s.failureReason(), "Permission denied");
  EXPECT_TRUE(s.sendText("x"));
  EXPECT_TRUE(s.closePrinter());
}

// Random item sequences, some cut short by a failing printer, against the
// byte-at-a-time model: the same bytes, the same column, the same verdict.
// Half the runs hand every item over at once, as the interactive program
// does: then the port has every byte of an item when the item returns, and
// a failure is reported by the item it hit.
TEST(PrinterStream, MatchesTheByteAtATimeRulesOnRandomItems) {
  std::mt19937 rng(20261222);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  for (int run = 0; run < 400; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    gwtest::MemoryPrinterPort port;
    PrinterStream s(&port);
    ByteModel m;
    const int width = std::vector<int>{80, 96, 136, 20, 5}[static_cast<std::size_t>(pick(0, 4))];
    s.setWidth(width);
    m.width = width;
    const bool failing = run % 2 == 1;
    const bool blocks = run % 4 < 2;
    s.collectBlocks(blocks);
    // Long runs cross several blocks before the printer gives up.
    const int items = run % 20 == 19 ? 2000 : pick(1, 60);
    if (failing) m.limit = static_cast<std::size_t>(pick(0, items * 8));
    if (failing) port.failAfter = m.limit;
    ASSERT_FALSE(s.openPrinter());
    SendResult verdict;
    for (int i = 0; i < items && !verdict; ++i) {
      bool modelOk = true;
      switch (pick(0, 4)) {
        case 0:
        case 1: {
          std::string item(static_cast<std::size_t>(pick(0, width + 10)), 'a');
          for (auto& ch : item) ch = static_cast<char>(pick(0, 255));
          verdict = s.sendText(item);
          modelOk = m.text(item);
          break;
        }
        case 2: {
          const int n = pick(-2, 300);
          verdict = s.tabTo(n);
          modelOk = m.tab(n);
          break;
        }
        case 3:
          verdict = s.sendLineEnd();
          modelOk = m.lineEnd();
          break;
        default: {
          const long n = pick(-50, 150);
          verdict = s.sendNumber(n);
          modelOk = m.text(gw::numberText(n));
          break;
        }
      }
      // The buffered stream may learn of a failure later than the model,
      // never earlier.
      if (verdict) {
        ASSERT_FALSE(modelOk);
      }
      if (!blocks) {
        ASSERT_EQ(static_cast<bool>(verdict), !modelOk);
        ASSERT_EQ(port.bytes.size(), m.sent.size()) << "the item has left";
      }
    }
    const SendResult closed = s.closePrinter();
    EXPECT_EQ(static_cast<bool>(verdict || closed), m.failed);
    ASSERT_EQ(port.bytes.size(), m.sent.size());
    EXPECT_TRUE(port.bytes == m.sent) << showBytes(port.bytes.substr(0, 200));
    EXPECT_EQ(s.printerColumn(), m.column);
  }
}

}  // namespace

namespace {

// Pages share a write only where a write never waits (the null device, as a
// regular file) and the job's input is there whole, also with a person at
// the screen (every item handed on at once elsewhere); every byte is out by
// the job's end. Behind --pages, which sends or drops the bytes by the page
// open at the write, every page is written as it closes.
TEST(PrinterStream, PagesShareWritesOnlyIntoTheNullDevice) {
  struct Case {
    const char* name;
    bool nullDevice;
    bool holdPages;
    bool pageRange;          // pages 2 and 3 of 4
    int writesBeforeTheEnd;  // that reach the printer
    bool itemByItem = false;
  };
  const std::vector<Case> cases = {
      {"the null device, the input there whole", true, true, false, 0},
      {"the null device, an input read as it is written", true, false, false, 4},
      {"a device or a pipe", false, true, false, 4},
      {"the null device behind a page range", true, true, true, 2},
      {"with a person at the screen, the null device", true, true, false, 0, true},
      {"with a person at the screen, an input read as it is written", true, false, false, 4, true},
      {"with a person at the screen, a device", false, true, false, 4, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gwtest::MemoryPrinterPort memory;
    memory.nullDevice = c.nullDevice;
    int pageNumber = 0;
    gw::PageRangePort range(memory, gw::PageRange{2, 3}, pageNumber);
    PrinterStream s(c.pageRange ? static_cast<gw::PrinterPort*>(&range) : &memory);
    s.holdPages(c.holdPages);
    s.collectBlocks(!c.itemByItem);
    for (pageNumber = 1; pageNumber <= 4; ++pageNumber) {
      ASSERT_FALSE(s.openPrinter());
      ASSERT_FALSE(s.sendText("page " + std::to_string(pageNumber)));
      ASSERT_FALSE(s.closePrinter());
    }
    EXPECT_EQ(memory.writes, c.writesBeforeTheEnd);
    EXPECT_FALSE(s.endJob());
    EXPECT_EQ(memory.bytes, c.pageRange ? "page 2page 3" : "page 1page 2page 3page 4");
  }
}

}  // namespace

namespace {

// Three sets of a made-up printer: 0 holds "[", 2 and 5 hold the line byte
// 0x84 at "{", 5 holds 0x82 at "`".
gw::NationalSwitching madeUpSets() {
  gw::NationalSwitching t;
  for (int set = 0; set < gw::NationalSwitching::kSets; ++set)
    t.switches[static_cast<std::size_t>(set)] = std::string("\x1bR") + static_cast<char>(set);
  t.holders['['] = 1u << 0;
  t.codes['['][0] = '[';
  t.holders[0x84] = (1u << 2) | (1u << 5);
  t.codes[0x84][2] = t.codes[0x84][5] = '{';
  t.holders[0x82] = 1u << 5;
  t.codes[0x82][5] = '`';
  return t;
}

TEST(PrinterStreamNational, SwitchesOnlyWhereNeededAndTakeNoColumn) {
  const gw::NationalSwitching sets = madeUpSets();
  const struct {
    const char* name;
    std::vector<std::string> items;
    std::string bytes;
    int column;
  } cases[] = {
      {"a letter, then a sign back in set 0",
       {"a\x84["},
       "a\x1bR\x02{\x1bR" + std::string(1, '\0') + "[",
       3},
      {"the set that holds the longer run", {"\x84\x82\x84"}, "\x1bR\x05{`{", 3},
      {"the set in force runs on to the next item", {"\x84", "x\x84"}, "\x1bR\x02{x{", 3},
      {"bytes no set changes go as they are", {"ab\xb0"}, "ab\xb0", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    gwtest::MemoryPrinterPort port;
    PrinterStream s(&port);
    s.useNationalSets(&sets);
    ASSERT_FALSE(s.openPrinter());
    for (const std::string& item : c.items) ASSERT_FALSE(s.sendNationalText(item));
    EXPECT_EQ(s.printerColumn(), c.column);
    ASSERT_FALSE(s.closePrinter());
    EXPECT_EQ(showBytes(port.bytes), showBytes(c.bytes));
  }
}

// The line ends come where sendText puts them for an item of as many
// bytes; after a failure only the characters accepted count, not the
// switch's bytes.
TEST(PrinterStreamNational, LineEndsAndFailuresCountCharacters) {
  const gw::NationalSwitching sets = madeUpSets();
  for (int start : {0, 70, 77, 79}) {
    SCOPED_TRACE(start);
    gwtest::MemoryPrinterPort plainPort, nationalPort;
    PrinterStream plain(&plainPort), national(&nationalPort);
    national.useNationalSets(&sets);
    ASSERT_FALSE(plain.openPrinter());
    ASSERT_FALSE(national.openPrinter());
    ASSERT_FALSE(plain.tabTo(start + 1));
    ASSERT_FALSE(national.tabTo(start + 1));
    ASSERT_FALSE(plain.sendText("abcd"));
    ASSERT_FALSE(national.sendNationalText("a\x84[d"));
    EXPECT_EQ(national.printerColumn(), plain.printerColumn());
    ASSERT_FALSE(plain.closePrinter());
    ASSERT_FALSE(national.closePrinter());
    EXPECT_EQ(std::count(nationalPort.bytes.begin(), nationalPort.bytes.end(), '\n'),
              std::count(plainPort.bytes.begin(), plainPort.bytes.end(), '\n'));
  }
  // "a", ESC "R" taken, its number not: one column.
  gwtest::MemoryPrinterPort port;
  port.failWith = PrinterFailure::printerTimeout;
  port.failAfter = 3;
  PrinterStream s(&port);
  s.useNationalSets(&sets);
  ASSERT_FALSE(s.openPrinter());
  SendResult r = s.sendNationalText("a\x84[");
  if (!r) r = s.closePrinter();
  ASSERT_TRUE(r);
  EXPECT_EQ(s.printerColumn(), 1);
}

}  // namespace

namespace {

// Rows laid out ahead by the row layout, as the job engine's workers lay
// out a page, go out as the same rows sent cell by cell would: the same
// bytes, the same column, the same verdict when the printer gives up
// within them, from any place in the block (a page that fits in what is
// left of it, one that crosses its limit) and into a device or the null
// device.
TEST(PrinterStream, LaidOutRowsGoOutAsTheirCellsWould) {
  std::mt19937 rng(20270105);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  for (int run = 0; run < 300; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    const int width = 96;
    const int columns = pick(1, 4);
    const int rows = pick(0, 70);
    const int cellWidth = 90 / columns - 2;
    const int pitch = cellWidth + 2;
    std::vector<std::string> lines(static_cast<std::size_t>(rows * columns));
    for (auto& line : lines) {
      line.assign(static_cast<std::size_t>(pick(0, cellWidth)), 'x');
      for (auto& ch : line) ch = static_cast<char>(pick('!', '~'));
      line.append(32, '\0');  // readable past its end, as a line slot is
    }
    auto cell = [&](int r, int c) {
      const std::string& line = lines[static_cast<std::size_t>(c * rows + r)];
      return PrinterStream::Cell{pitch * c + 1, line.data(), line.size() - 32};
    };
    // The rows as a worker lays them out.
    std::string laidOut(static_cast<std::size_t>(rows) * (width + 2) + 64, '\0');
    std::vector<std::uint32_t> lineEnds;
    gw::rowlayout::Place at{0, 0};
    for (int r = 0; r < rows; ++r) {
      for (int c = 0; c < columns; ++c) {
        const PrinterStream::Cell one = cell(r, c);
        at = gw::rowlayout::putCell(
            laidOut.data(), at, static_cast<std::size_t>(one.column - 1), one.text, one.length,
            [&](std::size_t used) { lineEnds.push_back(static_cast<std::uint32_t>(used)); });
      }
    }
    laidOut.resize(at.used);

    const bool nullDevice = run % 3 == 0;
    const bool failing = run % 2 == 1;
    // What the block holds before the rows: lines that end at column 0.
    const int before = run % 5 == 0 ? pick(0, 4000) : pick(0, 300000);
    std::size_t failAfter = 0;
    struct Result {
      std::string bytes;
      bool failed = false;
      int column = 0;
    };
    auto send = [&](bool asLaidOut) {
      gwtest::MemoryPrinterPort port;
      port.nullDevice = nullDevice;
      port.failWith = PrinterFailure::printerTimeout;
      PrinterStream s(&port);
      s.setWidth(width);
      s.holdPages(true);
      EXPECT_FALSE(s.openPrinter());
      for (int left = before; left > 0; left -= 60) {
        s.sendText(std::string(static_cast<std::size_t>(std::min(left, 60)), 'p'));
        s.sendLineEnd();
      }
      if (failing) port.failAfter = port.bytes.size() + failAfter;
      SendResult r;
      if (asLaidOut) {
        r = s.sendLaidOutRows(laidOut, lineEnds.data(), static_cast<int>(lineEnds.size()));
      } else {
        int sent = 0;
        r = s.sendRowsPadded(rows, columns, cell, sent);
      }
      const SendResult closed = s.closePrinter();
      (void)s.endJob();
      return Result{port.bytes, static_cast<bool>(r || closed), s.printerColumn()};
    };
    if (failing) failAfter = static_cast<std::size_t>(pick(0, static_cast<int>(laidOut.size())));
    const Result cells = send(false);
    const Result rowsAtOnce = send(true);
    EXPECT_EQ(rowsAtOnce.failed, cells.failed);
    EXPECT_EQ(rowsAtOnce.column, cells.column);
    ASSERT_EQ(rowsAtOnce.bytes.size(), cells.bytes.size());
    EXPECT_TRUE(rowsAtOnce.bytes == cells.bytes);
  }
}

}  // namespace

namespace {

// A heading recorded once and sent again goes out as its items would from
// the same column and width: the same bytes, line ends (so the same column
// after a failure within it) and width after. Where the stream stands
// elsewhere, or the recording does not fit the block, nothing is sent; a
// recording is kept only while the block holds all of it.
TEST(PrinterStream, ARecordingGoesOutAsItsItemsWould) {
  auto items = [](PrinterStream& s) {
    SendResult r = s.sendText("\x1b@");
    if (!r) r = s.sendText("\n\n\n\n");
    if (!r) r = s.tabTo(1);
    if (!r) r = s.tabTo(30);
    if (!r) r = s.sendText("Title");
    if (!r) r = s.tabTo(1);
    s.setWidth(96);
    if (!r) r = s.sendText("\x1bx0");
    if (!r) r = s.sendLineEnd();
    return r;
  };
  for (const bool nullDevice : {false, true}) {
    for (const int startColumn : {0, 7}) {
      SCOPED_TRACE(std::to_string(nullDevice) + " " + std::to_string(startColumn));
      gwtest::MemoryPrinterPort port;
      port.nullDevice = nullDevice;
      PrinterStream s(&port);
      s.holdPages(true);
      s.setWidth(80);
      ASSERT_FALSE(s.openPrinter());
      if (startColumn > 0) {
        ASSERT_FALSE(s.sendText(std::string(startColumn, 'c')));
      }
      const PrinterStream::Mark mark = s.mark();
      ASSERT_FALSE(items(s));
      PrinterStream::Recording rec;
      ASSERT_TRUE(s.recordSince(mark, rec));
      EXPECT_EQ(rec.widthAfter, 96);
      ASSERT_FALSE(s.closePrinter());

      // Sent again from where it began: as its items.
      for (const std::optional<std::size_t> failAt :
           std::vector<std::optional<std::size_t>>{std::nullopt, 0, 3, 8, rec.bytes.size() - 1}) {
        gwtest::MemoryPrinterPort a;
        gwtest::MemoryPrinterPort b;
        a.nullDevice = b.nullDevice = nullDevice;
        PrinterStream sa(&a);
        PrinterStream sb(&b);
        for (PrinterStream* x : {&sa, &sb}) {
          x->setWidth(80);
          ASSERT_FALSE(x->openPrinter());
          if (startColumn > 0) {
            ASSERT_FALSE(x->sendText(std::string(startColumn, 'c')));
          }
        }
        if (failAt) {
          a.failAfter = a.bytes.size() + startColumn + *failAt;
          b.failAfter = a.failAfter;
        }
        ASSERT_FALSE(items(sa));
        ASSERT_TRUE(sb.replay(rec));
        EXPECT_EQ(static_cast<bool>(sa.closePrinter()), static_cast<bool>(sb.closePrinter()));
        EXPECT_TRUE(a.bytes == b.bytes) << showBytes(b.bytes);
        EXPECT_EQ(sa.printerColumn(), sb.printerColumn());
        EXPECT_EQ(sa.printerWidth(), sb.printerWidth());
      }

      // Elsewhere nothing is sent.
      gwtest::MemoryPrinterPort c;
      PrinterStream sc(&c);
      sc.setWidth(80);
      ASSERT_FALSE(sc.openPrinter());
      ASSERT_FALSE(sc.sendText(std::string(startColumn + 1, 'c')));
      EXPECT_FALSE(sc.replay(rec));
      sc.setWidth(96);
      ASSERT_FALSE(sc.sendLineEnd());
      if (startColumn > 0) {
        ASSERT_FALSE(sc.sendText(std::string(startColumn, 'c')));
      }
      EXPECT_FALSE(sc.replay(rec)) << "another width";
      ASSERT_FALSE(sc.closePrinter());
      EXPECT_EQ(c.bytes.find("Title"), std::string::npos);
    }
  }

  // Not kept across a block handed on, nor with a failure held.
  gwtest::MemoryPrinterPort port;
  PrinterStream s(&port);
  ASSERT_FALSE(s.openPrinter());
  PrinterStream::Mark mark = s.mark();
  ASSERT_FALSE(items(s));
  for (int i = 0; i < 400; ++i) ASSERT_FALSE(s.sendText(std::string(40, 'x')));
  PrinterStream::Recording rec;
  EXPECT_FALSE(s.recordSince(mark, rec));
  port.failAfter = 0;
  mark = s.mark();
  for (int i = 0; i < 400 && !s.lastFailure(); ++i) (void)s.sendText(std::string(40, 'x'));
  ASSERT_TRUE(s.lastFailure());
  EXPECT_FALSE(s.recordSince(mark, rec));
}

}  // namespace
