// The printer application's server against the requests of a user who is
// not the one running it: each attack is a request with the answer (or job
// state) it must get, and the server answers after each; no file outside
// the file device folder is ever made or changed. The server runs as root
// (the test's user), the stranger as uid 65534: the tests that need the two
// skip when the test is not root.
#include <arpa/inet.h>
#include <cups/cups.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "printerapp/apprig.hpp"
#include "support/bounded.hpp"
#include "support/loopback.hpp"

namespace {

namespace fs = std::filesystem;
using gwtest::BoundedResult;
using gwtest::PrinterAppServer;

constexpr uid_t kStranger = 65534;

std::string strangerName() {
  const passwd* p = ::getpwuid(kStranger);
  return p ? p->pw_name : std::to_string(kStranger);
}

// Runs `work` in a child process as the stranger; what it returned.
int asStranger(const std::function<int()>& work) {
  int result[2];
  if (::pipe(result) != 0) return -1;
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(result[0]);
    int value = -2;
    if (::setgroups(0, nullptr) == 0 && ::setresgid(kStranger, kStranger, kStranger) == 0 &&
        ::setresuid(kStranger, kStranger, kStranger) == 0)
      value = work();
    (void)::write(result[1], &value, sizeof value);
    ::_exit(0);
  }
  ::close(result[1]);
  int value = -1;
  if (child > 0) {
    if (::read(result[0], &value, sizeof value) != sizeof value) value = -1;
    int status = 0;
    ::waitpid(child, &status, 0);
  }
  ::close(result[0]);
  return value;
}

// The status line's code of the answer to `request` on a connected socket
// (-1 when none comes within `seconds`); the socket is closed.
int statusOfRequest(int fd, bool connected, const std::string& request, long seconds) {
  std::string reply;
  if (connected &&
      ::write(fd, request.data(), request.size()) == static_cast<ssize_t>(request.size())) {
    timeval tv{seconds, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    char buffer[512];
    while (reply.find("\r\n") == std::string::npos) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n <= 0) break;
      reply.append(buffer, static_cast<std::size_t>(n));
    }
  }
  ::close(fd);
  int status = -1;
  std::sscanf(reply.c_str(), "HTTP/%*s %d", &status);
  return status;
}

// The HTTP status of one request to the server's port.
int httpStatus(int port, const std::string& request) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  return statusOfRequest(fd, connected, request, 10);
}

std::string get(const std::string& path) {
  return "GET " + path + " HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n";
}

std::string post(const std::string& path, const std::string& form) {
  return "POST " + path +
         " HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\nContent-Type: "
         "application/x-www-form-urlencoded\r\nContent-Length: " +
         std::to_string(form.size()) + "\r\n\r\n" + form;
}

// The IPP status of one job operation over TCP, claiming to be root.
int ippJobStatus(int port, ipp_op_t op, const std::string& printer, int job) {
  http_t* http =
      httpConnect2("localhost", port, nullptr, AF_INET, HTTP_ENCRYPTION_NEVER, 1, 10000, nullptr);
  if (!http) return -1;
  ipp_t* request = ippNewRequest(op);
  const std::string uri = "ipp://localhost:" + std::to_string(port) + "/ipp/print/" + printer;
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
  if (job) ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", job);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, "root");
  ippDelete(cupsDoRequest(http, request, ("/ipp/print/" + printer).c_str()));
  httpClose(http);
  return static_cast<int>(cupsLastError());
}

// Everything below a folder: each file's bytes and times.
std::map<std::string, std::string> snapshot(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    struct stat st {};
    ::lstat(entry.path().c_str(), &st);
    files[entry.path().string()] =
        PrinterAppServer::slurp(entry.path()) + "|" + std::to_string(st.st_mtim.tv_sec) + "." +
        std::to_string(st.st_mtim.tv_nsec) + "|" + std::to_string(st.st_mode);
  }
  return files;
}

