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
std::string blanks(int n) { return std::string(static_cast<std::size_t>(std::max(0, n)), ' '); }

// Position in editText of the character under the cursor, from 1.
int cursorPosition(const EditorState& e) { return e.cursorColumn - e.fieldColumn + 1; }

void writeAt(Program& p, int row, int column, const std::string& text) {
  p.screen().writeAt(row, column, text);
}

void blankAt(Program& p, int column) { writeAt(p, p.editor.fieldRow, column, " "); }

bool isEnter(const std::string& key) { return key == keys::enter; }
bool isExtended(const std::string& key, char scan) { return key.size() == 2 && key[1] == scan; }
unsigned firstCode(const std::string& key) { return static_cast<unsigned char>(key[0]); }
bool isPrintable(const std::string& key) {
  return !key.empty() && firstCode(key) >= 32 && firstCode(key) <= 126;
}

void assignHandlers(Program& p, void (*left)(Program&), void (*right)(Program&)) {
  p.keyboard.setCursorKeyHandler(CursorKey::left, [&p, left] { left(p); });
  p.keyboard.setCursorKeyHandler(CursorKey::right, [&p, right] { right(p); });
}

void refusalTones(Program& p) {
  p.speaker().tone(1000, 1);
  p.speaker().tone(1500, 2);
  p.speaker().tone(1500, 1);
}

// The steps of an edit, procedure by procedure in their order. The editor
// makes one check point before every step, so a pending Left or Right runs
// between two steps and may change the cursor and the state code that the
// next step reads.
// clang-format off
enum class Step {
  // Start of an edit.
  interceptKeys, startText, drawText,
  // Overwrite pass.
  poll, enterEnds, assignOverwriteHandlers, insertKey, deleteKey, blinkWithoutKey,
  blinkOnControl, blinkAbove126, storeIfReady, endPass,
  // Insert pass.
  insertPassStarts, insertPoll, insertEnterEnds, assignInsertHandlers, leaveIfCursorMoved,
  insertBlinkWithoutKey, nextInsertPassAfterBlink, leaveOnUnprintable, leaveWithoutRoom,
  insertAtCursor, endInsertPass,
  // Blink.
  blinkStarts, drawField, showText, blankUnderCursor, showBlank, underlineCursor, showUnderline,
  clearCursor,
  // Store at the cursor (overwrite).
  storeKey, advanceCursor, stopInLastCell,
  // Delete at the cursor.
  deleteFromEmpty, removeUnderCursor, blankAfterText, deleteDone,
  // Finish the edit.
  trimTrailingBlanks, handBack, drawResult, releaseKeys,
  done
};
// clang-format on

// One edit: the steps and what they work on. The working state itself is the
// program's (Program::editor), shared with the cursor key handlers.
class Edit {
 public:
  Edit(Program& p, std::string& initialText, std::string& result)
      : p_(p), e_(p.editor), initialText_(initialText), result_(result) {}

  void run() {
    // Pending Left and Right keys run their handlers at the check point
    // before each step.
    for (Step step = Step::interceptKeys; step != Step::done; step = perform(step))
      p_.keyboard.checkPoint();
  }

 private:
  // A blink is run from four steps; it goes on with `next` when it is over.
  Step blinkThen(Step next) {
    afterBlink_ = next;
    return Step::blinkStarts;
  }

