#pragma once
// A real terminal for end-to-end tests: one tmux server on a private socket
// running one command in a session of a given size, with a clean
// environment. A test types with sendKeys/sendKey, reads the screen with
// capture()/row()/text(), and waits for texts with a timeout (polling, never
// a fixed sleep). The command runs under a small wrapper that records the
// terminal settings (stty -g) before and after it, its exit status and its
// process id, and keeps the pane open afterwards so the screen it left can
// still be read.
//
//   gwtest::TmuxSession t({GW_BINARY, "--quiet"});
//   ASSERT_TRUE(t.waitForText("[Press Any Key To Continue]"));
//   t.sendKeys("x");
//   auto status = t.waitForExit();
//
// Tests that need tmux call GTEST_SKIP() when !gwtest::tmuxAvailable().
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace gwtest {

// One argument quoted for /bin/sh.
inline std::string shellQuote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

inline std::string shellJoin(const std::vector<std::string>& argv) {
  std::string out;
  for (const auto& a : argv) {
    if (!out.empty()) out += ' ';
    out += shellQuote(a);
  }
  return out;
}

struct CommandResult {
  int status = -1;  // exit status, or -1 when it did not exit normally
  std::string output;
};

// Runs a shell command line, collecting its standard output.
inline CommandResult runCommand(const std::string& commandLine) {
  CommandResult r;
  FILE* f = ::popen(commandLine.c_str(), "r");
  if (!f) return r;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) r.output.append(buf, n);
  const int st = ::pclose(f);
  if (st != -1 && WIFEXITED(st)) r.status = WEXITSTATUS(st);
  return r;
}

inline bool tmuxAvailable() { return runCommand("tmux -V >/dev/null 2>&1").status == 0; }

// Splits UTF-8 text into its characters, one string each, so that a column
// of a captured row can be found by counting characters (every glyph the
// program draws takes one cell).
inline std::vector<std::string> utf8Chars(const std::string& s) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    std::size_t len = c < 0x80         ? 1
                      : (c >> 5) == 6  ? 2
                      : (c >> 4) == 14 ? 3
                      : (c >> 3) == 30 ? 4
                                       : 1;
    if (i + len > s.size()) len = s.size() - i;
    out.push_back(s.substr(i, len));
    i += len;
  }
  return out;
}

inline std::optional<std::string> readWholeFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The 40 x 25 screen stands centred in the 80 x 30 terminal: screen row r,
// column c is terminal row r + 2, column c + 20.
inline constexpr int kScreenTop = 2;
inline constexpr int kScreenLeft = 20;

class TmuxSession {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kDefaultTimeout{15000};

  struct Options {
    int columns = 80;
    int rows = 30;
    // The whole environment of the command (nothing else is inherited but
    // PATH, which is set to the system's).
    std::vector<std::string> environment = {"TERM=xterm-256color", "LANG=C.UTF-8", "HOME=/tmp"};
    // Working directory of the command; empty: a fresh temporary one.
    std::string directory;
  };

  explicit TmuxSession(std::vector<std::string> argv) : TmuxSession(std::move(argv), Options{}) {}

  TmuxSession(std::vector<std::string> argv, Options options) : options_(std::move(options)) {
    static std::atomic<int> counter{0};
    socket_ = "gwtest-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
    dir_ = std::filesystem::temp_directory_path() / socket_;
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    if (options_.directory.empty()) {
      std::filesystem::create_directories(dir_ / "work");
      options_.directory = (dir_ / "work").string();
    }
    const std::string d = dir_.string();
    // The wrapper: settings before, the command in the foreground with its
    // pid recorded by the shell that becomes it, status and settings after.
    // What a test waits for is written under another name and renamed, so
    // that a file that exists is complete.
    {
      std::ofstream w(dir_ / "wrap.sh");
      // A caught (not ignored) INT lets Ctrl-C reach the command without
      // ending the wrapper (nor Ctrl-Z stop it); the command starts with the
      // default actions.
      w << "trap : INT QUIT TSTP\n"
        << "stty -g >" << shellQuote(d + "/stty.before.part") << " 2>/dev/null\n"
        << "mv " << shellQuote(d + "/stty.before.part") << ' ' << shellQuote(d + "/stty.before")
        << "\n"
        << "/bin/sh -c 'echo $$ >\"$0\"; exec \"$@\"' " << shellQuote(d + "/pid") << " \"$@\"\n"
        << "echo $? >" << shellQuote(d + "/status.part") << "\n"
        << "stty -g >" << shellQuote(d + "/stty.after") << " 2>/dev/null\n"
        << "mv " << shellQuote(d + "/status.part") << ' ' << shellQuote(d + "/status") << "\n"
        << "exec sleep 86400\n";
    }
    std::vector<std::string> command = {"env", "-i", "PATH=/usr/local/bin:/usr/bin:/bin"};
    for (const auto& e : options_.environment) command.push_back(e);
    // What the program caches stays where the test run keeps it.
    if (const char* cache = std::getenv("XDG_CACHE_HOME"))
      command.push_back(std::string("XDG_CACHE_HOME=") + cache);
    command.push_back("/bin/sh");
    command.push_back(d + "/wrap.sh");
    for (auto& a : argv) command.push_back(std::move(a));
    const std::string inner = "cd " + shellQuote(options_.directory) + " && " + shellJoin(command);
    const auto r = tmux("new-session -d -s gw -x " + std::to_string(options_.columns) + " -y " +
                        std::to_string(options_.rows) + " " + shellQuote(inner));
    started_ = r.status == 0;
    if (started_) tmux("set-option -g status off");
  }