class StrangerOnTheServer : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to be the server and a stranger at once";
    // The stranger reaches the socket (and its own documents); the root
    // file it goes for is in a folder of root's alone.
    for (const fs::path& d : {server.dir(), server.dir() / "snap", server.dir() / "devices"})
      fs::permissions(d, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec);
    outside = server.dir() / "outside";
    fs::create_directories(outside);
    fs::permissions(outside, fs::perms::owner_all);
    std::ofstream(outside / "secret.conf") << "root's secret\n";
    fs::permissions(outside / "secret.conf", fs::perms::owner_read | fs::perms::owner_write);
    papers = server.dir() / "papers";
    fs::create_directories(papers);
    fs::permissions(papers, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
    document = papers / "note.txt";
    std::ofstream(document) << "a short note\n";
    fs::permissions(document,
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
    before = snapshot(outside);

    server.setExtraOptions(serverOptions());
    const std::string why = server.start();
    ASSERT_TRUE(why.empty()) << why;
    ASSERT_EQ(server.addPrinter("rx", "epson-rx80"), "");
  }
  void TearDown() override {
    if (::geteuid() != 0) return;
    EXPECT_TRUE(snapshot(outside) == before) << "a file outside the device folder changed";
    // A held job keeps libpappl from ending for a minute.
    server.run({"cancel", "-d", "rx", "-a"});
    EXPECT_TRUE(server.stop());
  }

  // Options of the server beyond the rig's.
  virtual std::vector<std::string> serverOptions() const { return {}; }

  // A sub-command run as the stranger.
  BoundedResult stranger(std::vector<std::string> args) const {
    args.insert(args.begin(), {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                               gwtest::programForOthers().program});
    std::vector<std::string> env = server.environment();
    env.push_back(gwtest::programForOthers().lsanOptions);
    return gwtest::runBounded(args, std::chrono::seconds(60), env);
  }

  // The job's state as `jobs` lists it, or empty.
  std::string stateOf(const std::string& printer, int job) const {
    const BoundedResult r = server.run({"jobs", "-d", printer});
    std::istringstream lines(r.out);
    std::string line;
    while (std::getline(lines, line)) {
      std::istringstream words(line);
      int id = 0;
      std::string state;
      if (words >> id >> state && id == job) return state;
    }
    return {};
  }

  // A job of root's, held until released.
  int heldJob() const {
    const BoundedResult r =
        server.run({"submit", "-d", "rx", "-o", "job-hold-until=indefinite", document.string()});
    return r.status == 0 ? PrinterAppServer::jobId(r) : 0;
  }

  bool answering() const {
    const BoundedResult r = server.run({"printers"});
    return r.status == 0 && r.out.find("rx") != std::string::npos && server.running();
  }

  PrinterAppServer server;
  fs::path outside, papers, document;
  std::map<std::string, std::string> before;
};

// One attack: what is asked, and "" when the answer is the one it must
// get, else what came instead.
struct Attack {
  const char* name;
  std::function<std::string()> run;
};

std::string refused(const BoundedResult& r, const char* why = "Forbidden") {
  if (r.status != 0 && r.err.find(why) != std::string::npos) return {};
  return "status " + std::to_string(r.status) + ": " + r.out + r.err;
}

std::string expectStatus(int got, int want) {
  return got == want ? std::string()
                     : "got " + std::to_string(got) + ", not " + std::to_string(want);
}

