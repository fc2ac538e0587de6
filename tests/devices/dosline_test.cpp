// The scanner's three ways of finding lines (one look at 32 bytes, a search
// of any length, a count of many lines a block at a time) against the line
// rule taken a byte at a time, on random bytes thick with carriage returns
// and line feeds; and the text input file, which reads with them, against
// the same rule with its 255-character cut.
#include "devices/dosline.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "devices/textinput.hpp"
#include "print/pipeline_rig.hpp"
#include "support/rig.hpp"

namespace {

namespace dosline = gw::dosline;
using gwtest::showBytes;

// The rule, one byte at a time: where each line's text begins and ends, and
// where the next line begins. `cut`: lines end at 255 characters too.
struct Line {
  std::size_t begin, end, next;
  bool operator==(const Line&) const = default;
};

std::vector<Line> referenceLines(const std::string& s, bool cut) {
  std::vector<Line> lines;
  std::size_t i = 0;
  while (i < s.size()) {
    const std::size_t begin = i;
    std::size_t end = s.size();
    std::size_t next = s.size();
    for (; i < s.size(); ++i) {
      if (cut && i - begin == dosline::kMaxLine) {
        end = next = i;
        break;
      }
      if (s[i] == '\r' && !(i > begin && s[i - 1] == '\n')) {
        end = i;
        next = i + 1;
        while (next < s.size() && s[next] == '\n') ++next;
        break;
      }
    }
    lines.push_back({begin, end, next});
    i = next;
  }
  return lines;
}

std::string randomBytes(std::mt19937& random, std::size_t n) {
  static const char kBytes[] = {'\r', '\n', '\r', '\n', 'a', 'b', ' ', '\t', '\x1a', '\0', '\xff'};
  std::string s;
  while (s.size() < n) {
    if (random() % 40 == 0) {
      s.append(random() % 300, 'L');  // now and then a long line
      continue;
    }
    s += kBytes[random() % std::size(kBytes)];
  }
  s.resize(n);
  return s;
}

// Bytes with the slack past their end that the scanner may read.
std::string padded(const std::string& s) { return s + std::string(64, '\r'); }

TEST(DosLine, EveryWayOfFindingLinesFollowsTheRule) {
  std::mt19937 random(41);
  for (int n = 0; n < 400; ++n) {
    const std::string s = randomBytes(random, 1 + random() % 700);
    const std::string room = padded(s);
    const std::vector<Line> expected = referenceLines(s, false);
    SCOPED_TRACE(showBytes(s));

    std::vector<Line> searched;
    for (std::size_t at = 0; at < s.size();) {
      const std::size_t length = dosline::findEnd(room.data() + at, s.size() - at);
      std::size_t next = at + length;
      if (next < s.size())
        next += 1 + dosline::lineFeedsAt(room.data() + next + 1, s.size() - next - 1);
      searched.push_back({at, at + length, next});
      at = next;
    }
    ASSERT_EQ(searched.size(), expected.size());
    for (std::size_t k = 0; k < expected.size(); ++k) ASSERT_EQ(searched[k], expected[k]) << k;

    // One look at 32 bytes finds exactly the lines that end among them at
    // their first carriage return.
    for (const Line& line : expected) {
      std::size_t length = 0, next = 0;
      const bool found =
          dosline::shortLine(room.data() + line.begin, s.size() - line.begin, length, next);
      const bool endsInside =
          line.end < s.size() && line.end - line.begin < 32 && s.find('\r', line.begin) == line.end;
      ASSERT_EQ(found, endsInside) << "line at " << line.begin;
      if (!found) continue;
      ASSERT_EQ(line.begin + length, line.end);
      // The line feeds are counted as far as the 32 bytes reach.
      ASSERT_EQ(line.begin + next, std::min(line.next, line.begin + 32));
    }
  }
}

TEST(DosLine, TheCounterEndsPagesWhereTheirLastLineEnds) {
  std::mt19937 random(5);
  for (int n = 0; n < 300; ++n) {
    const std::string s = randomBytes(random, 200 + random() % 3000);
    const std::string room = padded(s);
    const int perPage = std::vector<int>{1, 2, 3, 7, 53}[random() % 5];
    SCOPED_TRACE(showBytes(s) + " pages of " + std::to_string(perPage));
    // A page ends after every perPage lines, where more input follows.
    std::vector<std::size_t> expected;
    const std::vector<Line> lines = referenceLines(s, false);
    for (std::size_t k = static_cast<std::size_t>(perPage); k <= lines.size();
         k += static_cast<std::size_t>(perPage))
      if (lines[k - 1].next < s.size()) expected.push_back(lines[k - 1].next);

    // The bytes come in pieces of any size, as the reading thread takes them.
    dosline::LineCounter counter(perPage);
    std::vector<std::size_t> ends;
    std::size_t at = 0;
    std::size_t size = 0;
    while (size < s.size()) {
      size = std::min(s.size(), size + 1 + random() % 200);
      std::size_t end = 0;
      while (counter.next(room.data(), at, size, end)) ends.push_back(end);
    }
    ASSERT_EQ(ends, expected);
  }
}

TEST(DosLine, TheTextInputReadsTheRuleWithItsCut) {
  std::mt19937 random(23);
  const gwtest::TempDir dir;
  for (int n = 0; n < 60; ++n) {
    // Past a buffer's end now and then, so that lines straddle two reads.
    std::string s = randomBytes(
        random, random() % 3 ? 1 + random() % 2000 : gw::TextInputFile::kBufferSize + 500);
    const std::string path = dir.write("in.txt", s);
    // Nothing after a Ctrl-Z is read.
    s = s.substr(0, s.find('\x1a'));
    SCOPED_TRACE(showBytes(s.substr(0, 400)));
    std::vector<std::string> expected;
    for (const Line& line : referenceLines(s, true))
      expected.push_back(s.substr(line.begin, line.end - line.begin));

    gw::TextInputFile in;
    ASSERT_TRUE(in.openInput(path));
    std::vector<std::string> got;
    std::string spare;
    for (;;) {
      const std::optional<bool> end = in.atEnd();
      ASSERT_TRUE(end.has_value());
      if (*end) break;
      std::string_view line;
      // The three ways in, taken in turn as the readers take them.
      if (got.size() % 3 == 0 && in.takeCommonLine(line)) {
        got.emplace_back(line);
        continue;
      }
      if (got.size() % 3 == 1) {
        std::string copy;
        ASSERT_TRUE(in.readLine(copy));
        got.push_back(copy);
        continue;
      }
      ASSERT_TRUE(in.readLineView(line, spare));
      got.emplace_back(line);
    }
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t k = 0; k < expected.size(); ++k)
      ASSERT_EQ(got[k], expected[k]) << "line " << k;
  }
}

}  // namespace
