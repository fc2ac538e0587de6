// Where the editor's check points fall. Left and Right run at check points
// only, so the step a cursor key lands before decides what it does: a Right
// handled after an overwrite pass polled a printable key and before its store
// keeps the key from being stored, one handled inside the store moves the
// cursor around the stored key. These tests count the keyboard's looks at its
// key source (every check point makes one, and so does a poll of an empty
// buffer and each count of a wait) and hand a key over at a chosen look.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editor/editrig.hpp"
#include "editor/fieldeditor.hpp"

namespace {

namespace keys = gw::keys;

// Presses handed over at given looks; the program's sleeps take no time and
// every count of a wait makes its own looks (no clock), so the looks of a run
// are the same on every machine.
class LookSource final : public gw::KeySource {
 public:
  struct Press {
    std::string key;
    int look;  // handed over at this look (from 1) or the first after it
  };
  LookSource(const gw::ConsoleScreen& screen, int row) : screen_(screen), row_(row) {}

  // Press looks count from the looks made so far.
  void script(std::vector<Press> presses) {
    presses_ = std::move(presses);
    for (auto& p : presses_) p.look += looks;
    next_ = 0;
  }

  void takePresses(std::vector<std::string>& out) override {
    ++looks;
    if (looks > kLookLimit) throw gwtest::ScriptEnded{};
    const std::string shown = screen_.rowText(row_);
    if (frames.empty() || frames.back().text != shown) frames.push_back({shown, looks});
    while (next_ < presses_.size() && presses_[next_].look <= looks)
      out.push_back(presses_[next_++].key);
  }
  void sleepUntilInput(std::chrono::milliseconds timeout) override {
    if (timeout.count() < 0 && next_ == presses_.size()) throw gwtest::ScriptEnded{};
  }

  struct Frame {
    std::string text;  // the field's row
    int look;          // first seen at this look
  };
  int looks = 0;
  std::vector<Frame> frames;
  static constexpr int kLookLimit = 20000;