TEST_F(StrangerOnTheServer, EveryAttackIsRefusedAndTheServerAnswersAfterEach) {
  const std::string secret = "file://" + (outside / "secret.conf").string();
  const std::string inFolder = "file://" + (server.dir() / "devices").string() + "/";
  const int port = server.port();
  const Attack attacks[] = {
      {"Create-Printer on a file of root's",
       [&] {
         return refused(stranger({"add", "-d", "evil", "-m", "epson-rx80", "-v", secret}));
       }},
      {"Create-Printer on a folder with ?ext=sh",
       [&] {
         return refused(stranger({"add", "-d", "evil", "-m", "epson-rx80", "-v",
                                  "file://" + outside.string() + "?ext=sh"}));
       }},
      {"Create-Printer inside the device folder",
       [&] {
         return refused(stranger({"add", "-d", "evil", "-m", "epson-rx80", "-v", inFolder}));
       }},
      {"the web's printer form",
       [&] {
         return expectStatus(asStranger([&] {
                               return httpStatus(port, post("/addprinter",
                                                            "printer_name=evil&driver_name=epson-"
                                                            "rx80&device_uri=" +
                                                                secret));
                             }),
                             403);
       }},
      {"the web's settings page (its form token)",
       [&] {
         return expectStatus(asStranger([&] { return httpStatus(port, get("/config")); }), 403);
       }},
      {"the log page",
       [&] {
         return expectStatus(asStranger([&] { return httpStatus(port, get("/logs")); }), 403);
       }},
      {"the log file",
       [&] {
         return expectStatus(asStranger([&] { return httpStatus(port, get("/logfile.txt")); }),
                             403);
       }},
      {"the printer's defaults page",
       [&] {
         return expectStatus(asStranger([&] { return httpStatus(port, get("/rx/printing")); }),
                             403);
       }},
      {"Delete-Printer",
       [&] {
         return refused(stranger({"delete", "-d", "rx"}));
       }},
      {"Set-Printer-Attributes",
       [&] {
         return refused(stranger({"modify", "-d", "rx", "-o", "gridweaver-format=four-condensed"}));
       }},
      {"Shutdown-All-Printers", [&] { return refused(stranger({"shutdown"})); }},
      {"Cancel-Jobs, every job",
       [&] {
         return refused(stranger({"cancel", "-d", "rx", "-a"}));
       }},
      {"Cancel-Job of root's job",
       [&] {
         const int job = heldJob();
         std::string why = refused(stranger({"cancel", "-d", "rx", "-j", std::to_string(job)}));
         return why + expectStatus(stateOf("rx", job) == "pending-held", true);
       }},
      {"Release-Job of root's job over TCP, claiming to be root",
       [&] {
         const int job = heldJob();
         std::string why = expectStatus(
             asStranger([&] { return ippJobStatus(port, IPP_OP_RELEASE_JOB, "rx", job); }),
             IPP_STATUS_ERROR_FORBIDDEN);
         return why + expectStatus(stateOf("rx", job) == "pending-held", true);
       }},
      {"Cancel-Job of root's job over TCP, claiming to be root",
       [&] {
         const int job = heldJob();
         std::string why = expectStatus(
             asStranger([&] { return ippJobStatus(port, IPP_OP_CANCEL_JOB, "rx", job); }),
             IPP_STATUS_ERROR_FORBIDDEN);
         return why + expectStatus(stateOf("rx", job) == "pending-held", true);
       }},
  };
  ASSERT_TRUE(answering());
  for (const Attack& a : attacks) {
    EXPECT_EQ(a.run(), "") << a.name;
    EXPECT_TRUE(answering()) << "after: " << a.name;
  }
  // No printer came of them.
  const BoundedResult printers = server.run({"printers"});
  EXPECT_EQ(printers.out, "rx\n");
}

// With an authentication service, a stranger over TCP is asked to log in
// (HTTP 401, Basic) instead of being turned away; over the UNIX socket,
// where no password travels, it is still refused; the server's user needs
// no password.
class StrangerWithPam : public StrangerOnTheServer {
 protected:
  std::vector<std::string> serverOptions() const override { return {"-o", "auth-service=login"}; }
};

TEST_F(StrangerWithPam, IsAskedToLogInOverTcpAndRefusedOnTheSocket) {
  const int port = server.port();
  for (const char* page : {"/config", "/logs", "/addprinter"})
    EXPECT_EQ(asStranger([&] { return httpStatus(port, get(page)); }), 401) << page;
  EXPECT_EQ(httpStatus(port, get("/config")), 200);  // root's own request
  EXPECT_EQ(refused(stranger({"delete", "-d", "rx"})), "");
  EXPECT_EQ(refused(stranger({"add", "-d", "evil", "-m", "epson-rx80", "-v",
                              "file://" + (server.dir() / "devices").string() + "/"})),
            "");
  // A user and password PAM does not know are no way in.
  const std::string wrong =
      "GET /config HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n"
      "Authorization: Basic Z3ctbm8tc3VjaC11c2VyOndyb25n\r\n\r\n";
  EXPECT_EQ(asStranger([&] { return httpStatus(port, wrong); }), 401);
  EXPECT_TRUE(answering());
  EXPECT_EQ(server.run({"printers"}).out, "rx\n");
}

