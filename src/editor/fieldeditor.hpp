#pragma once
// The one-line text editor every prompt uses: a field of fieldLength cells at
// (fieldRow, fieldColumn), overwrite and insert mode, its own blinking cursor,
// Left and Right taken by interception and handled at check points, Delete,
// and Enter as the only way out. Its working state is Program::editor;
// editState keeps its value from one edit to the next.
#include <chrono>
#include <string>

#include "core/program.hpp"

namespace gw {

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

// The editor's states by their short names.
using edit = EditState;

// One count of a wait: long enough that the cursor visibly blinks (a blink is
// 45 counts), short enough that a cursor key feels immediate. A count sleeps
// only while no ordinary key waits.
inline constexpr std::chrono::milliseconds kEditCountTime{10};

}  // namespace gw