  ~TmuxSession() {
    tmux("kill-server");
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  bool started() const { return started_; }
  // A folder of the test's own, removed with the session.
  const std::filesystem::path& directory() const { return dir_; }
  const std::string& workDirectory() const { return options_.directory; }

  // Types text literally, byte for byte.
  void sendKeys(const std::string& text) { send("send-keys -t gw -l -- " + shellQuote(text)); }
  // Presses keys by tmux's names: "Enter", "Escape", "Left", "F1", "C-c".
  void sendKey(const std::string& name) { send("send-keys -t gw " + name); }
  void resize(int columns, int rows) {
    tmux("resize-window -t gw -x " + std::to_string(columns) + " -y " + std::to_string(rows));
  }

  // The visible screen, one string a row (UTF-8, trailing blanks kept when
  // `withEscapes` is false and the row is painted; tmux trims plain ones).
  std::string capture(bool withEscapes = false) {
    return tmux(std::string("capture-pane -p -N -t gw") + (withEscapes ? " -e" : "")).output;
  }
  std::vector<std::string> rows() {
    std::vector<std::string> out;
    std::istringstream in(capture());
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }
  // Row and column from 1 on the terminal; `count` characters.
  std::string text(int row, int column, int count) {
    auto all = rows();
    if (row < 1 || row > static_cast<int>(all.size())) return {};
    auto chars = utf8Chars(all[static_cast<std::size_t>(row - 1)]);
    std::string out;
    // tmux leaves out blank cells at a row's end: they read as blanks.
    for (int c = column; c < column + count; ++c)
      out += c <= static_cast<int>(chars.size()) ? chars[static_cast<std::size_t>(c - 1)] : " ";
    return out;
  }

  // Polls until `ready` holds or the timeout has passed.
  bool waitUntil(const std::function<bool()>& ready,
                 std::chrono::milliseconds timeout = kDefaultTimeout) {
    const auto until = Clock::now() + timeout;
    for (;;) {
      if (ready()) return true;
      if (Clock::now() >= until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  bool waitForText(const std::string& text, std::chrono::milliseconds timeout = kDefaultTimeout) {
    return waitUntil([&] { return capture().find(text) != std::string::npos; }, timeout);
  }
  bool waitForTextAt(int row, int column, const std::string& expected,
                     std::chrono::milliseconds timeout = kDefaultTimeout) {
    const int count = static_cast<int>(utf8Chars(expected).size());
    return waitUntil([&] { return text(row, column, count) == expected; }, timeout);
  }
  // The same at row and column of the program's 40 x 25 screen, which
  // stands centred in the 80 x 30 terminal.
  bool waitForScreenText(int row, int column, const std::string& expected,
                         std::chrono::milliseconds timeout = kDefaultTimeout) {
    return waitForTextAt(kScreenTop + row, kScreenLeft + column, expected, timeout);
  }

  // The command's process id once it has started, else 0.
  pid_t pid() {
    waitUntil(
        [&] { return readWholeFile(dir_ / "pid").value_or("").find('\n') != std::string::npos; });
    return static_cast<pid_t>(std::atol(readWholeFile(dir_ / "pid").value_or("0").c_str()));
  }
  void signal(int sig) {
    if (const pid_t p = pid(); p > 0) ::kill(p, sig);
  }

  // The command's exit status (128+n after signal n), or nothing if it is
  // still running when the timeout has passed.
  std::optional<int> waitForExit(std::chrono::milliseconds timeout = kDefaultTimeout) {
    if (!waitUntil([&] { return std::filesystem::exists(dir_ / "status"); }, timeout))
      return std::nullopt;
    return std::atoi(readWholeFile(dir_ / "status").value_or("-1").c_str());
  }
  // `stty -g` of the terminal right before the command started and right
  // after it ended ("" while unknown).
  std::string sttyBefore() {
    // The shell creates the file before stty has written its line into it.
    waitUntil([&] {
      const std::string line = readWholeFile(dir_ / "stty.before").value_or("");
      return !line.empty() && line.back() == '\n';
    });
    return readWholeFile(dir_ / "stty.before").value_or("");
  }
  std::string sttyAfter() { return readWholeFile(dir_ / "stty.after").value_or(""); }

  // Whether the pane shows the terminal's cursor and whether it is on the
  // alternate screen now.
  bool cursorVisible() { return format("#{cursor_flag}") == "1"; }
  bool alternateScreen() { return format("#{alternate_on}") == "1"; }
  std::string format(const std::string& f) {
    auto out = tmux("display-message -p -t gw " + shellQuote(f)).output;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
  }

  CommandResult tmux(const std::string& args) {
    return runCommand(tmuxLine(args) + " 2>/dev/null");
  }
  // A tmux command that must take effect. One that failed (tmux could not
  // reach its server, or no shell could be started on a loaded machine) sent
  // nothing, and is run again; each failure is told on standard error, so
  // that a test left waiting for keys says whether they ever left.
  bool send(const std::string& args) {
    for (int attempt = 1;; ++attempt) {
      const CommandResult r = runCommand(tmuxLine(args) + " 2>&1");
      if (r.status == 0) return true;
      std::fprintf(stderr, "tmux %s: failed (status %d, try %d): %s\n", args.c_str(), r.status,
                   attempt, r.output.c_str());
      if (attempt == 5) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(100 * attempt));
    }
  }

 private:
  // This session's tmux server, with no configuration of the machine's.
  std::string tmuxLine(const std::string& args) const {
    return "tmux -L " + shellQuote(socket_) + " -f /dev/null " + args;
  }

  Options options_;
  std::string socket_;
  std::filesystem::path dir_;
  bool started_ = false;
};

}  // namespace gwtest