TEST_F(StrangerOnTheServer, AStrangerPrintsAndCancelsItsOwnJobsOnly) {
  // Printing is everyone's; the job is the stranger's by its real name,
  // whatever name it claims.
  const BoundedResult sent =
      stranger({"submit", "-d", "rx", "-o", "job-hold-until=indefinite", document.string()});
  ASSERT_EQ(sent.status, 0) << sent.err;
  const int job = PrinterAppServer::jobId(sent);
  const BoundedResult listed = server.run({"jobs", "-d", "rx"});
  EXPECT_NE(listed.out.find(strangerName()), std::string::npos) << listed.out;
  const BoundedResult cancelled = stranger({"cancel", "-d", "rx", "-j", std::to_string(job)});
  EXPECT_EQ(cancelled.status, 0) << cancelled.err;
  EXPECT_EQ(server.finalState("rx", job), "canceled");

  // A job name meant to climb out of the folder stays a name in it (and
  // not a hidden one).
  const BoundedResult climbing =
      stranger({"submit", "-d", "rx", "-o", "job-name=../../outside/zz-evil", document.string()});
  ASSERT_EQ(climbing.status, 0) << climbing.err;
  EXPECT_EQ(server.finalState("rx", PrinterAppServer::jobId(climbing)), "completed");
  EXPECT_TRUE(fs::exists(server.deviceDir("rx") / "_._.._outside_zz-evil.prn"));

  // Root (the server's user) cancels anyone's job.
  const BoundedResult again =
      stranger({"submit", "-d", "rx", "-o", "job-hold-until=indefinite", document.string()});
  ASSERT_EQ(again.status, 0) << again.err;
  const int theirs = PrinterAppServer::jobId(again);
  EXPECT_EQ(server.run({"cancel", "-d", "rx", "-j", std::to_string(theirs)}).status, 0);
  EXPECT_EQ(server.finalState("rx", theirs), "canceled");
}

TEST_F(StrangerOnTheServer, EvenRootsPrintersWriteOnlyInsideTheFolder) {
  const fs::path devices = server.dir() / "devices";
  fs::create_symlink(outside, devices / "out");
  fs::create_hard_link(outside / "secret.conf", devices / "hard");
  struct Case {
    const char* name;
    std::string uri;
    bool added;  // else refused at Create-Printer
  };
  const Case cases[] = {
      {"outside", "file://" + (outside / "secret.conf").string(), false},
      {"dotdot", "file://" + devices.string() + "/../outside/secret.conf", false},
      {"prefix", "file://" + devices.string() + "-evil/x", false},
      {"link", "file://" + devices.string() + "/out/secret.conf", true},
      {"linkdir", "file://" + devices.string() + "/out?ext=sh", true},
      {"hard", "file://" + devices.string() + "/hard", true},
  };
  std::size_t refusals = 0;
  for (const Case& c : cases) {
    const BoundedResult r = server.run({"add", "-d", c.name, "-m", "epson-rx80", "-v", c.uri});
    if (!c.added) {
      EXPECT_EQ(refused(r, "Unable to add printer"), "") << c.name;
      continue;
    }
    ASSERT_EQ(r.status, 0) << c.name << ": " << r.err;
    // The printer is there, but its device opens nothing outside: the job
    // ends aborted, its device having taken nothing, and the log says why.
    const BoundedResult sent =
        server.run({"submit", "-d", c.name, "-o", "job-name=zz-evil", document.string()});
    ASSERT_EQ(sent.status, 0) << c.name << ": " << sent.err;
    EXPECT_EQ(server.finalState(c.name, PrinterAppServer::jobId(sent)), "aborted") << c.name;
    EXPECT_TRUE(answering()) << c.name;
    ++refusals;
  }
  const std::string log = PrinterAppServer::slurp(server.log());
  for (const char* why : {"leads out of the file device folder", "more than one name"})
    EXPECT_NE(log.find(why), std::string::npos) << why;
  EXPECT_EQ(refusals, 3u);
}

