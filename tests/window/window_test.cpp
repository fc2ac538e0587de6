// The window front end under SDL's offscreen driver: the frame it shows,
// the keys it reads, a whole job run in it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>

#include "app/binaryrun.hpp"
#include "dialogs/screens.hpp"
#include "devices/speaker.hpp"
#include "ports/printerports.hpp"
#include "shell/mainloop.hpp"
#include "support/rig.hpp"
#include "window/frame.hpp"
#include "window/sdlrig.hpp"

namespace {

using gwtest::keyDown;
using gwtest::textInput;
using gwtest::typed;

// A program whose screen is shown in an offscreen window of the given size.
struct WindowRig {
  gw::SteadyClock clock;
  gw::SilentToneSink silent;
  gw::Speaker speaker{clock, silent};
  gw::ConsoleScreen screen{&speaker};
  std::unique_ptr<gw::SdlWindow> window;
  std::unique_ptr<gwtest::SteppedKeys> stepped;
  std::unique_ptr<gw::KeyboardInput> keyboard;
  std::unique_ptr<gw::PrinterPort> port;
  gwtest::FrontEnd frontEnd;
  std::unique_ptr<gw::Program> program;

  explicit WindowRig(int width, int height, const std::string& output = "/dev/null") {
    gwtest::useOffscreenSdl();
    std::string error;
    window = gw::SdlWindow::open(screen, clock, gw::WindowOptions{width, height}, error);
    if (!window) throw std::runtime_error(error);
    stepped = std::make_unique<gwtest::SteppedKeys>(window->keys());
    keyboard = std::make_unique<gw::KeyboardInput>(stepped.get(), &window->display());
    port = gw::makePrinterPort(output, gw::PortOptions{5, false});
    program = std::make_unique<gw::Program>(screen, *keyboard, speaker, port.get());
    frontEnd.attach(*program);
    stepped->attach(*program);
  }
};

std::uint32_t colour(int index) { return gw::paletteArgb(index); }

// The menu as the window shows it, pixel by pixel against the screen model
// drawn with the font: every cell at 5 x 6 window pixels a frame pixel, and
// the surround in the border colour.
TEST(WindowFrame, TheMenuIsTheScreenModelInTheFontAtFiveBySix) {
  WindowRig rig(1700, 1300);
  gw::Program& p = *rig.program;
  gwtest::push({textInput("x")});
  gw::startUp(p);
  gw::redrawMenu(p);

  std::vector<std::uint32_t> px;
  int w = 0, h = 0;
  ASSERT_TRUE(rig.window->readPixels(px, w, h)) << SDL_GetError();
  ASSERT_EQ(w, 1700);
  ASSERT_EQ(h, 1300);
  const gw::Rect r = gw::placeFrame(w, h);
  ASSERT_EQ(r, (gw::Rect{50, 50, 1600, 1200}));
  auto at = [&](int x, int y) { return px[static_cast<std::size_t>(y * w + x)]; };

  const gw::Cp437Font& font = rig.window->font();
  long wrong = 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      std::uint32_t want;
      if (x < r.x || x >= r.x + r.w || y < r.y || y >= r.y + r.h) {
        want = colour(p.screen().border());
      } else {
        const int fx = (x - r.x) / 5, fy = (y - r.y) / 6;
        const gw::Cell& c = p.screen().cell(fy / 8 + 1, fx / 8 + 1);
        want = font.pixel(c.ch, fx % 8, fy % 8) ? colour(c.fg) : colour(c.bg);
      }
      if (at(x, y) != want && ++wrong <= 3)
        ADD_FAILURE() << "pixel " << x << "," << y << " is " << std::hex << at(x, y) << " not "
                      << want;
    }
  }
  EXPECT_EQ(wrong, 0);

  // The colours themselves, at their exact values: the border (blue), the
  // banner's double line (cyan on red), its title (bright white on red), a
  // label (yellow on blue) and its value (bright white on blue).
  EXPECT_EQ(at(10, 10), 0xFF0000AAu);
  struct Spot {
    int row, column;
    std::uint8_t ch;
    std::uint32_t fg, bg;
  };
  const Spot spots[] = {
      {1, 1, 205, 0xFF00AAAA, 0xFFAA0000}, {2, 14, 'G', 0xFFFFFFFF, 0xFFAA0000},
      {6, 7, '1', 0xFFFFFF55, 0xFF0000AA}, {6, 23, 'E', 0xFFFFFFFF, 0xFF0000AA},
      {8, 7, '2', 0xFFFFFF55, 0xFF0000AA},
  };
  for (const Spot& s : spots) {
    EXPECT_EQ(p.screen().cell(s.row, s.column).ch, s.ch);
    std::set<std::uint32_t> seen;
    for (int y = 0; y < 48; ++y)
      for (int x = 0; x < 40; ++x)
        seen.insert(at(r.x + (s.column - 1) * 40 + x, r.y + (s.row - 1) * 48 + y));
    EXPECT_EQ(seen, (std::set<std::uint32_t>{s.fg, s.bg})) << "cell " << s.row << "," << s.column;
  }
  if (const char* out = std::getenv("GW_WINDOW_PICTURE")) {
    EXPECT_EQ(rig.window->savePicture(out), "");
  }
}

