#pragma once
// A private gridweaver-printer-app server for tests: its state, spool, log
// and socket in a temporary directory of its own (HOME, XDG_CONFIG_HOME,
// TMPDIR and SNAP_COMMON point there), listening on a free loopback port.
// Every sub-command runs with the same environment and a bounded time; the
// server is started and stopped by its process id.
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/bounded.hpp"
#include "support/loopback.hpp"

namespace gwtest {

// The program as every user can run it. A test that runs it as another
// user cannot reach the build's own copy from a checkout in a folder of
// its owner's alone (a mktemp folder, a home of mode 0750), nor read the
// leak checker's suppressions there: both are copied, once a test process,
// into a folder of its own open to all, removed when the process ends.
struct ProgramForOthers {
  std::string program;      // the copy's path
  std::string lsanOptions;  // "LSAN_OPTIONS=...", naming the copied suppressions
};

inline const ProgramForOthers& programForOthers() {
  struct Copy {
    std::filesystem::path dir;
    ProgramForOthers paths;
    Copy() {
      namespace fs = std::filesystem;
      char name[] = "/tmp/gw-others-XXXXXX";
      if (!::mkdtemp(name)) {
        paths.program = GW_PRINTER_APP;
        return;
      }
      dir = name;
      const auto open = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                        fs::perms::others_read | fs::perms::others_exec;
      std::error_code ec;
      fs::permissions(dir, open, ec);
      const fs::path program = dir / fs::path(GW_PRINTER_APP).filename();
      fs::copy_file(GW_PRINTER_APP, program, ec);
      fs::permissions(program, open, ec);
      paths.program = ec ? std::string(GW_PRINTER_APP) : program.string();
      // suppressions=PATH among the options: PATH copied beside the program.
      std::string options = std::getenv("LSAN_OPTIONS") ? std::getenv("LSAN_OPTIONS") : "";
      const std::string key = "suppressions=";
      if (const std::size_t at = options.find(key); at != std::string::npos) {
        const std::size_t from = at + key.size();
        const std::size_t end = options.find(':', from);
        const fs::path suppressions =
            options.substr(from, end == std::string::npos ? std::string::npos : end - from);
        const fs::path copy = dir / "lsan.supp";
        std::error_code sec;
        fs::copy_file(suppressions, copy, sec);
        fs::permissions(copy,
                        fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                            fs::perms::others_read,
                        sec);
        if (!sec) options.replace(from, suppressions.string().size(), copy.string());
      }
      paths.lsanOptions = "LSAN_OPTIONS=" + options;
    }
    ~Copy() {
      std::error_code ec;
      if (!dir.empty()) std::filesystem::remove_all(dir, ec);
    }
  };
  static const Copy copy;
  return copy.paths;
}

class PrinterAppServer {
 public:
  PrinterAppServer() {
    char dir[] = "/tmp/gw-printerapp-XXXXXX";
    dir_ = ::mkdtemp(dir);
    for (const char* d : {"home", "config", "tmp", "snap", "spool", "devices"})
      std::filesystem::create_directories(dir_ / d);
  }
  ~PrinterAppServer() {
    stop();
    endStrayServers();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  PrinterAppServer(const PrinterAppServer&) = delete;
  PrinterAppServer& operator=(const PrinterAppServer&) = delete;

  const std::filesystem::path& dir() const { return dir_; }
  int port() const { return port_; }
  std::filesystem::path log() const { return dir_ / "server.log"; }
  std::string uri(const std::string& printer) const {
    return "ipp://localhost:" + std::to_string(port_) + "/ipp/print/" + printer;
  }

  std::vector<std::string> environment() const {
    const std::string d = dir_.string();
    return {"HOME=" + d + "/home", "XDG_CONFIG_HOME=" + d + "/config", "TMPDIR=" + d + "/tmp",
            "SNAP_COMMON=" + d + "/snap"};
  }

  // Server options beyond the rig's own (each "-o", "NAME=VALUE"), for the
  // next start.
  void setExtraOptions(std::vector<std::string> options) { extraOptions_ = std::move(options); }
  // A command the server is started through (e.g. into a network
  // namespace of its own, whose port the test cannot reach: the server is
  // up once its socket answers).
  void setLauncher(std::vector<std::string> launcher) { launcher_ = std::move(launcher); }
  std::filesystem::path socketPath() const { return dir_ / "snap/gridweaver-printer-app.sock"; }

  // Empty once the server answers; otherwise why not. A port another
  // test's server took between its choice and this server's bind is given
  // up, and the server started again on another.
  std::string start() {
    std::string why;
    for (int attempt = 0; attempt < 5; ++attempt) {
      bool portLost = false;
      why = startOnce(portLost);
      if (!portLost) return why;
      std::fprintf(stderr, "printer-app rig: %s; starting again on another port\n",
                   why.substr(0, 200).c_str());
    }
    return why;
  }

  // SIGTERM, then up to `limit` for the server to end (killed after);
  // true when it ended by itself in time.
  bool stop(std::chrono::seconds limit = std::chrono::seconds(10)) {
    if (pid_ <= 0) return true;
    ::kill(pid_, SIGTERM);
    return waitForExit(limit);
  }
  // The server ended within `limit`; killed (and false) otherwise.
  bool waitForExit(std::chrono::seconds limit) {
    if (pid_ <= 0) return true;
    const auto until = std::chrono::steady_clock::now() + limit;
    int status = 0;
    for (;;) {
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return true;
      }
      if (std::chrono::steady_clock::now() >= until) {
        ::kill(-pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  std::chrono::steady_clock::duration upFor() const {
    return std::chrono::steady_clock::now() - started_;
  }
  bool running() const { return pid_ > 0 && ::kill(pid_, 0) == 0; }

  // A sub-command of the program, e.g. {"add", "-d", "rx", ...}.
  BoundedResult run(std::vector<std::string> args) const {
    args.insert(args.begin(), GW_PRINTER_APP);
    return runBounded(args, std::chrono::seconds(60), environment());
  }

  // Adds a printer whose device is a directory in the server's file device
  // folder: each job becomes a file there named after the job.
  std::string addPrinter(const std::string& name, const std::string& driver) {
    const std::filesystem::path out = deviceDir(name);
    std::filesystem::create_directories(out);
    const BoundedResult r =
        run({"add", "-d", name, "-m", driver, "-v", "file://" + out.string() + "/"});
    return r.status == 0 ? std::string() : "add " + name + ": " + r.out + r.err;
  }
  std::filesystem::path deviceDir(const std::string& printer) const {
    return dir_ / "devices" / printer;
  }

  // The job id `submit` printed ("PRINTER-ID"), or 0.
  static int jobId(const BoundedResult& submitted) {
    const std::size_t dash = submitted.out.rfind('-');
    return dash == std::string::npos ? 0 : std::atoi(submitted.out.c_str() + dash + 1);
  }

  // The job's state as `jobs` shows it once it is over (completed,
  // aborted, canceled); empty when it is not over within the limit.
  std::string finalState(const std::string& printer, int job,
                         std::chrono::seconds limit = std::chrono::seconds(60)) const {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
      const BoundedResult r = run({"jobs", "-d", printer});
      std::istringstream lines(r.out);
      std::string line;
      while (std::getline(lines, line)) {
        std::istringstream words(line);
        int id = 0;
        std::string state;
        if (words >> id >> state && id == job &&
            (state == "completed" || state == "aborted" || state == "canceled"))
          return state;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return {};
  }

  static std::string slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  // The body of an HTTP GET of `path` on the server's port.
  std::string httpGet(const std::string& path) const {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port_));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string reply;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
      timeval tv{10, 0};
      ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
      const std::string request =
          "GET " + path + " HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n";
      (void)::write(fd, request.data(), request.size());
      char buffer[4096];
      for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        reply.append(buffer, static_cast<std::size_t>(n));
      }
    }
    ::close(fd);
    return reply;
  }

 private:
  std::string startOnce(bool& portLost) {
    portLost = false;
    port_ = freeLoopbackPort();
    // What the log says from here on is this attempt's.
    const std::size_t logBefore = slurp(log()).size();
    const std::string d = dir_.string();
    std::vector<std::string> argv = {GW_PRINTER_APP, "server",
                                     "-o",           "server-port=" + std::to_string(port_),
                                     "-o",           "listen-hostname=localhost",
                                     "-o",           "spool-directory=" + d + "/spool",
                                     "-o",           "log-file=" + log().string(),
                                     "-o",           "log-level=debug",
                                     "-o",           "file-device-directory=" + d + "/devices"};
    argv.insert(argv.end(), extraOptions_.begin(), extraOptions_.end());
    argv.insert(argv.begin(), launcher_.begin(), launcher_.end());
    std::vector<std::string> env = environment();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setpgid(0, 0);
      for (std::string& e : env) ::putenv(e.data());
      const std::string out = d + "/server.out";
      std::FILE* f = std::fopen(out.c_str(), "w");
      if (f) {
        ::dup2(::fileno(f), 1);
        ::dup2(::fileno(f), 2);
      }
      std::vector<char*> args;
      for (auto& a : argv) args.push_back(a.data());
      args.push_back(nullptr);
      ::execvp(args[0], args.data());
      ::_exit(127);
    }
    if (pid_ < 0) return "fork failed";
    ::setpgid(pid_, pid_);
    // Up once a sub-command reaches it through its socket and the port
    // takes connections.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < until) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        const std::string logged = slurp(log());
        portLost = logged.find("Unable to create listener socket", logBefore) != std::string::npos;
        const std::string said = slurp(dir_ / "server.out") + logged;
        return "the server ended at once: " + said;
      }
      // A sub-command that finds no server listening starts one of its
      // own: the socket must take connections before any is run. The
      // server adds its port's listeners before its socket's, so once
      // the socket answers, the port is the server's own or lost (bound
      // meanwhile by another test's server, which the test's clients
      // would then reach).
      if (socketOpen()) {
        if (!launcher_.empty() || listensAloneOn(pid_, port_)) {
          started_ = std::chrono::steady_clock::now();
          return {};
        }
        stop();
        portLost = true;
        return "port " + std::to_string(port_) + " was taken by another server";
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return "the server did not answer: " + slurp(log());
  }

  bool socketOpen() const {
    const std::string path = (dir_ / "snap/gridweaver-printer-app.sock").string();
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path) return false;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool open = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return open;
  }

  // A sub-command that found no server started a private one, in a
  // session of its own: it is ended by its id, found by the test's own
  // SNAP_COMMON in its environment.
  void endStrayServers() const {
    const std::string mark = "SNAP_COMMON=" + (dir_ / "snap").string();
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
      const std::string name = entry.path().filename().string();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      const std::string env = slurp(entry.path() / "environ");
      std::size_t at = 0;
      bool ours = false;
      while (at < env.size()) {
        const std::size_t end = env.find('\0', at);
        if (env.compare(at, end - at, mark) == 0) ours = true;
        if (end == std::string::npos) break;
        at = end + 1;
      }
      if (ours) ::kill(std::stoi(name), SIGKILL);
    }
  }

  std::filesystem::path dir_;
  std::vector<std::string> extraOptions_;
  std::vector<std::string> launcher_;
  int port_ = 0;
  pid_t pid_ = -1;
  std::chrono::steady_clock::time_point started_;
};

}  // namespace gwtest