  Step perform(Step step) {
    switch (step) {
      // Start of an edit.
      case Step::interceptKeys:
        p_.keyboard.setCursorKeyInterception(CursorKey::left, true);
        p_.keyboard.setCursorKeyInterception(CursorKey::right, true);
        return Step::startText;
      case Step::startText:
        e_.editText = initialText_;
        e_.cursorColumn = e_.fieldColumn;
        return Step::drawText;
      case Step::drawText:
        writeAt(p_, e_.fieldRow, e_.fieldColumn, e_.editText);
        return Step::poll;

      // Overwrite pass.
      case Step::poll:
        e_.editKey = p_.keyboard.pollKey();
        return Step::enterEnds;
      case Step::enterEnds:
        return isEnter(e_.editKey) ? Step::trimTrailingBlanks : Step::assignOverwriteHandlers;
      case Step::assignOverwriteHandlers:
        assignHandlers(p_, overwriteLeft, overwriteRight);
        return Step::insertKey;
      case Step::insertKey:
        return isExtended(e_.editKey, 'R') ? Step::insertPassStarts : Step::deleteKey;
      case Step::deleteKey:
        return isExtended(e_.editKey, 'S') ? Step::deleteFromEmpty : Step::blinkWithoutKey;
      case Step::blinkWithoutKey:
        return e_.editKey.empty() ? blinkThen(Step::blinkOnControl) : Step::blinkOnControl;
      case Step::blinkOnControl:
        return e_.editKey.empty() || firstCode(e_.editKey) < 32 ? blinkThen(Step::blinkAbove126)
                                                                : Step::blinkAbove126;
      case Step::blinkAbove126:
        return !e_.editKey.empty() && firstCode(e_.editKey) > 126 ? blinkThen(Step::storeIfReady)
                                                                  : Step::storeIfReady;
      case Step::storeIfReady:
        return e_.editState == edit::ready ? Step::storeKey : Step::endPass;
      case Step::endPass:
        e_.editState = edit::ready;
        return Step::poll;

      // Insert pass. Insert mode ends by Enter, which ends the edit, or with
      // editKey holding the key that ended it, for the overwrite pass's
      // Delete step and those after it.
      case Step::insertPassStarts:
        e_.editState = edit::inserting;
        return Step::insertPoll;
      case Step::insertPoll:
        e_.editKey = p_.keyboard.pollKey();
        return Step::insertEnterEnds;
      case Step::insertEnterEnds:
        if (!isEnter(e_.editKey)) return Step::assignInsertHandlers;
        e_.editState = edit::enterInInsert;
        return Step::trimTrailingBlanks;
      case Step::assignInsertHandlers:
        assignHandlers(p_, insertLeft, insertRight);
        return Step::leaveIfCursorMoved;
      case Step::leaveIfCursorMoved:
        if (e_.editState != edit::leaveInsert) return Step::insertBlinkWithoutKey;
        e_.editState = edit::ready;
        return Step::deleteKey;
      case Step::insertBlinkWithoutKey:
        return e_.editKey.empty() ? blinkThen(Step::nextInsertPassAfterBlink)
                                  : Step::nextInsertPassAfterBlink;
      case Step::nextInsertPassAfterBlink:
        if (e_.editState != edit::blinked) return Step::leaveOnUnprintable;
        e_.editState = edit::ready;
        return Step::insertPassStarts;
      case Step::leaveOnUnprintable:
        if (isPrintable(e_.editKey)) return Step::leaveWithoutRoom;
        e_.editState = edit::ready;
        return Step::deleteKey;
      case Step::leaveWithoutRoom:
        if (length(e_.editText) < e_.fieldLength - 1) return Step::insertAtCursor;
        refusalTones(p_);
        e_.editState = edit::ready;
        return Step::deleteKey;
      case Step::insertAtCursor: {
        keepCursorOnText();
        const int pos = cursorPosition(e_);
        e_.editText = leftPart(e_.editText, pos - 1) + e_.editKey + fromPart(e_.editText, pos);
        ++e_.cursorColumn;
        return Step::endInsertPass;
      }
      case Step::endInsertPass:
        e_.editState = edit::ready;
        return Step::insertPassStarts;

      // Blink. The cursor column is read afresh at every step: a cursor key
      // handled during a wait moves the blinking cursor at once.
      case Step::blinkStarts:
        e_.editState = edit::blinked;
        return Step::drawField;
      case Step::drawField:
        writeAt(p_, e_.fieldRow, e_.fieldColumn,
                e_.editText + blanks(e_.fieldLength - length(e_.editText)));
        return Step::showText;
      case Step::showText:
        wait(p_, kFirstBlinkCounts);
        return Step::blankUnderCursor;
      case Step::blankUnderCursor:
        blankAt(p_, e_.cursorColumn);
        return Step::showBlank;
      case Step::showBlank:
        wait(p_, kBlankCounts);
        return Step::underlineCursor;
      case Step::underlineCursor:
        writeAt(p_, e_.fieldRow, e_.cursorColumn, kUnderline);
        return Step::showUnderline;
      case Step::showUnderline:
        wait(p_, kUnderlineCounts);
        return Step::clearCursor;
      case Step::clearCursor:
        blankAt(p_, e_.cursorColumn);
        return afterBlink_;

      // Store at the cursor (overwrite).
      case Step::storeKey: {
        keepCursorOnText();
        const int pos = cursorPosition(e_);
        e_.editText = leftPart(e_.editText, pos - 1) + e_.editKey + fromPart(e_.editText, pos + 1);
        return Step::advanceCursor;
      }
      case Step::advanceCursor:
        ++e_.cursorColumn;
        return Step::stopInLastCell;
      case Step::stopInLastCell:
        if (e_.cursorColumn > lastColumn()) {
          p_.speaker().alarm();
          e_.cursorColumn = lastColumn();
        }
        return Step::endPass;

      // Delete at the cursor; the cursor stays, the next redraw moves the
      // characters after it.
      case Step::deleteFromEmpty:
        if (!e_.editText.empty()) return Step::removeUnderCursor;
        e_.editState = edit::leaveInsert;
        return Step::blinkWithoutKey;
      case Step::removeUnderCursor: {
        const int pos = cursorPosition(e_);
        if (pos >= 1 && pos <= length(e_.editText))
          e_.editText.erase(static_cast<std::size_t>(pos - 1), 1);
        return Step::blankAfterText;
      }
      case Step::blankAfterText:
        if (!e_.editText.empty()) {
          const int l = length(e_.editText);
          writeAt(p_, e_.fieldRow, e_.fieldColumn + l, blanks(e_.fieldLength - l));
        }
        return Step::deleteDone;
      case Step::deleteDone:
        e_.editState = edit::leaveInsert;
        return Step::blinkWithoutKey;

      // Finish the edit.
      case Step::trimTrailingBlanks:
        while (!e_.editText.empty() && e_.editText.back() == ' ') e_.editText.pop_back();
        return Step::handBack;
      case Step::handBack: {
        // The caller may pass one string as both; the result wins.
        const std::string text = e_.editText;
        initialText_.clear();
        result_ = text;
        return Step::drawResult;
      }
      case Step::drawResult:
        writeAt(p_, e_.fieldRow, e_.fieldColumn, result_);
        return Step::releaseKeys;
      case Step::releaseKeys:
        p_.keyboard.setCursorKeyInterception(CursorKey::left, false);
        p_.keyboard.setCursorKeyInterception(CursorKey::right, false);
        return Step::done;
      case Step::done:
        break;
    }
    return Step::done;
  }

  // A Right handled between two steps of an earlier store can leave the
  // cursor two cells after the text; the key then goes to the cell right
  // after the text and the cursor follows it, so the cursor never stands
  // beyond the text it edits.
  void keepCursorOnText() {
    if (cursorPosition(e_) > length(e_.editText) + 1)
      e_.cursorColumn = e_.fieldColumn + length(e_.editText);
  }
  int lastColumn() const { return e_.fieldColumn + e_.fieldLength - 1; }

  Program& p_;
  EditorState& e_;
  std::string& initialText_;
  std::string& result_;
  Step afterBlink_ = Step::done;
};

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
  Edit(p, initialText, result).run();
}

}  // namespace gw
