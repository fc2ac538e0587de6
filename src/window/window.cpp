#include "window/window.hpp"

#include <atomic>
#include <csignal>

#include "ports/threadsignals.hpp"
#include "window/frame.hpp"
#include "window/png.hpp"
#include "window/quietstderr.hpp"

namespace gw {

namespace {

// SIGINT, SIGTERM and SIGHUP end the program with 128 + their number, as in
// the terminal. SDL turns SIGINT and SIGTERM into a quit event at its next
// look at the events, and does not say which came; the window's handler notes
// the signal and hands it on to SDL's (a hang-up as a SIGTERM).
constexpr int kEndSignals[] = {SIGINT, SIGTERM, SIGHUP};
std::atomic<int> gEndingSignal{0};
struct sigaction gBefore[3];  // what was there: SDL's handlers
bool gWrapped = false;

void onEndSignal(int sig);

// Whether SDL's handler lies beneath the window's.
bool sdlHandles() {
  const struct sigaction& sdl = gBefore[1];
  return (sdl.sa_flags & SA_SIGINFO) == 0 && sdl.sa_handler != SIG_DFL &&
         sdl.sa_handler != SIG_IGN && sdl.sa_handler != onEndSignal;
}

void onEndSignal(int sig) {
  int none = 0;
  gEndingSignal.compare_exchange_strong(none, sig);
  // SDL's handler for SIGTERM makes the quit event for any of the three.
  const struct sigaction& sdl = gBefore[1];
  if (sdlHandles()) sdl.sa_handler(SIGTERM);
}

void wrapEndSignals() {
  if (gWrapped) return;
  gEndingSignal = 0;
  for (std::size_t i = 0; i < 3; ++i) {
    struct sigaction sa {};
    sa.sa_handler = onEndSignal;
    sigemptyset(&sa.sa_mask);
    ::sigaction(kEndSignals[i], &sa, &gBefore[i]);
  }
  gWrapped = true;
}

void unwrapEndSignals() {
  if (!gWrapped) return;
  for (std::size_t i = 0; i < 3; ++i) ::sigaction(kEndSignals[i], &gBefore[i], nullptr);
  gWrapped = false;
}

// The signal that ended the run, or SIGINT for the window closed.
int endingSignal() {
  const int sig = gEndingSignal.load();
  return sig != 0 ? sig : SIGINT;
}

// The first size: the frame at the largest scale that fits nine tenths of
// the desktop, at least twice the frame.
void firstSize(const WindowOptions& options, int& w, int& h) {
  if (options.width > 0 && options.height > 0) {
    w = options.width;
    h = options.height;
    return;
  }
  SDL_Rect usable{0, 0, 1600, 1200};
  if (SDL_GetDisplayUsableBounds(0, &usable) != 0) usable = {0, 0, 1600, 1200};
  Scale s = chooseScale(usable.w * 9 / 10, usable.h * 9 / 10);
  if (s.x * s.y < 4) s = {2, 2};
  w = kFrameWidth * s.x;
  h = kFrameHeight * s.y;
}

}  // namespace

SdlWindow::SdlWindow(const ConsoleScreen& screen, Clock& clock, Cp437Font font)
    : screen_(screen), clock_(clock), font_(std::move(font)) {}

std::unique_ptr<SdlWindow> SdlWindow::open(const ConsoleScreen& screen, Clock& clock,
                                           const WindowOptions& options, std::string& error) {
  std::string fontError;
  Cp437Font font = loadCp437Font(kConsoleFont, fontError);
  if (!fontError.empty()) {
    error = "cannot use the console font " + fontError +
            " (Debian's console-setup-linux package installs it)";
    return nullptr;
  }
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");  // nearest neighbour, no blur
  // Whatever threads SDL and the display's libraries start take no signal:
  // they go to the thread that waits for events.
  const SignalsBlockedHere mask;
  bool started = false;
  {
    const QuietStandardError quiet;
    started = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
  }
  if (!started) {
    error = std::string("no display to open a window on (") + SDL_GetError() + ")";
    return nullptr;
  }
  std::unique_ptr<SdlWindow> w(new SdlWindow(screen, clock, std::move(font)));
  // Without a desktop SDL falls back to drawing off screen, where nobody
  // would see the window: that is no display unless it was asked for.
  const std::string driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
  if ((driver == "offscreen" || driver == "dummy") && !SDL_getenv("SDL_VIDEODRIVER")) {
    error = "no display to open a window on (is DISPLAY or WAYLAND_DISPLAY set?)";
    return nullptr;
  }
  // Off screen there is no graphics card to draw with: SDL's own renderer
  // draws the frame, and no GL library is loaded for nothing.
  if (driver == "offscreen" || driver == "dummy") {
    SDL_SetHintWithPriority(SDL_HINT_RENDER_DRIVER, "software", SDL_HINT_DEFAULT);
    SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_DEFAULT);
  }
  int width, height;
  firstSize(options, width, height);
  // The renderer is made with the window: a renderer made later may replace
  // the window, and the keys queued for the first one would be lost.
  if (SDL_CreateWindowAndRenderer(width, height, SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI,
                                  &w->window_, &w->renderer_) != 0) {
    error = std::string("cannot open a window: ") + SDL_GetError();
    return nullptr;
  }
  SDL_SetWindowTitle(w->window_, "Gridweaver");
  SDL_SetWindowMinimumSize(w->window_, kFrameWidth, kFrameHeight);
  w->texture_ = SDL_CreateTexture(w->renderer_, SDL_PIXELFORMAT_ARGB8888,
                                  SDL_TEXTUREACCESS_STREAMING, kFrameWidth, kFrameHeight);
  if (!w->texture_) {
    error = std::string("cannot draw in the window: ") + SDL_GetError();
    return nullptr;
  }
  SDL_SetTextureScaleMode(w->texture_, SDL_ScaleModeNearest);
  SDL_StartTextInput();
  wrapEndSignals();
  return w;
}