// The echo of a job's lines waits for the screen to be looked at: the frame
// the window draws shows the last line read, and what an earlier, longer
// line left on row 17 that the last did not write over.
TEST(WindowFrame, ShowsTheLinesTheJobsEchoHeldBack) {
  WindowRig rig(1700, 1300);
  gw::Program& p = *rig.program;
  p.screen().setColours(15, 1, 1);
  p.screen().clearScreen();
  const std::string longLine = "A long first line of the job, whose rest goes past column 22";
  ASSERT_EQ(longLine.size(), 60u);  // the most the echo holds back
  p.view->lineRead(p, longLine);
  p.view->lineRead(p, "short");
  ASSERT_NE(p.screen().heldDrawing(), nullptr) << "the last echo waits for a frame";

  std::vector<std::uint32_t> px;
  int w = 0, h = 0;
  ASSERT_TRUE(rig.window->readPixels(px, w, h)) << SDL_GetError();
  const gw::Rect r = gw::placeFrame(w, h);
  const gw::Cp437Font& font = rig.window->font();
  // Each cell's 8 x 8 frame pixels, one window pixel of each (5 x 6).
  auto shows = [&](int row, int column, std::uint8_t ch) {
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) {
        const int wx = r.x + ((column - 1) * 8 + x) * 5, wy = r.y + ((row - 1) * 8 + y) * 6;
        const std::uint32_t want = font.pixel(ch, x, y) ? colour(15) : colour(1);
        if (px[static_cast<std::size_t>(wy * w + wx)] != want) return false;
      }
    return true;
  };
  const std::string row16 = "  short" + std::string(33, ' ');
  std::string row17 = std::string(22, ' ') + longLine.substr(54);
  row17.resize(40, ' ');
  for (int c = 1; c <= 40; ++c) {
    EXPECT_TRUE(shows(16, c, static_cast<std::uint8_t>(row16[c - 1]))) << "row 16, column " << c;
    EXPECT_TRUE(shows(17, c, static_cast<std::uint8_t>(row17[c - 1]))) << "row 17, column " << c;
  }
}

