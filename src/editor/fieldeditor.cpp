#include "editor/fieldeditor.hpp"

#include <algorithm>

#include "core/program.hpp"
#include "devices/console.hpp"
#include "devices/keyboard.hpp"

namespace gw {

namespace {

constexpr int kFirstBlinkCounts = 25;  // the character shows
constexpr int kBlankCounts = 10;       // the cell is blank
constexpr int kUnderlineCounts = 10;   // the cell shows "_"

const std::string kUnderline = "_";

// Pending Left and Right keys run their handlers here, between two steps.
void check(Program& p) { p.keyboard.checkPoint(); }

// A check point at every count; the keyboard sleeps across the counts in
// which nothing can happen, so a blinking field wakes the program only when
// the blink changes or a key comes.
void wait(Program& p, int counts) { p.keyboard.waitCounts(counts, kEditCountTime); }

// The first n characters of s; all of s when it is shorter.
std::string leftPart(const std::string& s, int n) {
  return s.substr(0, static_cast<std::size_t>(std::max(0, n)));
}
// The characters of s from position n (1-based) on; empty past the end.
std::string fromPart(const std::string& s, int n) {
  const auto from = static_cast<std::size_t>(std::max(1, n) - 1);
  return from >= s.size() ? std::string{} : s.substr(from);
}

int length(const std::string& s) { return static_cast<int>(s.size()); }

// Position in editText of the character under the cursor, from 1.
int cursorPosition(const EditorState& e) { return e.cursorColumn - e.fieldColumn + 1; }

void writeAt(Program& p, int row, int column, const std::string& text) {
  p.screen().writeAt(row, column, text);
}

void blankAt(Program& p, int column) { writeAt(p, p.editor.fieldRow, column, " "); }

bool isEnter(const std::string& key) { return key == keys::enter; }
bool isExtended(const std::string& key, char scan) { return key.size() == 2 && key[1] == scan; }
unsigned firstCode(const std::string& key) { return static_cast<unsigned char>(key[0]); }

void assignHandlers(Program& p, void (*left)(Program&), void (*right)(Program&)) {
  p.keyboard.setCursorKeyHandler(CursorKey::left, [&p, left] { left(p); });
  p.keyboard.setCursorKeyHandler(CursorKey::right, [&p, right] { right(p); });
}

void blink(Program& p) {
  EditorState& e = p.editor;
  check(p);
  e.editState = edit::blinked;
  check(p);
  writeAt(p, e.fieldRow, e.fieldColumn,
          e.editText +
              std::string(static_cast<std::size_t>(std::max(0, e.fieldLength - length(e.editText))),
                          ' '));
  check(p);
  wait(p, kFirstBlinkCounts);
  // The cursor column is read afresh at every step: a cursor key handled
  // during a wait moves the blinking cursor at once.
  check(p);
  blankAt(p, e.cursorColumn);
  check(p);
  wait(p, kBlankCounts);
  check(p);
  writeAt(p, e.fieldRow, e.cursorColumn, kUnderline);
  check(p);
  wait(p, kUnderlineCounts);
  check(p);
  blankAt(p, e.cursorColumn);
}

void storeAtCursor(Program& p) {
  EditorState& e = p.editor;
  check(p);
  // A Right handled between two steps of an earlier store can leave the
  // cursor two cells after the text; the key then goes to the cell right
  // after the text and the cursor follows it, so the cursor never stands
  // beyond the text it edits.
  if (cursorPosition(e) > length(e.editText) + 1)
    e.cursorColumn = e.fieldColumn + length(e.editText);
  const int pos = cursorPosition(e);
  e.editText = leftPart(e.editText, pos - 1) + e.editKey + fromPart(e.editText, pos + 1);
  check(p);
  ++e.cursorColumn;
  check(p);
  const int lastColumn = e.fieldColumn + e.fieldLength - 1;
  if (e.cursorColumn > lastColumn) {
    p.speaker().alarm();
    e.cursorColumn = lastColumn;
  }
}

void refusalTones(Program& p) {
  p.speaker().tone(1000, 1);
  p.speaker().tone(1500, 2);
  p.speaker().tone(1500, 1);
}

// Insert passes until insert mode ends; true when it ended by Enter. Otherwise
// editKey holds the key that ended it, for the overwrite pass to handle.
bool insertMode(Program& p) {
  EditorState& e = p.editor;
  for (;;) {
    check(p);
    e.editState = edit::inserting;
    check(p);
    e.editKey = p.keyboard.pollKey();
    check(p);
    if (isEnter(e.editKey)) {
      e.editState = edit::enterInInsert;
      return true;
    }
    check(p);
    assignHandlers(p, insertLeft, insertRight);
    check(p);
    if (e.editState == edit::leaveInsert) {
      e.editState = edit::ready;
      return false;
    }
    check(p);
    if (e.editKey.empty()) blink(p);
    check(p);
    if (e.editState == edit::blinked) {
      e.editState = edit::ready;
      continue;
    }
    check(p);
    if (e.editKey.empty() || firstCode(e.editKey) < 32 || firstCode(e.editKey) > 126) {
      e.editState = edit::ready;
      return false;
    }
    check(p);
    if (length(e.editText) >= e.fieldLength - 1) {
      refusalTones(p);
      e.editState = edit::ready;
      return false;
    }
    check(p);
    if (cursorPosition(e) > length(e.editText) + 1)
      e.cursorColumn = e.fieldColumn + length(e.editText);
    const int pos = cursorPosition(e);
    e.editText = leftPart(e.editText, pos - 1) + e.editKey + fromPart(e.editText, pos);
    ++e.cursorColumn;
    check(p);
    e.editState = edit::ready;
  }
}

void deleteAtCursor(Program& p) {
  EditorState& e = p.editor;
  check(p);
  if (e.editText.empty()) {
    e.editState = edit::leaveInsert;
    return;
  }
  check(p);
  const int pos = cursorPosition(e);
  if (pos >= 1 && pos <= length(e.editText)) e.editText.erase(static_cast<std::size_t>(pos - 1), 1);
  check(p);
  if (!e.editText.empty()) {
    const int l = length(e.editText);
    writeAt(p, e.fieldRow, e.fieldColumn + l,
            std::string(static_cast<std::size_t>(e.fieldLength - l), ' '));
  }
  check(p);
  e.editState = edit::leaveInsert;
}

void finishEdit(Program& p, std::string& initialText, std::string& result) {
  EditorState& e = p.editor;
  check(p);
  while (!e.editText.empty() && e.editText.back() == ' ') e.editText.pop_back();
  check(p);
  // The caller may pass one string as both; the result wins.
  const std::string text = e.editText;
  initialText.clear();
  result = text;
  check(p);
  writeAt(p, e.fieldRow, e.fieldColumn, text);
  check(p);
  p.keyboard.setCursorKeyInterception(CursorKey::left, false);
  p.keyboard.setCursorKeyInterception(CursorKey::right, false);
}

// One overwrite pass; true when the edit has ended.
bool overwritePass(Program& p) {
  EditorState& e = p.editor;
  check(p);
  e.editKey = p.keyboard.pollKey();
  check(p);
  if (isEnter(e.editKey)) return true;
  check(p);
  assignHandlers(p, overwriteLeft, overwriteRight);
  check(p);
  if (isExtended(e.editKey, 'R') && insertMode(p)) return true;
  check(p);
  if (isExtended(e.editKey, 'S')) deleteAtCursor(p);
  check(p);
  if (e.editKey.empty()) blink(p);
  check(p);
  if (e.editKey.empty() || firstCode(e.editKey) < 32) blink(p);
  check(p);
  if (!e.editKey.empty() && firstCode(e.editKey) > 126) blink(p);
  check(p);
  if (e.editState == edit::ready) storeAtCursor(p);
  check(p);
  e.editState = edit::ready;
  return false;
}

// Right moves on by one, but not past the cell after the text, nor past the
// text when it fills the room `room` leaves; the cells after are blanked so
// a cursor left there does not linger.
void moveRight(Program& p, int room) {
  EditorState& e = p.editor;
  const int l = length(e.editText);
  ++e.cursorColumn;
  if (e.cursorColumn > e.fieldColumn + l - 1) {
    e.cursorColumn = e.fieldColumn + l - 1;
    blankAt(p, e.cursorColumn + 1);
    if (l < room) ++e.cursorColumn;
    blankAt(p, e.cursorColumn + 1);
  }
}

void moveLeft(Program& p) {
  EditorState& e = p.editor;
  e.cursorColumn = std::max(e.fieldColumn, e.cursorColumn - 1);
}

}  // namespace

void overwriteLeft(Program& p) {
  moveLeft(p);
  p.editor.editState = edit::cursorMoved;
}

void overwriteRight(Program& p) {
  moveRight(p, p.editor.fieldLength);
  p.editor.editState = edit::cursorMoved;
}

void insertLeft(Program& p) {
  p.editor.editState = edit::leaveInsert;
  moveLeft(p);
}

void insertRight(Program& p) {
  p.editor.editState = edit::leaveInsert;
  moveRight(p, p.editor.fieldLength - 1);
}

void editField(Program& p, std::string& initialText, int fieldRow, int fieldColumn, int fieldLength,
               std::string& result) {
  EditorState& e = p.editor;
  e.fieldRow = fieldRow;
  e.fieldColumn = fieldColumn;
  e.fieldLength = fieldLength;
  // A cursor key handled at the first check points already works on this
  // field, never on what the last edit left.
  e.editText = initialText;
  e.cursorColumn = fieldColumn;
  check(p);
  p.keyboard.setCursorKeyInterception(CursorKey::left, true);
  p.keyboard.setCursorKeyInterception(CursorKey::right, true);
  check(p);
  e.editText = initialText;
  e.cursorColumn = fieldColumn;
  check(p);
  writeAt(p, fieldRow, fieldColumn, e.editText);
  while (!overwritePass(p)) {
  }
  finishEdit(p, initialText, result);
}

}  // namespace gw
