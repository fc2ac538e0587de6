// gridweaver-cups-filter: the print command as a CUPS filter for text/plain
// jobs on a dot-matrix queue.
//
//   gridweaver-cups-filter JOB USER TITLE COPIES OPTIONS [FILE]
//
// The queue's PPD (named by the environment variable PPD) and the job's
// options give the print command's settings; the printer bytes go to
// standard output, messages to standard error with CUPS's prefixes. The
// PPD says *cupsManualCopies: True, so the filter prints COPIES whole jobs
// itself.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "commands/cupsfilter.hpp"
#include "commands/printcommand.hpp"
#include "devices/messages.hpp"

namespace {

namespace cf = gw::cupsfilter;

constexpr int kMaxCopies = 999;

// The copy being printed, for the SIGTERM with which CUPS cancels a job.
volatile sig_atomic_t child = 0;
volatile sig_atomic_t cancelled = 0;

void passOnTermination(int) {
  cancelled = 1;
  if (child > 0) ::kill(static_cast<pid_t>(child), SIGTERM);
}

// Runs the print command on `words` in this process, as `gridweaver print`
// would: the same parser, the same job. Its messages go to standard error
// (the pipe to the filter) with their levels, and its hints name the
// queue's options.
int runPrint(const std::vector<std::string>& words) {
  gw::setMessageSink([](gw::MessageLevel level, std::string_view text) {
    gw::writeStandardError(cf::levelledLines(level, text));
  });
  CLI::App app{"", "gridweaver"};
  gw::PrintOptions options;
  gw::addPrintCommand(app, options);
  std::vector<std::string> argv = {"gridweaver", "print"};
  argv.insert(argv.end(), words.begin(), words.end());
  std::vector<char*> cargv;
  for (std::string& a : argv) cargv.push_back(a.data());
  try {
    app.parse(static_cast<int>(cargv.size()), cargv.data());
  } catch (const CLI::ParseError& e) {
    gw::complain(e.what());
    return gw::kExitUsage;
  }
  options.hints = cf::queueHints();
  return gw::runPrintCommand(options);
}

// One message line for CUPS, whatever bytes the title or a value brings.
void say(const char* level, const std::string& text) {
  std::fprintf(stderr, "%s: %s\n", level, cf::logText(text).c_str());
}

// The print job's messages, each line as CUPS reads a filter's, with the
// level the job gave it; a warning of an earlier copy is not said again.
void relay(int fd, cf::MessageRelay& relayed) {
  std::string pending;
  char buf[4096];
  auto emit = [&](const std::string& line) {
    const std::string out = relayed.line(line);
    if (!out.empty()) std::fprintf(stderr, "%s\n", out.c_str());
  };
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    pending.append(buf, static_cast<std::size_t>(n));
    for (std::size_t nl; (nl = pending.find('\n')) != std::string::npos;) {
      emit(pending.substr(0, nl));
      pending.erase(0, nl + 1);
    }
  }
  if (!pending.empty()) emit(pending);
  std::fflush(stderr);
}

