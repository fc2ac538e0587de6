#include "editor/fieldeditor.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "editor/editrig.hpp"

namespace {

namespace keys = gw::keys;
using gw::CursorKey;
using gwtest::kAlarm;
using gwtest::kRefusal;

const std::string k27 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ1";  // 27 characters
const std::string k28 = k27 + "2";

std::vector<std::string> repeat(const std::string& key, int n) {
  return std::vector<std::string>(static_cast<std::size_t>(n), key);
}
std::vector<std::string> join(std::vector<std::vector<std::string>> parts) {
  std::vector<std::string> out;
  for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
std::vector<std::string> chars(const std::string& text) {
  std::vector<std::string> out;
  for (char c : text) out.push_back(std::string(1, c));
  return out;
}

struct Field {
  int row, column, length;
};
constexpr Field kTitleField{12, 1, 28};
constexpr Field kPageField{13, 22, 2};

struct EditCase {
  const char* name;
  Field field;
  std::string initial;
  std::vector<std::string> presses;  // Enter is added at the end
  std::string result;
  int cursorColumn;  // where the cursor stood when Enter came
  std::vector<int> tones;
};

std::ostream& operator<<(std::ostream& os, const EditCase& c) { return os << c.name; }

const std::vector<EditCase> kEditCases = {
    {"EnterAtOnceKeepsLeadingDropsTrailingBlanks", kTitleField, "  AB  ", {}, "  AB", 1, {}},
    {"BlanksOnlyGiveEmpty", kTitleField, "    ", {}, "", 1, {}},
    {"EmptyFieldGivesEmpty", kTitleField, "", {}, "", 1, {}},
    {"TypingOverwrites", kTitleField, "ABC", chars("XY"), "XYC", 3, {}},
    {"TrailingBlanksTyped", kTitleField, "", chars("AB  "), "AB", 5, {}},
    {"FullFieldReplacesLastCellWithAlarm", kTitleField, "", chars(k28 + "XY"), k27 + "Y", 28,
     gwtest::concat({kAlarm, kAlarm, kAlarm})},
    {"RightStopsAfterTheText",
     kTitleField,
     "HELLO",
     join({repeat(keys::right, 7), chars("!")}),
     "HELLO!",
     7,
     {}},
    {"RightStopsOnTheLastCellOfAFullField", kTitleField, k28,
     join({repeat(keys::right, 29), chars("Z")}), k27 + "Z", 28, kAlarm},
    {"LeftStopsInTheFirstCell",
     kTitleField,
     "ABC",
     {keys::right, keys::left, keys::left, "X"},
     "XBC",
     2,
     {}},
    {"DeleteAfterTheLastCharacterRemovesNothing",
     kTitleField,
     "ABC",
     join({repeat(keys::right, 3), {keys::del}}),
     "ABC",
     4,
     {}},
    {"DeleteOnEmptyText", kTitleField, "", {keys::del}, "", 1, {}},
    {"DeleteFirstCharacterKeepsCursor", kTitleField, "ABC", {keys::del}, "BC", 1, {}},
    {"DeleteInTheMiddle", kTitleField, "ABCD", {keys::right, keys::del, keys::del}, "AD", 2, {}},
    {"InsertXOnTheB", kTitleField, "ABC", {keys::right, keys::insert, "X"}, "AXBC", 3, {}},
    {"InsertSeveral", kTitleField, "AD", {keys::right, keys::insert, "B", "C"}, "ABCD", 4, {}},
    {"InsertTwiceIsOverwriteAgain",
     kTitleField,
     "ABC",
     {keys::insert, keys::insert, "X"},
     "XBC",
     2,
     {}},
    {"DeleteEndsInsertMode", kTitleField, "ABC", {keys::insert, keys::del, "X"}, "XC", 2, {}},
    {"RightEndsInsertMode", kTitleField, "ABC", {keys::insert, keys::right, "X"}, "AXC", 3, {}},
    {"LeftEndsInsertMode",
     kTitleField,
     "ABC",
     {keys::right, keys::right, keys::insert, keys::left, "X"},
     "AXC",
     3,
     {}},
    {"RefusedAt27ReplacesUnderCursor",
     kTitleField,
     k27,
     {keys::insert, "X"},
     "X" + k27.substr(1),
     2,
     kRefusal},
    {"RefusedAt27AppendsAsTheLastWithAlarm", kTitleField, k27,
     join({repeat(keys::right, 27), {keys::insert, "X"}}), k27 + "X", 28,
     gwtest::concat({kRefusal, kAlarm})},
    {"RefusedAt28NeverGrows",
     kTitleField,
     k28,
     {keys::right, keys::insert, "X"},
     "AX" + k28.substr(2),
     3,
     kRefusal},
    {"InsertGrowsTo27Only",
     kTitleField,
     k27.substr(0, 26),
     {keys::insert, "X", "Y"},
     "XY" + k27.substr(1, 25),
     3,
     kRefusal},
    {"UnusedKeysChangeNothing",
     kTitleField,
     "ABC",
     {"\b", "\t", keys::escape, keys::home, keys::end, keys::up, keys::down, keys::pageUp,
      keys::function(1), keys::function(10), std::string(1, '\x7f'), std::string(1, '\xe9')},
     "ABC",
     1,
     {}},
    {"StartPageRightThen5Gives15WithAlarm", kPageField, "1", {keys::right, "5"}, "15", 23, kAlarm},
    {"StartPageInsertRightStaysOnThe1",
     kPageField,
     "1",
     {keys::insert, keys::right, "5"},
     "5",
     23,
     {}},
};

class EditCases : public ::testing::TestWithParam<EditCase> {};

TEST_P(EditCases, ResultCursorScreenAndTones) {
  const EditCase& c = GetParam();
  gwtest::EditRig rig;
  rig.script(join({c.presses, {keys::enter}}));
  std::string initial = c.initial;
  std::string result = "untouched";
  gw::editField(rig.program, initial, c.field.row, c.field.column, c.field.length, result);

  EXPECT_EQ(result, c.result);
  EXPECT_EQ(initial, "");
  EXPECT_EQ(rig.program.editor.cursorColumn, c.cursorColumn);
  std::string shown = c.result + std::string(c.field.length - c.result.size(), ' ');
  EXPECT_EQ(gwtest::cells(rig.screen, c.field.row, c.field.column, c.field.length), shown);
  EXPECT_EQ(rig.tones(), c.tones);
  EXPECT_FALSE(rig.keyboard.interception(CursorKey::left).enabled);
  EXPECT_FALSE(rig.keyboard.interception(CursorKey::right).enabled);
  EXPECT_TRUE(rig.keys.empty());
}

INSTANTIATE_TEST_SUITE_P(FieldEditor, EditCases, ::testing::ValuesIn(kEditCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The field's first cells in each frame and for how many counts they showed.
std::vector<std::pair<std::string, long>> blinkRuns(const gwtest::RowRecorder& r, int column,
                                                    int cells) {
  std::vector<std::pair<std::string, long>> runs;
  for (std::size_t i = 0; i + 1 < r.frames.size(); ++i) {
    const std::string field =
        r.frames[i].substr(static_cast<std::size_t>(column - 1), static_cast<std::size_t>(cells));
    const long counts = (r.times[i + 1] - r.times[i]) / gw::kEditCountTime;
    if (counts == 0) continue;  // redrawn before anyone could see it
    if (runs.empty() || runs.back().first != field) {
      runs.push_back({field, counts});
    } else {
      runs.back().second += counts;
    }
  }
  return runs;
}

// The blink as a person sees it: the text for 25 counts, a blank under the
// cursor for 10, "_" for 10; a Right handled during a wait moves the blinking
// cursor at once, before the next redraw.
TEST(FieldEditor, BlinkCycleAndACursorKeyInsideAWait) {
  gwtest::EditRig rig;
  rig.recorder.row = 12;
  // Right lands in the blank phase of the first blink (counts 26 to 35).
  rig.keys.press(keys::right, std::chrono::milliseconds(300));
  rig.keys.press(keys::enter, std::chrono::milliseconds(1500));
  std::string initial = "ABC";
  std::string result;
  gw::editField(rig.program, initial, 12, 1, 28, result);

  const auto runs = blinkRuns(rig.recorder, 1, 3);
  ASSERT_GE(runs.size(), 6u);
  const std::vector<std::pair<std::string, long>> expected = {
      {"ABC", 25}, {" BC", 10}, {" _C", 10}, {"ABC", 25}, {"A C", 10}, {"A_C", 10}};
  EXPECT_EQ(std::vector(runs.begin(), runs.begin() + 6), expected);
  EXPECT_EQ(result, "ABC");
  EXPECT_EQ(rig.program.editor.cursorColumn, 2);
}

// While a field blinks and no key comes, the program wakes only when the
// blink changes: three times a blink of 45 counts, not at every count. A
// typed key still shows at once, the moment it arrives.
TEST(FieldEditor, BlinkWakesOnlyAtItsChangesAndKeysAreTakenAtOnce) {
  gwtest::EditRig rig;
  rig.recorder.row = 12;
  rig.keys.press("X", std::chrono::milliseconds(1234));
  rig.keys.press(keys::enter, std::chrono::seconds(10));
  std::string initial = "AB";
  std::string result;
  gw::editField(rig.program, initial, 12, 1, 28, result);
  EXPECT_EQ(result, "XB");

  const double seconds = std::chrono::duration<double>(rig.clock.now()).count();
  EXPECT_NEAR(seconds, 10.0, 0.5);
  EXPECT_LE(rig.keys.sleeps, 7 * seconds) << "wake-ups in " << seconds << " s";
  // The blink goes on around the key, with its timing.
  const auto runs = blinkRuns(rig.recorder, 1, 2);
  ASSERT_GE(runs.size(), 6u);
  const std::vector<std::pair<std::string, long>> blink = {{"AB", 25}, {" B", 10}, {"_B", 10}};
  EXPECT_EQ(std::vector(runs.begin(), runs.begin() + 3), blink);
  // The first frame from the key's arrival on is drawn then, and shows it.
  const auto& times = rig.recorder.times;
  const auto at = std::lower_bound(times.begin(), times.end(), std::chrono::milliseconds(1234));
  ASSERT_NE(at, times.end());
  EXPECT_EQ(*at, std::chrono::milliseconds(1234));
  EXPECT_EQ(rig.recorder.frames[static_cast<std::size_t>(at - times.begin())].substr(0, 2), "XB");
}

// Enter in insert mode leaves the state code at 9, so a printable key already
// waiting when the next edit starts is not stored; after Enter in overwrite
// mode it is.
TEST(FieldEditor, FirstKeyOfTheNextEditAfterEnterInInsertMode) {
  struct Case {
    const char* name;
    std::vector<std::string> firstEdit;
    std::string secondResult;
  };
  for (const Case& c :
       {Case{"insert", {keys::insert, keys::enter}, ""}, Case{"overwrite", {keys::enter}, "Q"}}) {
    SCOPED_TRACE(c.name);
    gwtest::EditRig rig;
    rig.script(c.firstEdit);
    std::string initial = "AB";
    std::string result;
    gw::editField(rig.program, initial, 12, 1, 28, result);
    EXPECT_EQ(result, "AB");

    rig.keys.press("Q", rig.clock.now());
    rig.script({keys::enter});
    std::string second;
    gw::editField(rig.program, initial, 17, 1, 28, second);
    EXPECT_EQ(second, c.secondResult);
    EXPECT_EQ(rig.program.editor.editState, gw::EditState::ready);
  }
}

TEST(FieldEditor, CursorKeysReachTheBufferAgainAfterTheEdit) {
  gwtest::EditRig rig;
  rig.script({keys::enter, keys::left, keys::right});
  std::string initial;
  std::string result;
  gw::editField(rig.program, initial, 12, 2, 28, result);
  EXPECT_EQ(rig.keyboard.waitKey(), keys::left);
  EXPECT_EQ(rig.keyboard.waitKey(), keys::right);
}

// The handlers on their own, on the field of the title lines: Right stops on
// the cell after the text, or on the last character when the text fills the
// room (one cell less in insert mode), and blanks the cells after it.
TEST(FieldEditor, RightHandlersStopAtTheEndOfTheText) {
  struct Case {
    const char* name;
    void (*handler)(gw::Program&);
    std::string text;
    int from, to;
    gw::EditState state;
  };
  const std::vector<Case> cases = {
      {"overwrite, room", gw::overwriteRight, "HELLO", 6, 6, gw::EditState::cursorMoved},
      {"overwrite, inside", gw::overwriteRight, "HELLO", 2, 3, gw::EditState::cursorMoved},
      {"overwrite, full", gw::overwriteRight, k28, 28, 28, gw::EditState::cursorMoved},
      {"overwrite, empty", gw::overwriteRight, "", 1, 1, gw::EditState::cursorMoved},
      {"insert, room", gw::insertRight, "HELLO", 6, 6, gw::EditState::leaveInsert},
      {"insert, 27 of 28", gw::insertRight, k27, 27, 27, gw::EditState::leaveInsert},
      {"insert, 27 of 28 after", gw::insertRight, k27, 28, 27, gw::EditState::leaveInsert},
      {"overwrite left, first cell", gw::overwriteLeft, "AB", 1, 1, gw::EditState::cursorMoved},
      {"insert left", gw::insertLeft, "AB", 3, 2, gw::EditState::leaveInsert},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gwtest::EditRig rig;
    gw::EditorState& e = rig.program.editor;
    e = {c.text, "", c.from, gw::EditState::ready, 12, 1, 28};
    rig.screen.moveCursor(12, 1);
    rig.screen.writeText(std::string(29, '#'));
    c.handler(rig.program);
    EXPECT_EQ(e.cursorColumn, c.to);
    EXPECT_EQ(e.editState, c.state);
    EXPECT_EQ(e.editText, c.text);
  }
}

}  // namespace
