#pragma once
// Everything the program keeps for the whole run, in one object. main builds
// one with real devices; a test builds one with fakes. The operations of
// every subsystem are free functions taking Program& first.
#include <string>

#include "core/jobsettings.hpp"
#include "core/linebuffer.hpp"
#include "platform/console.hpp"
#include "platform/keyboard.hpp"
#include "platform/printerstream.hpp"
#include "platform/speaker.hpp"
#include "platform/textinput.hpp"
#include "text/conditioning.hpp"

namespace gw {

class WrapReader;

// The field editor's working state, shared by its passes and its cursor key
// handlers; editState lives from one edit to the next.
struct EditorState {
  std::string editText;
  std::string editKey;
  int cursorColumn = 0;
  int editState = 0;
  int fieldRow = 0;
  int fieldColumn = 0;
  int fieldLength = 0;
};

// Watches a print job from outside: the command line's progress line.
class JobObserver {
 public:
  virtual ~JobObserver() = default;
  virtual void pagePrinted(const struct Program&) {}
};

struct Program {
  Program(ConsoleScreen& screen, KeyboardInput& keyboard, Speaker& speaker, PrinterPort* port)
      : screen(screen), keyboard(keyboard), speaker(speaker), printer(port) {}

  ConsoleScreen& screen;
  KeyboardInput& keyboard;
  Speaker& speaker;

  JobSettings settings;
  JobState state;
  LineBuffer lines;
  EditorState editor;
  TextInputFile input;
  // Where the reader keeps a line that does not lie whole in its buffer.
  std::string spareLine;
  // How the front end wants text files read, and the conditioning that
  // stands in front of the reader for a modern one (idle for a DOS file).
  TextOptions textOptions;
  LineConditioner conditioning;
  PrinterStream printer;

  std::string fileName;
  std::string titleInput1;
  std::string titleInput2;
  std::string lastKey;
  int columnPitch = 0;
  int rowsPerColumn = 0;
  // Lines read from the input file in this job, for messages that give a
  // line's number in the file.
  long linesRead = 0;

  // False when nobody looks at the screen (the command line): the reader
  // skips its echo.
  bool screenShown = true;
  JobObserver* observer = nullptr;
  // With --wrap: the filled paragraphs the reader takes instead of the
  // file's own lines.
  WrapReader* wrap = nullptr;
};

}  // namespace gw