SdlWindow::~SdlWindow() {
  unwrapEndSignals();
  if (texture_) SDL_DestroyTexture(texture_);
  if (renderer_) SDL_DestroyRenderer(renderer_);
  if (window_) SDL_DestroyWindow(window_);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

bool SdlWindow::blinkShown() {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(clock_.now()).count();
  return (ms / (kBlinkPeriodMs / 2)) % 2 == 0;
}

void SdlWindow::drawScene() {
  int w = 0, h = 0;
  SDL_GetRendererOutputSize(renderer_, &w, &h);
  const Rect r = placeFrame(w, h);
  const std::uint32_t border = paletteArgb(screen_.border());
  SDL_SetRenderDrawColor(renderer_, (border >> 16) & 0xFF, (border >> 8) & 0xFF, border & 0xFF,
                         0xFF);
  SDL_RenderClear(renderer_);
  const SDL_Rect dst{r.x, r.y, r.w, r.h};
  SDL_RenderCopy(renderer_, texture_, nullptr, &dst);
}

void SdlWindow::present(bool urgent) {
  const Duration now = clock_.now();
  // A frame too soon after the last is skipped before the screen is looked
  // at: looking puts a held echo in place, which only a frame needs.
  const bool recent = lastDraw_.count() >= 0 && now - lastDraw_ < kFrameInterval;
  if (!urgent && !full_ && recent) return;
  screen_.settle();
  const bool blink = blinkShown();
  const bool changed = full_ || screen_.generation() != drawnGeneration_ ||
                       screen_.border() != drawnBorder_ || (blinking_ && blink != drawnBlink_);
  if (!changed) return;
  renderFrame(screen_, font_, blink, pixels_);
  SDL_UpdateTexture(texture_, nullptr, pixels_.data(), kFrameWidth * 4);
  drawScene();
  SDL_RenderPresent(renderer_);
  full_ = false;
  drawnGeneration_ = screen_.generation();
  drawnBorder_ = screen_.border();
  drawnBlink_ = blink;
  blinking_ = anyBlinking(screen_);
  lastDraw_ = now;
}

bool SdlWindow::readPixels(std::vector<std::uint32_t>& pixels, int& width, int& height) {
  present(true);
  // The back buffer after a present is undefined: draw it again and read
  // it before showing it.
  drawScene();
  SDL_GetRendererOutputSize(renderer_, &width, &height);
  pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
  const bool ok = SDL_RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_ARGB8888, pixels.data(),
                                       width * 4) == 0;
  SDL_RenderPresent(renderer_);
  return ok;
}

std::string SdlWindow::savePicture(const std::string& path) {
  std::vector<std::uint32_t> pixels;
  int w = 0, h = 0;
  if (!readPixels(pixels, w, h)) return std::string("cannot read the window: ") + SDL_GetError();
  return writePng(path, w, h, pixels);
}

void SdlWindow::handle(const SDL_Event& event, std::vector<std::string>& out) {
  if (event.type == SDL_WINDOWEVENT) {
    switch (event.window.event) {
      case SDL_WINDOWEVENT_EXPOSED:
      case SDL_WINDOWEVENT_SIZE_CHANGED:
      case SDL_WINDOWEVENT_RESTORED:
        full_ = true;
        break;
      default:
        break;
    }
  }
  if (event.type == SDL_RENDER_TARGETS_RESET || event.type == SDL_RENDER_DEVICE_RESET) full_ = true;
  switch (mapper_.feed(event, out)) {
    case SdlKeyMapper::Action::quit:
      throw TerminationRequest{endingSignal()};
    case SdlKeyMapper::Action::toggleFullScreen: {
      const bool isFull = SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN;
      SDL_SetWindowFullscreen(window_, isFull ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
      full_ = true;
      break;
    }
    case SdlKeyMapper::Action::none:
      break;
  }
}

void SdlWindow::takePresses(std::vector<std::string>& out) {
  // Without SDL's handlers beneath the window's, nobody makes the quit
  // event: the signal ends the run here.
  if (gEndingSignal.load() != 0 && !sdlHandles()) throw TerminationRequest{endingSignal()};
  const Duration now = clock_.now();
  if (!mustLook_ && now - lastLook_ < kLookInterval) return;
  mustLook_ = false;
  lastLook_ = now;
  // Handled one by one: a quit throws, and what follows it stays unhandled.
  while (!waiting_.empty()) {
    const SDL_Event e = waiting_.front();
    waiting_.erase(waiting_.begin());
    handle(e, out);
  }
  SDL_Event e;
  while (SDL_PollEvent(&e)) handle(e, out);
}

void SdlWindow::sleepUntilInput(std::chrono::milliseconds timeout) {
  mustLook_ = true;
  if (!waiting_.empty()) return;
  long long ms = timeout.count();
  if (blinking_) {
    // Wake for the next change of the blinking cells.
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(clock_.now()).count();
    const long long toggle = kBlinkPeriodMs / 2 - now % (kBlinkPeriodMs / 2);
    if (ms < 0 || toggle < ms) ms = toggle;
  }
  SDL_Event e;
  const int got = ms < 0 ? SDL_WaitEvent(&e) : SDL_WaitEventTimeout(&e, static_cast<int>(ms));
  if (got) waiting_.push_back(e);
}

}  // namespace gw
