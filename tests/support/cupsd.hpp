#pragma once
#include "support/loopback.hpp"
// A private CUPS server for tests: its own configuration, spool, state and
// logs in a temporary directory, listening on 127.0.0.1 and a free port, with
// one raw queue "testraw" whose backend writes every job to OUT/job-ID. The
// system's filters and data are used as installed; only the backend
// directory is our own, and, when a test adds them, filters and PPD models
// of its own beside the system's. Started and stopped by process id; every
// wait is bounded.
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace gwtest {

class PrivateCupsd {
 public:
  static constexpr const char* kDaemon = "/usr/sbin/cupsd";
  static constexpr const char* kAdmin = "/usr/sbin/lpadmin";
  static constexpr const char* kSystemServerBin = "/usr/lib/cups";

  // Whether this machine has the CUPS server and its admin tool at all.
  static bool installed() {
    return ::access(kDaemon, X_OK) == 0 && ::access(kAdmin, X_OK) == 0 &&
           std::filesystem::is_directory(std::string(kSystemServerBin) + "/daemon");
  }

  static constexpr const char* kSystemDataDir = "/usr/share/cups";

  PrivateCupsd() = default;
  ~PrivateCupsd() { stop(); }

  // Before start: a filter program copied into the server's filter
  // directory beside the system's, and a directory of PPDs that lpadmin -m
  // finds as NAME/FILE.ppd.
  void addFilter(const std::filesystem::path& program) { filters_.push_back(program); }
  void addModels(const std::string& name, const std::filesystem::path& dir) {
    models_.emplace_back(name, dir);
  }
  // Before start: one of the system's backends (ipp, socket) beside the
  // test backend.
  void addSystemBackend(const std::string& name) { backends_.push_back(name); }
  PrivateCupsd(const PrivateCupsd&) = delete;
  PrivateCupsd& operator=(const PrivateCupsd&) = delete;

  // Empty when running with the queue added; otherwise what went wrong, with
  // the server's error log.
  std::string start(bool addQueue = true) {
    namespace fs = std::filesystem;
    char tmpl[] = "/tmp/gw-cupsd-XXXXXX";
    if (!::mkdtemp(tmpl)) return "mkdtemp failed";
    dir_ = tmpl;
    // cupsd refuses programs in directories others can write to.
    ::chmod(dir_.c_str(), 0755);
    for (const char* sub :
         {"spool", "spool/tmp", "cache", "state", "log", "bin", "bin/backend", "out"}) {
      fs::create_directories(dir_ / sub);
      ::chmod((dir_ / sub).c_str(), 0755);
    }
    for (const auto& entry : fs::directory_iterator(kSystemServerBin)) {
      if (entry.path().filename() == "backend") continue;
      if (entry.path().filename() == "filter" && !filters_.empty()) continue;
      fs::create_symlink(entry.path(), dir_ / "bin" / entry.path().filename());
    }
    if (!filters_.empty()) {
      // cupsd runs only root's programs that no one else may change.
      linkEntries(fs::path(kSystemServerBin) / "filter", dir_ / "bin/filter");
      for (const auto& program : filters_) {
        const fs::path copy = dir_ / "bin/filter" / program.filename();
        fs::copy_file(program, copy);
        ::chmod(copy.c_str(), 0755);
      }
    }
    std::string dataDir = kSystemDataDir;
    if (!models_.empty()) {
      dataDir = (dir_ / "data").string();
      fs::create_directories(dir_ / "data");
      ::chmod((dir_ / "data").c_str(), 0755);
      for (const auto& entry : fs::directory_iterator(kSystemDataDir))
        if (entry.path().filename() != "model")
          fs::create_symlink(entry.path(), dir_ / "data" / entry.path().filename());
      linkEntries(fs::path(kSystemDataDir) / "model", dir_ / "data/model");
      // Copied, not linked: cups-driverd reads them as the lp user, who may
      // not reach into the build tree (a checkout under a private folder).
      for (const auto& [name, models] : models_) {
        const fs::path to = dir_ / "data/model" / name;
        fs::create_directories(to);
        ::chmod(to.c_str(), 0755);
        for (const auto& entry : fs::directory_iterator(models)) {
          const fs::path copy = to / entry.path().filename();
          fs::copy_file(entry.path(), copy);
          ::chmod(copy.c_str(), 0644);
        }
      }
    }
    for (const std::string& name : backends_)
      fs::create_symlink(fs::path(kSystemServerBin) / "backend" / name,
                         dir_ / "bin/backend" / name);
    // Mode 0700 makes cupsd run the backend as root, so it can write OUT.
    const fs::path backend = dir_ / "bin/backend/testbackend";
    writeFile(backend,
              "#!/bin/sh\n"
              "if [ $# -eq 0 ]; then\n"
              "  echo 'direct testbackend \"Unknown\" \"Gridweaver test backend\"'\n"
              "  exit 0\n"
              "fi\n"
              "out=${DEVICE_URI#testbackend:}\n"
              "if [ -n \"$6\" ]; then cat \"$6\"; else cat; fi > \"$out/job-$1.tmp\" &&\n"
              "  mv \"$out/job-$1.tmp\" \"$out/job-$1\"\n");
    ::chmod(backend.c_str(), 0700);

    // A port another test's server took between its choice and cupsd's
    // bind is given up, and cupsd started again on another.
    Up up = Up::lost;
    for (int attempt = 0; attempt < 5 && up == Up::lost; ++attempt) {
      port_ = freePort();
      const std::string d = dir_.string();
      writeFile(dir_ / "cupsd.conf", "Listen 127.0.0.1:" + std::to_string(port_) +
                                         "\n"
                                         "ServerAlias *\n"
                                         "LogLevel warn\n"
                                         "Browsing No\n"
                                         "WebInterface No\n"
                                         "DefaultAuthType None\n"
                                         "<Location />\n  Order allow,deny\n  Allow all\n"
                                         "</Location>\n"
                                         "<Policy default>\n  <Limit All>\n    Order deny,allow\n"
                                         "  </Limit>\n</Policy>\n");
      writeFile(dir_ / "cups-files.conf",
                "ServerRoot " + d + "\nRequestRoot " + d + "/spool\nTempDir " + d +
                    "/spool/tmp\nCacheDir " + d + "/cache\nStateDir " + d + "/state\nServerBin " +
                    d + "/bin\nDataDir " + dataDir + "\nErrorLog " + d +
                    "/log/error_log\nAccessLog " + d + "/log/access_log\nPageLog " + d +
                    "/log/page_log\nPrintcap " + d +
                    "/printcap\nUser lp\nGroup lp\n"
                    "SystemGroup root\n");
      std::filesystem::remove(dir_ / "log/error_log");
      pid_ = spawn({kDaemon, "-f", "-c", d + "/cupsd.conf", "-s", d + "/cups-files.conf"});
      if (pid_ <= 0) return "cannot start " + std::string(kDaemon);
      up = waitForPort(std::chrono::seconds(15));
      if (up == Up::lost) {
        std::fprintf(stderr, "cupsd rig: port %d taken; starting again on another port\n", port_);
        endDaemon();
      }
    }
    if (up != Up::yes) return "cupsd did not come up: " + errorLog();
    if (!addQueue) return "";
    const int rc = run(
        {kAdmin, "-h", server(), "-p", "testraw", "-E", "-v", "testbackend:" + outDir().string()},
        std::chrono::seconds(15));
    if (rc != 0) return "lpadmin failed (" + std::to_string(rc) + "): " + errorLog();
    return "";
  }

  void stop() {
    endDaemon();
    if (!dir_.empty()) {
      std::error_code ec;
      std::filesystem::remove_all(dir_, ec);
      dir_.clear();
    }
  }

  int port() const { return port_; }
  // "127.0.0.1:PORT", as CUPS_SERVER and lpadmin -h take it.
  std::string server() const { return "127.0.0.1:" + std::to_string(port_); }
  std::filesystem::path outDir() const { return dir_ / "out"; }

  // The bytes the backend wrote for a job, waiting for it at most `limit`.
  std::optional<std::string> jobOutput(int jobId,
                                       std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    const auto path = outDir() / ("job-" + std::to_string(jobId));
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!std::filesystem::exists(path)) {
      if (std::chrono::steady_clock::now() >= until) return std::nullopt;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  // The job files the backend has written so far.
  std::size_t jobsWritten() const {
    std::size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator(outDir()))
      if (e.path().filename().string().rfind("job-", 0) == 0 && e.path().extension() != ".tmp") ++n;
    return n;
  }

  std::string errorLog() const {
    std::ifstream in(dir_ / "log/error_log");
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  // Runs a program with arguments, output discarded; its exit status, or -1
  // when it had to be killed after `limit`.
  static int run(const std::vector<std::string>& argv, std::chrono::milliseconds limit) {
    const pid_t pid = spawn(argv);
    if (pid <= 0) return -1;
    int status = 0;
    if (!reap(pid, limit, &status)) {
      ::kill(pid, SIGKILL);
      reap(pid, std::chrono::seconds(5));
      return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  // A directory of our own holding links to each entry of a system one.
  static void linkEntries(const std::filesystem::path& from, const std::filesystem::path& to) {
    std::filesystem::create_directories(to);
    ::chmod(to.c_str(), 0755);
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(from, ec))
      std::filesystem::create_symlink(entry.path(), to / entry.path().filename());
  }

  static void writeFile(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }

  static int freePort() { return freeLoopbackPort(); }

  static pid_t spawn(const std::vector<std::string>& argv) {
    // Everything the child needs is made before fork: it only redirects and
    // execs.
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::execv(args[0], args.data());
    ::_exit(127);
  }

  static bool reap(pid_t pid, std::chrono::milliseconds limit, int* status = nullptr) {
    const auto until = std::chrono::steady_clock::now() + limit;
    int s = 0;
    for (;;) {
      const pid_t r = ::waitpid(pid, &s, WNOHANG);
      if (r == pid || (r < 0 && errno == ECHILD)) {
        if (status) *status = s;
        return true;
      }
      if (std::chrono::steady_clock::now() >= until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  void endDaemon() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    if (!reap(pid_, std::chrono::seconds(10))) {
      ::kill(pid_, SIGKILL);
      reap(pid_, std::chrono::seconds(5));
    }
    pid_ = -1;
  }

  // yes: cupsd alone listens on its port; lost: it could not bind it, or
  // another process listens there too (whom the test's clients could
  // reach); no: neither within the limit, or cupsd ended.
  enum class Up { yes, lost, no };
  Up waitForPort(std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
      if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        return errorLog().find("Unable to open listen socket") != std::string::npos ? Up::lost
                                                                                    : Up::no;
      }
      if (listensAloneOn(pid_, port_)) return Up::yes;
      bool known = false;
      const std::set<unsigned long> own = socketsOf(pid_, &known);
      for (unsigned long inode : listeningSockets("/proc/net/tcp", port_))
        if (known && own.count(inode) == 0) return Up::lost;
      if (errorLog().find("Unable to open listen socket") != std::string::npos) return Up::lost;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return Up::no;
  }

  std::filesystem::path dir_;
  std::vector<std::filesystem::path> filters_;
  std::vector<std::pair<std::string, std::filesystem::path>> models_;
  std::vector<std::string> backends_;
  int port_ = 0;
  pid_t pid_ = -1;
};

}  // namespace gwtest