TEST(PrinterAppServer, APrinterAddedWhileItRunsIsDeletedAndItsSuccessorPrints) {
  PrinterAppServer server;
  const std::string why = server.start();
  ASSERT_TRUE(why.empty()) << why;
  ASSERT_EQ(server.addPrinter("first", "epson-rx80"), "");
  const BoundedResult deleted = server.run({"delete", "-d", "first"});
  EXPECT_EQ(deleted.status, 0) << deleted.err;
  EXPECT_EQ(server.run({"printers"}).out, "");
  // A printer added after it gets a printer-id of its own (not the deleted
  // one's), and prints.
  ASSERT_EQ(server.addPrinter("second", "epson-rx80"), "");
  const fs::path note = server.dir() / "note.txt";
  std::ofstream(note) << "one line\n";
  const BoundedResult sent = server.run({"submit", "-d", "second", note.string()});
  ASSERT_EQ(sent.status, 0) << sent.err;
  EXPECT_EQ(server.finalState("second", PrinterAppServer::jobId(sent)), "completed");
  EXPECT_EQ(server.run({"delete", "-d", "second"}).status, 0);
  EXPECT_TRUE(server.stop());
}

// The status line's code of an HTTP GET through the server's UNIX socket.
int unixHttpStatus(const fs::path& socketPath, const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string name = socketPath.string();
  if (name.size() >= sizeof addr.sun_path) return -1;
  std::memcpy(addr.sun_path, name.c_str(), name.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  return statusOfRequest(fd, connected, get(path), 60);
}

TEST(PrinterAppServer, DeviceDiscoveryNeverEndsTheServer) {
  // Device discovery asks the network (SNMP broadcasts on every interface,
  // DNS-SD): the server and the sub-command run in network namespaces of
  // their own, with loopback alone, so that nothing leaves this machine.
  // Without an avahi-daemon (as here) DNS-SD is skipped; with one, the
  // look-up comes back all the same.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root for a network namespace of its own";
  const BoundedResult isolated = gwtest::runBounded(
      {"unshare", "--net", "ip", "link", "set", "lo", "up"}, std::chrono::seconds(10));
  if (isolated.status != 0) GTEST_SKIP() << "no network namespace here: " << isolated.err;
  PrinterAppServer server;
  server.setLauncher({"unshare", "--net", "sh", "-c", "ip link set lo up && exec \"$0\" \"$@\""});
  const std::string why = server.start();
  ASSERT_TRUE(why.empty()) << why;
  const BoundedResult devices = gwtest::runBounded({"unshare", "--net", GW_PRINTER_APP, "devices"},
                                                   std::chrono::seconds(60), server.environment());
  EXPECT_EQ(devices.status, 0) << devices.err;
  EXPECT_EQ(unixHttpStatus(server.socketPath(), "/addprinter"), 200);
  EXPECT_TRUE(server.running());
  EXPECT_EQ(server.run({"printers"}).status, 0);
  EXPECT_TRUE(server.stop());
}

}  // namespace

namespace {

// The service's arrangement (dist/systemd): a server run by a user of its
// own, listening on one more socket that the system's name links to.
// Root, finding it by that name, administers it; the files it writes are
// its user's; another user prints to it and is refused the rest; its own
// user shuts it down.
TEST(PrinterAppService, AServerOfItsOwnUserServesRootAndOthersAsTheUnitArrangesIt) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the server as another user";
  constexpr uid_t kService = kStranger;
  const std::string other = "--reuid=65533";
  char name[] = "/tmp/gw-service-XXXXXX";
  const fs::path dir = ::mkdtemp(name);
  const fs::path state = dir / "state", run = dir / "run", system = dir / "system";
  for (const fs::path& d : {state, run, system, state / "files"}) fs::create_directories(d);
  for (const fs::path& d : {state, run, state / "files"})
    ASSERT_EQ(::chown(d.c_str(), kService, kService), 0);
  const auto open = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                    fs::perms::others_read | fs::perms::others_exec;
  for (const fs::path& d : {dir, run, system}) fs::permissions(d, open);
  const fs::path socket = run / "gridweaver-printer-app.sock";
  fs::create_symlink(socket, system / "gridweaver-printer-app.sock");
  const fs::path note = dir / "note.txt";
  std::ofstream(note) << "from the service's printer\n";
  fs::permissions(note, fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);

