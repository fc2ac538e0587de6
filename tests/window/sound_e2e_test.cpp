// The terminal program with --sound: its tones through the sound device,
// the bell when there is none, and the window module loaded only then.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "e2e/tmux.hpp"
#include "window/listen.hpp"

namespace {

// The 40 x 25 screen in the 80 x 30 terminal: row r, column c of the screen
// is row r + 2, column c + 20 of the terminal.
bool at(gwtest::TmuxSession& t, int row, int column, const std::string& text) {
  return t.waitForTextAt(2 + row, 20 + column, text);
}

std::string mapsOf(gwtest::TmuxSession& t) {
  return gwtest::readWholeFile("/proc/" + std::to_string(t.pid()) + "/maps").value_or("");
}

gwtest::TmuxSession::Options withEnvironment(std::vector<std::string> extra) {
  gwtest::TmuxSession::Options o;
  o.environment.insert(o.environment.end(), extra.begin(), extra.end());
  return o;
}

class SoundE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!gwtest::tmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  }
  void toMenu(gwtest::TmuxSession& t) {
    ASSERT_TRUE(t.started());
    ASSERT_TRUE(at(t, 18, 6, "[Press Any Key To Continue]")) << t.capture();
    t.sendKeys("x");
    ASSERT_TRUE(at(t, 6, 23, "EPSON RX80")) << t.capture();
  }
};

TEST_F(SoundE2E, WithoutSoundTheTerminalProgramLoadsNoWindowModule) {
  gwtest::TmuxSession t({GW_BINARY, "--output", "/dev/null"});
  toMenu(t);
  const std::string maps = mapsOf(t);
  ASSERT_FALSE(maps.empty());
  EXPECT_EQ(maps.find("gridweaver-window"), std::string::npos);
  EXPECT_EQ(maps.find("libSDL2"), std::string::npos);
  t.sendKeys("8");
  EXPECT_EQ(t.waitForExit(), 0);
}

// The file error screen's alarm, played on the sound device: SDL's disk
// driver writes it to a file.
TEST_F(SoundE2E, TheAlarmPlaysOnTheSoundDevice) {
  const std::string capture =
      (std::filesystem::temp_directory_path() / ("gw-sound-" + std::to_string(::getpid()) + ".raw"))
          .string();
  {
    gwtest::TmuxSession t(
        {GW_BINARY, "--sound", "--output", "/dev/null"},
        withEnvironment({"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + capture}));
    toMenu(t);
    EXPECT_NE(mapsOf(t).find("gridweaver-window"), std::string::npos);
    t.sendKeys("4");
    ASSERT_TRUE(at(t, 12, 28, "NO")) << t.capture();
    t.sendKeys("6");
    ASSERT_TRUE(at(t, 16, 28, "NO")) << t.capture();
    t.sendKeys("7");
    ASSERT_TRUE(at(t, 10, 1, "Drive\\Path\\Filename?")) << t.capture();
    t.sendKeys("missing.txt\r");
    ASSERT_TRUE(at(t, 17, 7, " * DRIVE/FILE NAME ERROR *")) << t.capture();
    // The run's end drops tones still waiting: let the alarm play out.
    EXPECT_TRUE(t.waitUntil([&] {
      const auto heard =
          gwtest::listen(gwtest::samplesOf(gwtest::readWholeFile(capture).value_or("")), 44100);
      return !heard.empty() && heard.back().ticks > 3.9;
    }));
    t.sendKeys(" ");
    ASSERT_TRUE(at(t, 20, 7, "8] Exit Program")) << t.capture();
    t.sendKeys("8");
    EXPECT_EQ(t.waitForExit(), 0);
  }
  const auto raw = gwtest::readWholeFile(capture);
  std::filesystem::remove(capture);
  ASSERT_TRUE(raw);
  // The disk driver writes at 44100 Hz as asked.
  const auto heard = gwtest::listen(gwtest::samplesOf(*raw), 44100);
  ASSERT_EQ(heard.size(), 1u) << gwtest::describe(heard);
  EXPECT_NEAR(heard[0].hertz, 1500, 30);
  EXPECT_NEAR(heard[0].ticks, 4, 0.08);
}

TEST_F(SoundE2E, WithoutASoundDeviceTheBellRingsAfterOneWarning) {
  gwtest::TmuxSession t({GW_BINARY, "--sound", "--output", "/dev/null"},
                        withEnvironment({"SDL_AUDIODRIVER=nonesuch"}));
  toMenu(t);
  t.sendKeys("8");
  EXPECT_EQ(t.waitForExit(), 0);
  const std::string screen = t.capture();
  const std::string warning = "gridweaver: no sound";  // the pane wraps the rest
  const auto first = screen.find(warning);
  ASSERT_NE(first, std::string::npos) << screen;
  EXPECT_EQ(screen.find(warning, first + 1), std::string::npos) << "warned twice:\n" << screen;
}

}  // namespace