// One copy: the print command in a child whose standard error the parent
// reads, so every message reaches CUPS with its prefix.
int printCopy(const std::vector<std::string>& words, cf::MessageRelay& relayed) {
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
    std::fprintf(stderr, "ERROR: cannot make a pipe: %s\n", std::strerror(errno));
    return 1;
  }
  std::fflush(nullptr);
  // SIGTERM waits until both sides know who is who: the child dies of it,
  // the parent passes it on.
  sigset_t term, before;
  sigemptyset(&term);
  sigaddset(&term, SIGTERM);
  ::sigprocmask(SIG_BLOCK, &term, &before);
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
    std::fprintf(stderr, "ERROR: cannot start the print job: %s\n", std::strerror(errno));
    return 1;
  }
  if (pid == 0) {
    std::signal(SIGTERM, SIG_DFL);
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
    ::dup2(pipeFds[1], STDERR_FILENO);
    const int status = runPrint(words);
    std::fflush(nullptr);
    ::_exit(status);
  }
  child = pid;
  if (cancelled) ::kill(pid, SIGTERM);
  ::sigprocmask(SIG_SETMASK, &before, nullptr);
  ::close(pipeFds[1]);
  relay(pipeFds[0], relayed);
  ::close(pipeFds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  child = 0;
  // The print job ends its page and exits with 128 + SIGTERM once its
  // signal handling is in place; before that the signal ends it outright.
  const bool endedByTerm =
      WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGTERM);
  if (endedByTerm && cancelled) {
    std::fprintf(stderr, "INFO: the job was cancelled\n");
    return 1;
  }
  if (WIFSIGNALED(status)) {
    std::fprintf(stderr, "ERROR: the print job ended on signal %d\n", WTERMSIG(status));
    return 1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

// Standard input kept in a file, so each copy can read it again.
std::string spoolStandardInput() {
  const char* tmp = std::getenv("TMPDIR");
  std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/gridweaver-XXXXXX";
  const int fd = ::mkstemp(path.data());
  if (fd < 0) {
    std::fprintf(stderr, "ERROR: cannot keep the job for its copies: %s: %s\n", path.c_str(),
                 std::strerror(errno));
    return "";
  }
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      std::fprintf(stderr, "ERROR: cannot read the job: %s\n", std::strerror(errno));
      break;
    }
    if (n == 0) {
      ::close(fd);
      return path;
    }
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::write(fd, buf + done, static_cast<std::size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) {
        std::fprintf(stderr, "ERROR: cannot keep the job for its copies: %s: %s\n", path.c_str(),
                     std::strerror(errno));
        ::close(fd);
        ::unlink(path.c_str());
        return "";
      }
      done += w;
    }
  }
  ::close(fd);
  ::unlink(path.c_str());
  return "";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--version") == 0)) {
    std::printf("gridweaver-cups-filter %s\n", GW_VERSION);
    return 0;
  }
  if (argc < 6 || argc > 7) {
    std::fprintf(stderr,
                 "Usage: gridweaver-cups-filter JOB USER TITLE COPIES OPTIONS [FILE]\n"
                 "CUPS runs this filter for text/plain jobs on a queue made with a Gridweaver "
                 "PPD;\nto print from a shell, use 'gridweaver print'.\n");
    return 1;
  }
  struct sigaction term {};
  term.sa_handler = passOnTermination;
  ::sigaction(SIGTERM, &term, nullptr);

  const std::string title = argv[3];
  char* end = nullptr;
  const long copiesAsked = std::strtol(argv[4], &end, 10);
  int copies = 1;
  if (end == argv[4] || *end != '\0' || copiesAsked < 1) {
    say("WARNING",
        std::string("copies \"") + argv[4] + "\" is not a number of copies; printing one");
  } else if (copiesAsked > kMaxCopies) {
    std::fprintf(stderr, "WARNING: %ld copies asked for; printing %d\n", copiesAsked, kMaxCopies);
    copies = kMaxCopies;
  } else {
    copies = static_cast<int>(copiesAsked);
  }

  std::map<std::string, std::string> defaults;
  if (const char* ppd = std::getenv("PPD"); ppd && *ppd) {
    std::ifstream in(ppd);
    std::string refused;
    if (in) {
      defaults = cf::ppdDefaults(in, &refused);
      if (!refused.empty())
        say("WARNING", std::string("the queue's PPD ") + ppd + " is no PPD (" + refused +
                           "); using the defaults");
    } else {
      say("WARNING", std::string("cannot read the queue's PPD ") + ppd + "; using the defaults");
    }
  }

  CLI::App probe{"", "gridweaver"};
  gw::PrintOptions unused;
  CLI::App* printCmd = gw::addPrintCommand(probe, unused);
  const cf::PrintWords settings =
      cf::printWords(defaults, cf::parseCupsOptions(argv[5]), title, [&](std::string_view flag) {
        return printCmd->get_option_no_throw(std::string(flag)) != nullptr;
      });
  for (const std::string& warning : settings.warnings) say("WARNING", warning);

  std::string file = argc == 7 ? argv[6] : "";
  bool spooled = false;
  if (file.empty() && copies > 1) {
    file = spoolStandardInput();
    if (file.empty()) return 1;
    spooled = true;
  }

  std::vector<std::string> words = settings.words;
  words.insert(words.end(), {"--quiet", "--", file.empty() ? "-" : file});
  std::string shown = "gridweaver print";
  for (std::size_t i = 0; i + 3 < words.size(); ++i) shown += " " + words[i];
  say("INFO", shown + ", " + std::to_string(copies) + (copies == 1 ? " copy" : " copies"));

  int status = 0;
  cf::MessageRelay relayed(file.empty() ? "standard input" : file, "\"" + title + "\"");
  for (int copy = 1; copy <= copies && status == 0 && !cancelled; ++copy)
    status = printCopy(words, relayed);
  // Cancelled before a copy had started, or between two: no print job was
  // there to say so.
  if (cancelled && status == 0) std::fprintf(stderr, "INFO: the job was cancelled\n");
  if (spooled) ::unlink(file.c_str());
  return status == 0 && !cancelled ? 0 : 1;
}