 private:
  const gw::ConsoleScreen& screen_;
  int row_;
  std::vector<Press> presses_;
  std::size_t next_ = 0;
};

struct LookRig {
  gwtest::InstantClock toneClock;
  gwtest::RecordingToneSink sink;
  gw::Speaker speaker{toneClock, sink};
  gw::ConsoleScreen screen{&speaker};
  LookSource source{screen, 12};
  gw::KeyboardInput keyboard{&source};
  gwtest::MemoryPrinterPort port;
  gw::Program program{screen, keyboard, speaker, &port};
};

struct Outcome {
  std::string result;
  int cursorColumn;
  gw::EditState state;
  bool operator==(const Outcome&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Outcome& o) {
  return os << '"' << o.result << "\" cursor " << o.cursorColumn << " state "
            << static_cast<int>(o.state);
}

Outcome edit(LookRig& rig, std::string initial, std::vector<LookSource::Press> presses,
             int fieldLength = 28) {
  rig.source.script(std::move(presses));
  std::string result;
  gw::editField(rig.program, initial, 12, 1, fieldLength, result);
  return {result, rig.program.editor.cursorColumn, rig.program.editor.editState};
}

// A scenario run with a cursor key handed over at every look in turn: the
// outcomes of consecutive looks that agree form one span.
struct Span {
  int firstLook, lastLook;
  Outcome outcome;
  bool operator==(const Span&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Span& s) {
  return os << "\n  looks " << s.firstLook << ".." << s.lastLook << ": " << s.outcome;
}

struct SweepCase {
  const char* name;
  std::string initial;
  std::vector<LookSource::Press> presses;  // the keys besides the swept one
  std::string swept;                       // Left or Right
  int lastLook;                            // swept from look 1 to this one
  int fieldLength;
  std::vector<Span> spans;
};

std::ostream& operator<<(std::ostream& os, const SweepCase& c) { return os << c.name; }

// Enter comes late enough that every swept key has been handled before it.
constexpr int kEnterLook = 400;

const gw::EditState kReady = gw::EditState::ready;

const std::vector<SweepCase> kSweeps = {
    // X waits from the first look and is polled at look 4. A Right that comes
    // before the overwrite handlers are assigned (after look 6) waits for
    // look 7; handled before the store step (up to look 12) it keeps X from
    // being stored; at the store's first check point it moves the cell X
    // goes to; later it moves the cursor on from the stored X. At look 1 Left
    // and Right are not yet intercepted: that Right is a key of the buffer.
    {"OverwriteKeyAndRight",
     "ABC",
     {{"X", 1}, {keys::enter, kEnterLook}},
     keys::right,
     30,
     28,
     {{1, 1, {"XBC", 2, gw::EditState::ready}},
      {2, 12, {"ABC", 2, gw::EditState::ready}},
      {13, 13, {"AXC", 3, gw::EditState::ready}},
      {14, 30, {"XBC", 3, gw::EditState::ready}}}},
    // X is stored by the first pass, Y by the second (its poll at look 17,
    // its store at looks 26 to 28): a Left handled in either pass before its
    // store keeps that pass's key out; inside the first store, between the
    // text and the cursor steps, it takes the cursor back onto X.
    {"TwoKeysAndLeft",
     "ABC",
     {{"X", 1}, {"Y", 1}, {keys::enter, kEnterLook}},
     keys::left,
     40,
     28,
     {{1, 1, {"XYC", 3, gw::EditState::ready}},
      {2, 12, {"YBC", 2, gw::EditState::ready}},
      {13, 14, {"XYC", 3, gw::EditState::ready}},
      {15, 16, {"YBC", 2, gw::EditState::ready}},
      {17, 25, {"XBC", 1, gw::EditState::ready}},
      {26, 26, {"YBC", 2, gw::EditState::ready}},
      {27, 40, {"XYC", 2, gw::EditState::ready}}}},
    // Insert, then X. Up to look 11 the overwrite handler runs (the insert
    // handlers are assigned after the insert pass's look 11); at look 12 the
    // insert handler ends insert mode before X is inserted, and X is then
    // stored in overwrite mode; later Rights come after X was inserted, in
    // the blinks of the insert passes that follow; which of them leave insert
    // mode before Enter decides the state Enter leaves.
    {"InsertKeyAndRight",
     "ABC",
     {{keys::insert, 1}, {"X", 1}, {keys::enter, kEnterLook}},
     keys::right,
     40,
     28,
     {{1, 1, {"XABC", 2, gw::EditState::ready}},
      {2, 11, {"AXBC", 3, gw::EditState::enterInInsert}},
      {12, 12, {"AXC", 3, gw::EditState::ready}},
      {13, 17, {"AXBC", 3, gw::EditState::enterInInsert}},
      {18, 19, {"XABC", 3, gw::EditState::enterInInsert}},
      {20, 24, {"XABC", 3, gw::EditState::ready}},
      {25, 26, {"XABC", 3, gw::EditState::enterInInsert}},
      {27, 40, {"XABC", 3, gw::EditState::ready}}}},
    // Delete: a Right handled before the delete's removal step (look 10)
    // moves the cursor onto the B first.
    {"DeleteAndRight",
     "ABC",
     {{keys::del, 1}, {keys::enter, kEnterLook}},
     keys::right,
     40,
     28,
     {{1, 1, {"BC", 1, gw::EditState::ready}},
      {2, 10, {"AC", 2, gw::EditState::ready}},
      {11, 40, {"BC", 2, gw::EditState::ready}}}},
    // Insert, then Delete: a Right handled before the insert pass's state
    // test (look 12) ends insert mode, and the Delete goes on to the
    // overwrite pass's delete step, where the cursor now stands on the B; so
    // does Delete ending insert mode itself, up to the removal (look 18).
    {"InsertDeleteAndRight",
     "ABC",
     {{keys::insert, 1}, {keys::del, 1}, {keys::enter, kEnterLook}},
     keys::right,
     40,
     28,
     {{1, 1, {"BC", 1, gw::EditState::ready}},
      {2, 18, {"AC", 2, gw::EditState::ready}},
      {19, 40, {"BC", 2, gw::EditState::ready}}}},
    // A field of 2 holding "A": the overwrite Right goes on to the cell after
    // the text, the insert Right stays on the A. The insert handlers are
    // assigned after look 11 and stay after Insert again has ended insert
    // mode, through the rest of that pass and its blink, until the next
    // overwrite pass assigns its own (look 124).
    {"InsertTwiceAndRight",
     "A",
     {{keys::insert, 1}, {keys::insert, 1}, {keys::enter, kEnterLook}},
     keys::right,
     140,
     2,
     {{1, 1, {"A", 1, gw::EditState::ready}},
      {2, 11, {"A", 2, gw::EditState::ready}},
      {12, 123, {"A", 1, gw::EditState::ready}},
      {124, 140, {"A", 2, gw::EditState::ready}}}},
};

class CheckPointSweeps : public ::testing::TestWithParam<SweepCase> {};

TEST_P(CheckPointSweeps, CursorKeyAtEachLook) {
  const SweepCase& c = GetParam();
  std::vector<Span> spans;
  for (int look = 1; look <= c.lastLook; ++look) {
    LookRig rig;
    auto presses = c.presses;
    // The swept key comes after the others handed over at the same look.
    std::size_t at = 0;
    while (at < presses.size() && presses[at].look <= look) ++at;
    presses.insert(presses.begin() + static_cast<std::ptrdiff_t>(at), {c.swept, look});
    const Outcome o = edit(rig, c.initial, presses, c.fieldLength);
    if (!spans.empty() && spans.back().outcome == o) {
      spans.back().lastLook = look;
    } else {
      spans.push_back({look, look, o});
    }
  }
  EXPECT_EQ(spans, c.spans);
}

INSTANTIATE_TEST_SUITE_P(FieldEditor, CheckPointSweeps, ::testing::ValuesIn(kSweeps),
                         [](const auto& info) { return std::string(info.param.name); });

// The working state the last edit left does not reach the next field: a Right
// handled at the first check points of an edit, by the handler the last edit
// assigned, finds this edit's text and cursor, and blanks nothing past them.
TEST(FieldEditor, CursorKeyAtTheStartOfAnEditWorksOnThatField) {
  std::vector<LookSource::Press> typed;
  for (char c : std::string("ABCDEFGHIJ")) typed.push_back({std::string(1, c), 1});
  typed.push_back({keys::enter, 1});
  for (int look = 1; look <= 3; ++look) {
    SCOPED_TRACE(look);
    LookRig rig;
    EXPECT_EQ(edit(rig, "", typed), (Outcome{"ABCDEFGHIJ", 11, kReady}));
    rig.screen.moveCursor(12, 1);
    rig.screen.writeText(std::string(29, '#'));
    EXPECT_EQ(edit(rig, "AB", {{keys::enter, 1}, {keys::right, look}}).result, "AB");
    EXPECT_EQ(gwtest::cells(rig.screen, 12, 1, 29), "AB" + std::string(27, '#'));
  }
}

// The field's first cells as they change from look to look, through a pass
// that stores a key, an insert, a delete and the blinks of the passes without
// a key: the screen writes in their order and the check points between them.
TEST(FieldEditor, ScreenWritesByLook) {
  LookRig rig;
  edit(rig, "ABC", {{"X", 1}, {keys::insert, 1}, {"Y", 1}, {keys::del, 1}, {keys::enter, 300}});
  std::vector<std::pair<std::string, int>> frames;
  for (const auto& f : rig.source.frames) frames.push_back({f.text.substr(0, 6), f.look});
  // X, Insert, Y and Delete change the text without a redraw (Delete blanks
  // only the cells after the text); the blink of the Delete pass draws it at
  // look 49. A blink is 25 counts of text, 10 blank, 10 "_", two looks a
  // count; a pass without a key blinks twice.
  const std::vector<std::pair<std::string, int>> expected = {
      {"      ", 1},   {"ABC   ", 4},   {"XYC   ", 49},  {"XY    ", 101}, {"XY_   ", 123},
      {"XY    ", 145}, {"XYC   ", 157}, {"XY    ", 209}, {"XY_   ", 231}, {"XY    ", 253},
      {"XYC   ", 256}, {"XY    ", 308}, {"XY_   ", 330}, {"XY    ", 352}, {"XYC   ", 360}};
  EXPECT_EQ(frames, expected);
  EXPECT_EQ(rig.source.looks, 360);
}

}  // namespace
