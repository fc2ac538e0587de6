#pragma once
// Everything the program keeps for the whole run, in one object. main builds
// one with real devices; a test builds one with fakes. The operations of
// every subsystem are free functions taking Program& first.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

#include "core/jobsettings.hpp"
#include "core/jobview.hpp"
#include "core/linebuffer.hpp"
#include "devices/keyboard.hpp"
#include "devices/printerstream.hpp"
#include "devices/speaker.hpp"
#include "devices/textinput.hpp"

namespace gw {

class ConsoleScreen;
struct HeadingReplay;
class LineConditioner;
struct TextOptions;
class WrapReader;

// Where the field editor stands between its passes and its cursor key
// handlers; the numbers are the ones its passes have always tested.
enum class EditState {
  ready = 0,          // an overwrite pass may store its key
  inserting = 1,      // an insert pass is running
  cursorMoved = 2,    // an overwrite handler ran
  blinked = 4,        // a blink ran
  leaveInsert = 6,    // delete or an insert handler ran
  enterInInsert = 9,  // the edit ended by Enter in insert mode
};

// The field editor's working state, shared by its passes and its cursor key
// handlers; editState lives from one edit to the next.
struct EditorState {
  std::string editText;
  std::string editKey;
  int cursorColumn = 0;
  EditState editState = EditState::ready;
  int fieldRow = 0;
  int fieldColumn = 0;
  int fieldLength = 0;
};

struct Program {
  // A run with a screen: the menu, its dialogs and the field editor.
  Program(ConsoleScreen& screen, KeyboardInput& keyboard, Speaker& speaker, PrinterPort* port)
      : keyboard(keyboard), printer(port), screen_(&screen), speaker_(&speaker) {}
  // A run that shows no screen (a command): a job's reading and printing
  // only; what a person sees of it goes through `view`.
  Program(KeyboardInput& keyboard, PrinterPort* port) : keyboard(keyboard), printer(port) {}

  bool hasScreen() const { return screen_ != nullptr; }
  // The screen and the speaker of a run that has them; asking a run without
  // a screen for either is a fault of the program and throws
  // std::logic_error.
  ConsoleScreen& screen() const { return *present(screen_, "screen"); }
  Speaker& speaker() const { return *present(speaker_, "speaker"); }

  KeyboardInput& keyboard;

  JobSettings settings;
  JobState state;
  LineBuffer lines;
  EditorState editor;
  TextInputFile input;
  // Where the reader keeps a line that does not lie whole in its buffer.
  std::string spareLine;
  // How the front end wants text files read, and the conditioning that
  // stands in front of the reader for a modern one (idle for a DOS file).
  // Both are the reader's (text/conditioning.hpp) and are kept by whoever
  // builds the Program, for the whole run; a job needs them.
  TextOptions* textOptions = nullptr;
  LineConditioner* conditioning = nullptr;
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

  // What a person sees of a running job: the screens at the menu, a
  // progress line on the command line. Never null.
  JobView* view = &silentJobView();
  // Threads a job may lay its pages out on (print/parallel), and the sizes
  // of the work they share out (tests make them tiny).
  struct JobThreads {
    int count = 1;
    int pagesPerBatch = 64;                 // at most; a batch holds as many as its input takes
    std::size_t batchInput = 128 * 1024;    // bytes; a larger page takes one thread
    std::uint64_t smallestInput = 1 << 20;  // bytes; a smaller file takes one thread
  } jobThreads;
  // While the parallel road runs, the input is its reading thread's: what a
  // view shows of how far the job has come is this instead, the input's
  // bytes up to the end of the page being printed.
  std::optional<std::uint64_t> inputPrinted;
  // While the parallel road runs: the heading it sends again, page after
  // page (print/pageheading.hpp).
  HeadingReplay* headingReplay = nullptr;
  // Set while the parallel road's reading thread holds the input: a key
  // that stops the job leaves the input to the road, which closes it once
  // the thread has stopped (closeInputAfterRoad).
  bool inputHeldByRoad = false;
  bool closeInputAfterRoad = false;
  // With --wrap: the filled paragraphs the reader takes instead of the
  // file's own lines.
  WrapReader* wrap = nullptr;

 private:
  template <typename Device>
  static Device* present(Device* device, const char* what) {
    if (!device) throw std::logic_error(std::string("this run has no ") + what);
    return device;
  }
  ConsoleScreen* screen_ = nullptr;
  Speaker* speaker_ = nullptr;
};

}  // namespace gw
