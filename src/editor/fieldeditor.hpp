#pragma once
// The one-line text editor every prompt uses: a field of fieldLength cells at
// (fieldRow, fieldColumn), overwrite and insert mode, its own blinking cursor,
// Left and Right taken by interception and handled at check points, Delete,
// and Enter as the only way out. Its working state is Program::editor;
// editState keeps its value from one edit to the next.
#include <chrono>
#include <string>

namespace gw {
struct Program;

// Edits until Enter. `initialText` (at most fieldLength characters, 32..126)
// is emptied; `result` receives the text without its trailing blanks. The
// cell after the field must still be on the row: fieldColumn + fieldLength
// <= 40.
void editField(Program& p, std::string& initialText, int fieldRow, int fieldColumn, int fieldLength,
               std::string& result);

// The four cursor key handlers, run only from KeyboardInput::checkPoint.
void overwriteLeft(Program& p);
void overwriteRight(Program& p);
void insertLeft(Program& p);
void insertRight(Program& p);

namespace edit {
// One count of a wait: long enough that the cursor visibly blinks (a blink is
// 45 counts), short enough that a cursor key feels immediate. A count sleeps
// only while no ordinary key waits.
inline constexpr std::chrono::milliseconds countTime{10};

// State codes of EditorState::editState.
inline constexpr int ready = 0;          // an overwrite pass may store its key
inline constexpr int inserting = 1;      // an insert pass is running
inline constexpr int cursorMoved = 2;    // an overwrite handler ran
inline constexpr int blinked = 4;        // a blink ran
inline constexpr int leaveInsert = 6;    // delete or an insert handler ran
inline constexpr int enterInInsert = 9;  // the edit ended by Enter in insert mode
}  // namespace edit

}  // namespace gw
