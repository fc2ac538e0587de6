// The job's echo of its lines is held back until the screen is looked at:
// two runs of the same job side by side, one through the screen view and
// one through a view that echoes every line at once, show the same screens
// at every frame, sound the same tones and end on the same screen.
#include "dialogs/screenview.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/program.hpp"
#include "devices/console.hpp"
#include "devices/display.hpp"
#include "dialogs/jobdialogs.hpp"
#include "dialogs/screens.hpp"
#include "editor/editrig.hpp"
#include "print/pipeline_rig.hpp"
#include "print/printjob.hpp"
#include "shell/options.hpp"

namespace {

// The screen view as it was: every line echoed the moment it is read.
class EchoAtOnce final : public gw::ScreenView {
 public:
  void lineRead(gw::Program& p, std::string_view line) override { gw::echoLine(p, line); }
};

// All a person could see of the screen, and where writing goes on.
struct Snapshot {
  std::vector<std::string> rows;
  std::vector<gw::Cell> cells;
  int cursorRow = 0, cursorColumn = 0, fg = 0, bg = 0;
  bool operator==(const Snapshot&) const = default;
};

Snapshot snapshot(const gw::ConsoleScreen& s) {
  Snapshot out;
  for (int r = 1; r <= gw::ConsoleScreen::kRows; ++r) {
    out.rows.push_back(gwtest::showBytes(s.rowText(r)));
    for (int c = 1; c <= gw::ConsoleScreen::kColumns; ++c) out.cells.push_back(s.cell(r, c));
  }
  out.cursorRow = s.cursorRow();
  out.cursorColumn = s.cursorColumn();
  out.fg = s.foreground();
  out.bg = s.background();
  return out;
}

// A display that draws a frame at every `every`-th look at the keyboard and
// whenever the program is about to sleep, and keeps what each frame showed.
class FrameRecorder final : public gw::Display {
 public:
  FrameRecorder(const gw::ConsoleScreen& screen, int every) : screen_(screen), every_(every) {}
  void present(bool urgent) override {
    if (urgent || ++looks_ % every_ == 0) frames.push_back(snapshot(screen_));
  }
  std::vector<Snapshot> frames;

 private:
  const gw::ConsoleScreen& screen_;
  int every_;
  int looks_ = 0;
};

// A key at a chosen look at the keyboard; a wait for a key (an error
// screen) gets one at the next look.
class LookKeys final : public gw::KeySource {
 public:
  explicit LookKeys(int keyAt) : keyAt_(keyAt) {}
  void takePresses(std::vector<std::string>& out) override {
    ++looks_;
    if (looks_ == keyAt_ || waited_) out.push_back("q");
    waited_ = false;
  }
  void sleepUntilInput(std::chrono::milliseconds) override {
    if (++sleeps_ > 10) throw gwtest::ScriptEnded{};
    waited_ = true;
  }

 private:
  int keyAt_;
  int looks_ = 0;
  int sleeps_ = 0;
  bool waited_ = false;
};

// Reads that fail once this many have succeeded (-1: never).
int readsBeforeFailure = -1;
ssize_t readThenFail(int fd, void* buffer, std::size_t count) {
  if (readsBeforeFailure < 0 || readsBeforeFailure-- > 0) return ::read(fd, buffer, count);
  errno = EIO;
  return -1;
}

struct EchoCase {
  const char* name;
  bool condensed;  // two condensed columns of 60 characters, else pica's 34
  std::vector<std::string> lines;
  gw::JobEnd end;        // how the job ends
  int keyAtLook = 0;     // 0: no key
  int readsBefore = -1;  // reads before the input fails; -1: none fails
};
std::ostream& operator<<(std::ostream& os, const EchoCase& c) { return os << c.name; }

// One run of the job on fakes, its view chosen.
struct JobRun {
  JobRun(const EchoCase& c, bool holdEcho, int every) : display(screen, every), keys(c.keyAtLook) {
    p.textOptions = &textOptions;
    p.conditioning = &conditioning;
    p.view = holdEcho ? static_cast<gw::JobView*>(&held) : &atOnce;
    gw::runFirstHandlerPass(p);
    if (c.condensed) gw::chooseColumnFormat(p);
    gw::redrawMenu(p);
  }

  // What runPrintJob does once the file is open.
  void job(const std::string& path, int readsBefore) {
    p.lines.lineCount = 0;
    ASSERT_TRUE(p.input.openInput(path));
    readsBeforeFailure = readsBefore;
    p.input.setReadFunction(readThenFail);
    end = gw::printOpenFile(p);
    switch (end) {
      case gw::JobEnd::lineTooLong:
        gw::showLineTooLong(p, p.lines.lineCount);
        break;
      case gw::JobEnd::readFailed:
      case gw::JobEnd::printerFailed:
        gw::showFileError(p);
        break;
      default:
        break;
    }
    p.input.closeInput();
    readsBeforeFailure = -1;
  }

  // The frequencies of the tones queued, once the speaker is quiet.
  std::vector<int> tones() {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while ((speaker.playing() || speaker.waiting() > 0) &&
           std::chrono::steady_clock::now() < giveUp)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    std::lock_guard lock(sink.mutex);
    std::vector<int> out;
    for (const auto& t : sink.tones) out.push_back(t.first);
    return out;
  }