  const int port = gwtest::freeLoopbackPort();
  const std::vector<std::string> serviceEnv = {
      "HOME=" + state.string(), "XDG_CONFIG_HOME=" + state.string(), "TMPDIR=" + run.string(),
      gwtest::programForOthers().lsanOptions};
  std::vector<std::string> argv = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                                   "env"};
  argv.insert(argv.end(), serviceEnv.begin(), serviceEnv.end());
  for (const std::string& a : std::vector<std::string>{
           gwtest::programForOthers().program, std::string("server"), "-o",
           "server-port=" + std::to_string(port), "-o", std::string("listen-hostname=localhost"),
           "-o", "spool-directory=" + (state / "spool").string(), "-o",
           "log-file=" + (state / "log").string(), "-o", "server-socket=" + socket.string(), "-o",
           "file-device-directory=" + (state / "files").string()})
    argv.push_back(a);
  const pid_t server = ::fork();
  if (server == 0) {
    ::setpgid(0, 0);
    std::vector<char*> args;
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  ASSERT_GT(server, 0);
  ::setpgid(server, server);
  bool up = false;
  for (int i = 0; i < 600 && !up; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    up = fs::exists(socket);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));

  // Root and any user find the system's server by its name.
  const std::vector<std::string> clientEnv = {"SNAP_COMMON=" + system.string(),
                                              "TMPDIR=" + dir.string(), "HOME=" + dir.string()};
  const auto as = [&](std::vector<std::string> prefix, std::vector<std::string> args,
                      std::vector<std::string> env) {
    prefix.push_back(gwtest::programForOthers().program);
    prefix.insert(prefix.end(), args.begin(), args.end());
    env.push_back(gwtest::programForOthers().lsanOptions);
    return gwtest::runBounded(prefix, std::chrono::seconds(60), env);
  };
  EXPECT_TRUE(up) << PrinterAppServer::slurp(state / "log");
  const BoundedResult added = as(
      {},
      {"add", "-d", "rx", "-m", "epson-rx80", "-v", "file://" + (state / "files").string() + "/"},
      clientEnv);
  EXPECT_EQ(added.status, 0) << added.err;
  const BoundedResult sent = as({}, {"submit", "-d", "rx", note.string()}, clientEnv);
  EXPECT_EQ(sent.status, 0) << sent.err;
  const fs::path printed = state / "files" / "note.txt.prn";
  for (int i = 0; i < 200 && !fs::exists(printed); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  struct stat st {};
  ASSERT_EQ(::stat(printed.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, kService);

  const std::vector<std::string> another = {"setpriv", other, "--regid=65533", "--clear-groups"};
  const BoundedResult theirs = as(another, {"submit", "-d", "rx", note.string()}, clientEnv);
  EXPECT_EQ(theirs.status, 0) << theirs.err;
  const BoundedResult refused = as(another, {"delete", "-d", "rx"}, clientEnv);
  EXPECT_NE(refused.status, 0);
  EXPECT_NE(refused.err.find("Forbidden"), std::string::npos) << refused.err;

  // Its own user stops it.
  const BoundedResult stopped =
      as({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"}, {"shutdown"}, serviceEnv);
  EXPECT_EQ(stopped.status, 0) << stopped.err;
  int status = 0;
  bool ended = false;
  for (int i = 0; i < 300 && !ended; ++i) {
    ended = ::waitpid(server, &status, WNOHANG) == server;
    if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (!ended) {
    ::kill(-server, SIGKILL);
    ::waitpid(server, &status, 0);
  }
  EXPECT_TRUE(ended) << "the server outlived its shutdown by 15 s";
  std::error_code ec;
  fs::remove_all(dir, ec);
}

}  // namespace
