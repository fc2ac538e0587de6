#pragma once
// The screen model in a window of its own, through SDL: the 320 x 200 frame
// scaled by whole numbers, nearest neighbour, centred in the border colour;
// resizable, full screen on Alt-Enter. The window is also the key source:
// it waits for events in SDL (never polls in a loop) and turns them into key
// values (SdlKeyMapper).
//
// SDL wants its video on the thread that opened it: the program's own.
#include <SDL.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "devices/clock.hpp"
#include "devices/console.hpp"
#include "devices/display.hpp"
#include "devices/keyboard.hpp"
#include "devices/cp437font.hpp"
#include "window/frontend.hpp"
#include "window/keymap.hpp"

namespace gw {

class SdlWindow final : public WindowFrontEnd, public Display, public KeySource {
 public:
  static constexpr Duration kFrameInterval = std::chrono::microseconds(16667);
  // The reading and printing loops poll once a line: events are looked at
  // at most once a millisecond there, and at once after every sleep.
  static constexpr std::chrono::milliseconds kLookInterval{1};

  // Opens the window (no display, no font: null and `error`).
  static std::unique_ptr<SdlWindow> open(const ConsoleScreen& screen, Clock& clock,
                                         const WindowOptions& options, std::string& error);
  ~SdlWindow() override;
  SdlWindow(const SdlWindow&) = delete;
  SdlWindow& operator=(const SdlWindow&) = delete;

  Display& display() override { return *this; }
  KeySource& keys() override { return *this; }
  std::string savePicture(const std::string& path) override;

  void present(bool urgent) override;
  void takePresses(std::vector<std::string>& out) override;
  void sleepUntilInput(std::chrono::milliseconds timeout) override;
  // As the terminal's keys: a look reads the clock twice (a frame due, the
  // events' interval), too much for every line; one in a few dozen lines is
  // still a few microseconds after a key.
  int pollsPerLook() const override { return 64; }

  // What the window shows now, read back from the renderer: 0xAARRGGBB
  // pixels, `width` a row.
  bool readPixels(std::vector<std::uint32_t>& pixels, int& width, int& height);
  SDL_Window* sdlWindow() const { return window_; }
  const Cp437Font& font() const { return font_; }

 private:
  SdlWindow(const ConsoleScreen& screen, Clock& clock, Cp437Font font);
  void handle(const SDL_Event& event, std::vector<std::string>& out);
  // Draws the frame into the renderer's back buffer, border and all.
  void drawScene();
  bool blinkShown();

  const ConsoleScreen& screen_;
  Clock& clock_;
  Cp437Font font_;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  std::vector<std::uint32_t> pixels_;

  SdlKeyMapper mapper_;
  // Events taken while waiting, handled at the next look.
  std::vector<SDL_Event> waiting_;
  Duration lastLook_{0};
  bool mustLook_ = true;

  bool full_ = true;  // the next present draws even if the model is unchanged
  std::uint64_t drawnGeneration_ = 0;
  int drawnBorder_ = -1;
  bool drawnBlink_ = true;
  bool blinking_ = false;  // some cell shown blinks
  Duration lastDraw_{-1};
};

}  // namespace gw
