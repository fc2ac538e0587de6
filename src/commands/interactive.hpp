#pragma once
// The interactive program in a terminal.
#include <memory>
#include <string>

#include "print/jobreading.hpp"
#include "text/conditioning.hpp"

namespace CLI {
class App;
}

namespace gw {

struct InteractiveOptions {
  std::string output = "LPT1.prn";
  bool quiet = false;
  int printerTimeout = 30;                 // seconds
  TextOptions text;                        // how the files typed at the prompt are read
  bool wrap = false;                       // fill paragraphs into the column's lines
  std::string language{kDefaultLanguage};  // hyphenation patterns for --wrap
  bool window = false;                     // in a window of its own instead of the terminal
  bool sound = false;                      // tones through the sound device instead of the bell
};

void addInteractiveOptions(CLI::App& app, InteractiveOptions& options);
int runInteractive(const InteractiveOptions& options);

struct Program;

// Empty when the destination may be opened when a job comes to it; else the
// message that refuses it at start (its folder missing, a folder, no
// permission).
std::string refusedDestination(const InteractiveOptions& options);

// The run on a Program that a front end has built: the job's reading set
// up from the options, the start-up and the menu until option 8 or a
// signal. The exit status; `failure` says what an internal error was.
int runMenu(Program& p, const InteractiveOptions& options, JobReading& reading,
            std::string& failure);

}  // namespace gw
