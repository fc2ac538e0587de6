#pragma once
// A job on fakes for the reading and printing tests: the default settings of
// the first handler pass, an input file in a private directory, the memory
// printer.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/jobsettings.hpp"
#include "core/program.hpp"
#include "shell/options.hpp"
#include "support/rig.hpp"

namespace gwtest {

// A directory of its own for a test's files, removed afterwards.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "gw-pipeline-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // Writes `bytes` exactly to a file of that name and gives its path.
  std::string write(const std::string& name, const std::string& bytes) const {
    const std::filesystem::path file = path_ / name;
    std::ofstream out(file, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return file.string();
  }
  std::string path(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// Lines joined with carriage returns, the way the program's files end lines.
inline std::string crLines(std::initializer_list<std::string> lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\r";
  return out;
}

// A key that arrives at the n-th look at the keyboard from now (counting
// from 1), so a test can press a key after a chosen line of a page or of the
// input. Looked at every `pollsPerLook` polls of the reading and printing
// loops, as a terminal is; every poll by default.
class KeyAtLook final : public gw::KeySource {
 public:
  explicit KeyAtLook(int pollsPerLook = 1) : pollsPerLook_(pollsPerLook) {}
  int pollsPerLook() const override { return pollsPerLook_; }
  void pressAt(int look, std::string key = "x") {
    at_ = looks + look;
    key_ = std::move(key);
  }
  // A request to end (as a signal makes it) at the n-th look from now.
  void endAt(int look, int signal) {
    endAt_ = looks + look;
    signal_ = signal;
  }
  int looks = 0;
  // False: a source like the command line's, which only ever ends the
  // program (endAt) and delivers no key.
  bool keysCome = true;
  bool deliversKeys() const override { return keysCome; }
  void takePresses(std::vector<std::string>& out) override {
    ++looks;
    if (endAt_ > 0 && looks >= endAt_) throw gw::TerminationRequest{signal_};
    if (looks == at_) out.push_back(key_);
  }
  void sleepUntilInput(std::chrono::milliseconds) override { throw ScriptEnded{}; }

 private:
  int pollsPerLook_;
  int at_ = 0;
  std::string key_;
  int endAt_ = 0;
  int signal_ = 0;
};

// A job on fakes with the default job of the first handler pass.
struct JobRig {
  explicit JobRig(int pollsPerLook = 1) : keys(pollsPerLook) { setUp(); }
  gw::ManualClock clock;
  KeyAtLook keys;
  // Tones (a bell character echoed) play on real time and drain by themselves.
  gw::SteadyClock toneClock;
  gw::SilentToneSink sink;
  gw::Speaker speaker{toneClock, sink};
  gw::ConsoleScreen screen{&speaker};
  gw::KeyboardInput keyboard{&keys};
  gwtest::MemoryPrinterPort port;
  FrontEnd frontEnd;
  gw::Program p{screen, keyboard, speaker, &port};
  TempDir dir;

  void setUp() {
    frontEnd.attach(p);
    gw::runFirstHandlerPass(p);
  }

  // Opens a file of these bytes as the job's input, as the file prompt does.
  void openInput(const std::string& bytes) {
    p.lines.lineCount = 0;
    ASSERT_TRUE(p.input.openInput(dir.write("input.txt", bytes)));
  }
  const std::string& printed() const { return port.bytes; }
};

}  // namespace gwtest