// Events as the window's key source hands them on, one table: each case
// pushes its events and expects these key values, in order.
TEST(WindowKeys, EventsBecomeTheKeyValuesOfThePcKeyboard) {
  WindowRig rig(640, 400);
  struct Case {
    const char* what;
    std::vector<SDL_Event> events;
    std::vector<std::string> keys;
  };
  const std::string left = gw::keys::left, right = gw::keys::right;
  const std::vector<Case> cases = {
      {"a letter: key-down and text, one key", {keyDown(SDL_SCANCODE_A), textInput("a")}, {"a"}},
      {"Shift+A: the shifted text",
       {keyDown(SDL_SCANCODE_LSHIFT, KMOD_LSHIFT), keyDown(SDL_SCANCODE_A, KMOD_LSHIFT),
        textInput("A")},
       {"A"}},
      {"a modifier alone is no key",
       {keyDown(SDL_SCANCODE_LSHIFT), keyDown(SDL_SCANCODE_LCTRL),
        keyDown(SDL_SCANCODE_NUMLOCKCLEAR), keyDown(SDL_SCANCODE_CAPSLOCK)},
       {}},
      {"Enter, keypad Enter, Backspace, Tab, Escape",
       {keyDown(SDL_SCANCODE_RETURN), keyDown(SDL_SCANCODE_KP_ENTER),
        keyDown(SDL_SCANCODE_BACKSPACE), keyDown(SDL_SCANCODE_TAB), keyDown(SDL_SCANCODE_ESCAPE)},
       {"\r", "\r", "\b", "\t", "\x1b"}},
      {"Insert, Delete, the arrows",
       {keyDown(SDL_SCANCODE_INSERT), keyDown(SDL_SCANCODE_DELETE), keyDown(SDL_SCANCODE_LEFT),
        keyDown(SDL_SCANCODE_RIGHT), keyDown(SDL_SCANCODE_UP), keyDown(SDL_SCANCODE_DOWN)},
       {gw::keys::insert, gw::keys::del, left, right, gw::keys::up, gw::keys::down}},
      {"keypad 4 and 6 with Num Lock on: Left and Right, their digits dropped",
       {keyDown(SDL_SCANCODE_KP_4, KMOD_NUM), textInput("4"), keyDown(SDL_SCANCODE_KP_6, KMOD_NUM),
        textInput("6")},
       {left, right}},
      {"keypad 4 and 6 with Num Lock off",
       {keyDown(SDL_SCANCODE_KP_4), keyDown(SDL_SCANCODE_KP_6)},
       {left, right}},
      {"a 4 typed after keypad 4 is a 4",
       {keyDown(SDL_SCANCODE_KP_4), keyDown(SDL_SCANCODE_4), textInput("4")},
       {left, "4"}},
      {"the other keypad keys: digits with Num Lock, cursor keys without",
       {keyDown(SDL_SCANCODE_KP_8, KMOD_NUM), textInput("8"), keyDown(SDL_SCANCODE_KP_8),
        keyDown(SDL_SCANCODE_KP_0), keyDown(SDL_SCANCODE_KP_PERIOD)},
       {"8", gw::keys::up, gw::keys::insert, gw::keys::del}},
      {"F1, F10, Home, Page Down",
       {keyDown(SDL_SCANCODE_F1), keyDown(SDL_SCANCODE_F10), keyDown(SDL_SCANCODE_HOME),
        keyDown(SDL_SCANCODE_PAGEDOWN)},
       {gw::keys::function(1), gw::keys::function(10), gw::keys::home, gw::keys::pageDown}},
      {"Ctrl with a letter", {keyDown(SDL_SCANCODE_A, KMOD_LCTRL)}, {"\x01"}},
      {"Alt-Enter is full screen, no key", {keyDown(SDL_SCANCODE_RETURN, KMOD_LALT)}, {}},
      {"text beyond ASCII is no key of the program's", {textInput("é")}, {}},
  };
  for (const Case& c : cases) {
    gwtest::push(c.events);
    std::vector<std::string> got;
    rig.window->sleepUntilInput(std::chrono::milliseconds(0));
    rig.window->takePresses(got);
    EXPECT_EQ(got, c.keys) << c.what;
    if (SDL_GetWindowFlags(rig.window->sdlWindow()) & SDL_WINDOW_FULLSCREEN)
      SDL_SetWindowFullscreen(rig.window->sdlWindow(), 0);
  }
}

// Closing the window ends the run the way Ctrl-C does.
TEST(WindowKeys, ClosingTheWindowIsARequestToEnd) {
  for (const SDL_Event& quit : {[] {
                                  SDL_Event e{};
                                  e.type = SDL_QUIT;
                                  return e;
                                }(),
                                keyDown(SDL_SCANCODE_C, KMOD_LCTRL)}) {
    WindowRig rig(640, 400);
    rig.stepped->step(typed("x"));
    rig.stepped->step({quit});
    gw::startUp(*rig.program);
    try {
      gw::mainLoop(*rig.program);
      FAIL() << "the run went on";
    } catch (const gw::TerminationRequest& t) {
      EXPECT_EQ(t.signal, SIGINT);
    }
  }
}