  gwtest::InstantClock toneClock;
  gwtest::RecordingToneSink sink;
  gw::Speaker speaker{toneClock, sink};
  gw::ConsoleScreen screen{&speaker};
  FrameRecorder display;
  LookKeys keys;
  gw::KeyboardInput keyboard{&keys, &display};
  gwtest::MemoryPrinterPort port;
  gw::TextOptions textOptions;
  gw::LineConditioner conditioning;
  gw::ScreenView held;
  EchoAtOnce atOnce;
  gw::Program p{screen, keyboard, speaker, &port};
  gw::JobEnd end = gw::JobEnd::completed;
};

std::vector<std::string> numbered(int count, const std::string& text) {
  std::vector<std::string> out;
  for (int n = 1; n <= count; ++n) out.push_back("Line " + std::to_string(n) + text);
  return out;
}

// Lines of 60, 58, 35, 5, 0, 57 and 21 characters, again and again: a long
// line's rest on row 17 reaches past what a short one writes over.
std::vector<std::string> mixedLengths(int count) {
  const std::size_t lengths[] = {60, 58, 35, 5, 0, 57, 21};
  std::vector<std::string> out;
  for (int n = 0; n < count; ++n) {
    std::string line;
    const std::size_t length = lengths[n % 7];
    for (std::size_t k = 0; k < length; ++k)
      line.push_back(k % 9 == 8 ? ' ' : static_cast<char>('A' + (n + k) % 26));
    out.push_back(line);
  }
  return out;
}

// Bytes the echo acts on (tab, bell, cursor moves, home, form feed) inside
// lines, and bytes it only shows (high ones, ESC, NUL-like codes).
std::vector<std::string> oddBytes(int count) {
  const std::string kinds[] = {
      "a\tb",        "ring\a here",   "x\x1c\x1dy",       "up\x1e\x1f",
      "home\x0b it", "page\x0c feed", "caf\xE9 \xB0\xB1", "esc\x1b[1m and \x01\x02",
      "plain words"};
  std::vector<std::string> out;
  for (int n = 0; n < count; ++n) out.push_back(kinds[n % 9] + " " + std::to_string(n));
  return out;
}

std::vector<std::string> withEmptyLines(int count) {
  std::vector<std::string> out;
  for (int n = 0; n < count; ++n) out.push_back(n % 3 == 0 ? "" : "word " + std::to_string(n));
  return out;
}

std::vector<std::string> tooLongAt(int place) {
  std::vector<std::string> out = numbered(300, " of it");
  out[static_cast<std::size_t>(place - 1)] = std::string(35, 'W');  // pica holds 34
  return out;
}

using End = gw::JobEnd;
const std::vector<EchoCase> kCases = {
    {"PlainLines", false, numbered(300, " of a story told plainly"), End::completed},
    {"MixedLengthsCondensed", true, mixedLengths(400), End::completed},
    {"BytesTheEchoActsOnAndHighBytes", false, oddBytes(250), End::completed},
    {"EmptyLines", false, withEmptyLines(250), End::completed},
    {"KeyWhileReading", false, numbered(300, " read until a key"), End::aborted, 40},
    {"KeyWhileReadingALaterPage", true, mixedLengths(400), End::aborted, 250},
    {"KeyWhilePrinting", false, numbered(300, " printed until a key"), End::aborted, 130},
    {"ReadFailsAfterAPage", true, mixedLengths(2000), End::readFailed, 0, 1},
    {"LineTooLong", false, tooLongAt(150), End::lineTooLong},
};

std::string describe(const Snapshot& s) {
  std::string out = "cursor " + std::to_string(s.cursorRow) + "," + std::to_string(s.cursorColumn) +
                    " colours " + std::to_string(s.fg) + "/" + std::to_string(s.bg) + "\n";
  for (const auto& r : s.rows) out += "|" + r + "|\n";
  return out;
}

class HeldEcho : public ::testing::TestWithParam<EchoCase> {};

TEST_P(HeldEcho, EveryFrameAndTheEndAreAsWithTheEchoAtOnce) {
  const EchoCase& c = GetParam();
  gwtest::TempDir dir;
  std::string text;
  for (const auto& l : c.lines) text += l + "\r\n";
  const std::string path = dir.write("input.txt", text);

  // Frames often, seldom, and almost only when the program sleeps.
  for (int every : {3, 7, 1000}) {
    SCOPED_TRACE("a frame every " + std::to_string(every) + " looks");
    JobRun atOnce(c, false, every), held(c, true, every);
    atOnce.job(path, c.readsBefore);
    held.job(path, c.readsBefore);

    EXPECT_EQ(atOnce.end, c.end);
    EXPECT_EQ(held.end, c.end);
    EXPECT_EQ(held.p.lastKey, atOnce.p.lastKey);
    EXPECT_EQ(held.port.bytes, atOnce.port.bytes);
    ASSERT_EQ(held.display.frames.size(), atOnce.display.frames.size());
    for (std::size_t f = 0; f < held.display.frames.size(); ++f) {
      ASSERT_EQ(held.display.frames[f], atOnce.display.frames[f])
          << "frame " << f << ", held:\n"
          << describe(held.display.frames[f]) << "at once:\n"
          << describe(atOnce.display.frames[f]);
    }
    const Snapshot end = snapshot(held.screen);
    EXPECT_EQ(end, snapshot(atOnce.screen)) << describe(end);
    EXPECT_EQ(held.tones(), atOnce.tones());
  }
}

INSTANTIATE_TEST_SUITE_P(ScreenView, HeldEcho, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
