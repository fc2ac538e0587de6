#pragma once
// The window front end without a screen or a sound card: SDL's offscreen
// video driver and its disk (or dummy) audio driver. Keys are pushed as SDL
// events; a stepped key source pushes each step's events when the program
// next waits and the screen (or the run's state) shows the step is due.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "core/program.hpp"
#include "devices/keyboard.hpp"
#include "window/window.hpp"

namespace gwtest {

inline void useOffscreenSdl(const char* audioDriver = "dummy") {
  ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
  ::setenv("SDL_AUDIODRIVER", audioDriver, 1);
}

inline SDL_Event keyDown(SDL_Scancode sc, Uint16 mod = KMOD_NONE) {
  SDL_Event e{};
  e.type = SDL_KEYDOWN;
  e.key.state = SDL_PRESSED;
  e.key.keysym.scancode = sc;
  e.key.keysym.sym = SDL_GetKeyFromScancode(sc);
  e.key.keysym.mod = mod;
  return e;
}

inline SDL_Event textInput(const std::string& text) {
  SDL_Event e{};
  e.type = SDL_TEXTINPUT;
  SDL_strlcpy(e.text.text, text.c_str(), sizeof e.text.text);
  return e;
}

// What a keyboard sends for typed text: a text event per character (the
// key-downs of printable keys carry nothing the program uses).
inline std::vector<SDL_Event> typed(const std::string& text) {
  std::vector<SDL_Event> out;
  for (char c : text) {
    if (c == '\r') {
      out.push_back(keyDown(SDL_SCANCODE_RETURN));
    } else {
      out.push_back(textInput(std::string(1, c)));
    }
  }
  return out;
}

inline void push(const std::vector<SDL_Event>& events) {
  for (SDL_Event e : events) SDL_PushEvent(&e);
}

// Thrown when the program waits and no step is left: the run under test is
// over.
struct StepsDone {};

class SteppedKeys final : public gw::KeySource {
 public:
  using Ready = std::function<bool(const gw::Program&)>;
  explicit SteppedKeys(gw::KeySource& inner) : inner_(inner) {}

  void step(Ready ready, std::vector<SDL_Event> events) {
    steps_.push_back({std::move(ready), std::move(events)});
  }
  // A step due at the next wait.
  void step(std::vector<SDL_Event> events) {
    step([](const gw::Program&) { return true; }, std::move(events));
  }
  // A step due when the screen shows `text` at row, column.
  void stepAt(int row, int column, const std::string& text, std::vector<SDL_Event> events) {
    step(
        [=](const gw::Program& p) {
          return p.screen().rowText(row).compare(static_cast<std::size_t>(column - 1), text.size(),
                                               text) == 0;
        },
        std::move(events));
  }
  void attach(const gw::Program& p) { program_ = &p; }
  std::size_t left() const { return steps_.size(); }

  void takePresses(std::vector<std::string>& out) override { inner_.takePresses(out); }
  void sleepUntilInput(std::chrono::milliseconds timeout) override {
    // A bound on a run that went astray: about 20 s of the editor's counts.
    if (++sleeps_ > 2000) throw StepsDone{};
    if (steps_.empty()) throw StepsDone{};
    if (program_ && steps_.front().ready(*program_)) {
      push(steps_.front().events);
      steps_.pop_front();
    }
    inner_.sleepUntilInput(timeout < std::chrono::milliseconds(0) || timeout > kNap ? kNap
                                                                                    : timeout);
  }

 private:
  static constexpr std::chrono::milliseconds kNap{10};
  struct Step {
    Ready ready;
    std::vector<SDL_Event> events;
  };
  gw::KeySource& inner_;
  const gw::Program* program_ = nullptr;
  std::deque<Step> steps_;
  int sleeps_ = 0;
};

}  // namespace gwtest