// The notice screen goes at any key, a modifier alone is none; then in the
// first title field keypad 4 and 6 move the cursor as Left and Right, with
// and without Num Lock.
TEST(WindowKeys, AnyKeyLeavesTheNoticeAndKeypadFourAndSixMoveTheCursor) {
  WindowRig rig(640, 400);
  gw::Program& p = *rig.program;
  auto& s = *rig.stepped;
  s.step({keyDown(SDL_SCANCODE_LSHIFT)});
  s.step({keyDown(SDL_SCANCODE_F5)});
  s.stepAt(6, 23, "EPSON RX80", typed("7"));
  s.stepAt(10, 1, "1st Title Line:", typed("ABC"));
  s.step([](const gw::Program& q) { return q.editor.editText == "ABC"; },
         {keyDown(SDL_SCANCODE_KP_4, KMOD_NUM), textInput("4")});
  s.step({keyDown(SDL_SCANCODE_KP_4)});
  s.step(typed("X"));
  s.step([](const gw::Program& q) { return q.editor.editText == "AXC"; },
         {keyDown(SDL_SCANCODE_KP_6, KMOD_NUM), textInput("6")});
  s.step(typed("Z\r"));
  s.stepAt(15, 1, "2nd Title Line:", {});

  gw::startUp(p);
  EXPECT_EQ(p.lastKey, gw::keys::function(5)) << "the notice waits for a key, not for Shift";
  EXPECT_THROW(gw::mainLoop(p), gwtest::StepsDone);
  EXPECT_EQ(s.left(), 0u) << "the run stopped early";
  EXPECT_EQ(p.titleInput1, "AXCZ");
}

// A whole job typed into the window prints what `gridweaver print` prints
// for the same settings.
TEST(WindowJob, PrintsWhatThePrintCommandPrints) {
  gwtest::ScratchDir dir;
  std::filesystem::copy_file(std::filesystem::path(GW_SOURCE_DIR) / "samples" / "article.txt",
                             dir / "article.txt");
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(dir.path);
  {
    WindowRig rig(640, 400, dir / "LPT1.prn");
    gw::Program& p = *rig.program;
    auto& s = *rig.stepped;
    s.stepAt(18, 6, "[Press Any Key To Continue]", typed("x"));
    s.stepAt(6, 23, "EPSON RX80", typed("7"));
    s.stepAt(10, 1, "1st Title Line:", typed("CITY NEWS\r"));
    s.step([](const gw::Program& q) { return q.titleInput1 == "CITY NEWS"; },
           typed("Saturday edition\r"));
    s.stepAt(20, 8, "INPUT CORRECT? (Y/N)", typed("y"));
    s.stepAt(13, 6, "Starting Page #:", typed("7\r"));
    s.stepAt(10, 1, "Drive\\Path\\Filename?", typed("article.txt\r"));
    s.stepAt(20, 7, "8] Exit Program", typed("8"));
    gw::startUp(p);
    EXPECT_EQ(gw::mainLoop(p), 0);
    EXPECT_EQ(s.left(), 0u);
  }
  std::filesystem::current_path(before);
  const auto ref =
      gwtest::runGridweaver({"print", dir / "article.txt", "--title", "CITY NEWS", "--title2",
                             "Saturday edition", "--start-page", "7", "--output", dir / "ref.prn"},
                            dir);
  ASSERT_EQ(ref.status, 0) << ref.err;
  const std::string printed = gwtest::readFile(dir / "LPT1.prn");
  ASSERT_FALSE(printed.empty());
  EXPECT_EQ(gwtest::showBytes(printed), gwtest::showBytes(gwtest::readFile(dir / "ref.prn")));
}

// The program itself: the window needs a display, and ends as Ctrl-C does.
TEST(WindowProgram, WithoutADisplayItSaysSoAndEndsWithOne) {
  gwtest::ScratchDir dir;
  const std::string lonely = dir / "gridweaver";
  std::filesystem::copy_file(GW_BINARY, lonely);
  struct Case {
    const char* what;
    std::vector<std::string> environment;
    std::string binary;
    std::string says;
  };
  const std::vector<Case> cases = {
      {"no desktop", {"SDL_AUDIODRIVER=dummy"}, GW_BINARY, "no display"},
      {"a driver that is not there",
       {"SDL_VIDEODRIVER=nonesuch", "SDL_AUDIODRIVER=dummy"},
       GW_BINARY,
       "no display"},
      {"no module", {"SDL_VIDEODRIVER=offscreen"}, lonely, "gridweaver-window.so"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"-i", "PATH=/usr/bin:/bin", "HOME=/tmp"};
    args.insert(args.end(), c.environment.begin(), c.environment.end());
    args.insert(args.end(), {c.binary, "--window", "--quiet"});
    const auto r = gwtest::runGridweaver(args, dir, "/dev/null", -1, "/usr/bin/env");
    EXPECT_EQ(r.status, 1) << c.what << ": " << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << c.what << ": " << r.err;
  }
}

}  // namespace
