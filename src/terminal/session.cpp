#include "terminal/session.hpp"

// The curses macros (border, ...) would clash with our own names.
#define NCURSES_NOMACROS
#include <curses.h>
#include <fcntl.h>
#include <langinfo.h>
#include <sys/ioctl.h>
#include <term.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

namespace gw {

namespace {

// What the signal handlers need, set while a session is open.
std::atomic<int> gTerminate{0};
std::atomic<bool> gSuspend{false};
std::atomic<bool> gResize{false};
std::atomic<bool> gContinued{false};
int gWakeRead = -1;
int gWakeWrite = -1;
struct termios gSavedTermios;
bool gHaveTermios = false;
// Leaves the alternate screen, shows the cursor, resets attributes (and the
// colours we redefined): what a crash writes on its way out.
char gResetString[512];
std::size_t gResetLength = 0;
// The terminal's keypad is in application mode (smkx): its keys arrive as
// sequences of their own, so that keypad 4 and 6 can be told from the digits.
bool gKeypadOn = false;

constexpr int kRequestSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kCrashSignals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGQUIT};
constexpr int kEventSignals[] = {SIGTSTP, SIGWINCH, SIGCONT};
struct SavedAction {
  int signal;
  struct sigaction action;
};
SavedAction gSaved[sizeof kRequestSignals / sizeof(int) + sizeof kCrashSignals / sizeof(int) +
                   sizeof kEventSignals / sizeof(int)];
std::size_t gSavedCount = 0;

static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "signal handlers need lock-free flags");

void wake() {
  if (gWakeWrite >= 0) {
    const char b = 1;
    [[maybe_unused]] ssize_t n = ::write(gWakeWrite, &b, 1);  // a full pipe is awake already
  }
}

// Async-signal-safe: the saved settings and the saved reset string.
void restoreTerminalFromHandler() {
  if (gHaveTermios) ::tcsetattr(STDIN_FILENO, TCSANOW, &gSavedTermios);
  if (gResetLength > 0) {
    [[maybe_unused]] ssize_t n = ::write(STDOUT_FILENO, gResetString, gResetLength);
  }
}

void onRequest(int sig) {
  const int saved = errno;
  // A second request while the first still waits (the program is stuck in a
  // printer write, say) ends at once, the terminal restored.
  int expected = 0;
  if (!gTerminate.compare_exchange_strong(expected, sig)) {
    restoreTerminalFromHandler();
    ::_exit(128 + sig);
  }
  wake();
  errno = saved;
}

void onEvent(int sig) {
  const int saved = errno;
  if (sig == SIGTSTP) gSuspend.store(true);
  if (sig == SIGWINCH) gResize.store(true);
  if (sig == SIGCONT) gContinued.store(true);
  wake();
  errno = saved;
}

// Installed with SA_RESETHAND | SA_NODEFER: the default action is back in
// place, so raising the signal again ends the process as it would have.
void onCrash(int sig) {
  restoreTerminalFromHandler();
  ::raise(sig);
}

void install(int sig, void (*handler)(int), int flags) {
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = flags;
  SavedAction& s = gSaved[gSavedCount++];
  s.signal = sig;
  ::sigaction(sig, &sa, &s.action);
}

void appendCapability(const char* name) {
  char* value = ::tigetstr(const_cast<char*>(name));
  if (value == nullptr || value == reinterpret_cast<char*>(-1)) return;
  const std::size_t n = std::strlen(value);
  if (gResetLength + n > sizeof gResetString) return;
  std::memcpy(gResetString + gResetLength, value, n);
  gResetLength += n;
}

bool hasCapability(const char* name) {
  char* value = ::tigetstr(const_cast<char*>(name));
  return value != nullptr && value != reinterpret_cast<char*>(-1);
}

// Sends a capability straight to the terminal, outside curses' buffer (the
// keypad strings carry no padding).
void sendCapability(const char* name) {
  char* value = ::tigetstr(const_cast<char*>(name));
  if (value == nullptr || value == reinterpret_cast<char*>(-1)) return;
  [[maybe_unused]] ssize_t n = ::write(STDOUT_FILENO, value, std::strlen(value));
}

void keypadOn() {
  sendCapability("smkx");
  gKeypadOn = true;
}

void keypadOff() {
  if (gKeypadOn) sendCapability("rmkx");
  gKeypadOn = false;
}

// Whether the terminal type can put the cursor at a row and column; without
// that the screen cannot be drawn at all (TERM=dumb). Unknown types say yes
// here and are refused by newterm.
bool canAddressCursor() {
  int error = 0;
  if (::setupterm(nullptr, STDOUT_FILENO, &error) != OK) return true;
  const bool yes = hasCapability("cup");
  ::del_curterm(cur_term);
  return yes;
}

void setUpColours(ColourMode mode) {
  if (mode == ColourMode::redefine) {
    for (int i = 0; i < 16; ++i) {
      const Rgb c = kPalette[static_cast<std::size_t>(i)];
      ::init_extended_color(kRedefineBase + i, (c.r * 1000 + 127) / 255, (c.g * 1000 + 127) / 255,
                            (c.b * 1000 + 127) / 255);
    }
  }
}

}  // namespace

std::string TerminalSession::open() {
  if (screen_) return {};
  if (::tcgetattr(STDIN_FILENO, &gSavedTermios) != 0)
    return std::string("cannot read the terminal's settings: ") + std::strerror(errno);
  gHaveTermios = true;
  int fds[2];
  if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) {
    gHaveTermios = false;
    return std::string("cannot make a pipe: ") + std::strerror(errno);
  }
  gWakeRead = fds[0];
  gWakeWrite = fds[1];
  gTerminate.store(0);
  gSuspend.store(false);
  gResize.store(false);
  gContinued.store(false);

  // Ours before curses starts, so that curses installs none of its own.
  gSavedCount = 0;
  for (int sig : kRequestSignals) install(sig, onRequest, SA_RESTART);
  for (int sig : kEventSignals) install(sig, onEvent, SA_RESTART);
  for (int sig : kCrashSignals) install(sig, onCrash, SA_RESETHAND | SA_NODEFER);

  const char* codeset = ::nl_langinfo(CODESET);
  utf8_ = codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0;

  const char* term = std::getenv("TERM");
  const std::string termName = term ? term : "";
  if (!canAddressCursor()) {
    close();
    return "cannot use the terminal type '" + termName +
           "': it cannot move the cursor (set TERM to the type of a terminal that can, such "
           "as xterm)";
  }
  screen_ = ::newterm(nullptr, stdout, stdin);
  if (!screen_) {
    close();
    return "cannot use the terminal type '" + termName +
           "' (is TERM set and its terminfo entry installed?)";
  }
  ::cbreak();  // keys one at a time; Ctrl-C and Ctrl-Z stay signals
  ::noecho();
  ::nonl();
  ::intrflush(stdscr, FALSE);
  ::typeahead(-1);  // curses never reads standard input: TerminalKeys does
  ::curs_set(0);
  ::leaveok(stdscr, TRUE);
  // No flow control: Ctrl-S and Ctrl-Q are keys like any other rather than
  // stopping and starting the output. Curses keeps these settings as the
  // program's and sets them again when the program resumes after Ctrl-Z.
  struct termios modes;
  if (::tcgetattr(STDIN_FILENO, &modes) == 0) {
    modes.c_iflag &= ~static_cast<tcflag_t>(IXON);
    ::tcsetattr(STDIN_FILENO, TCSANOW, &modes);
  }
  ::def_prog_mode();
  keypadOn();

  // Redefining colours is only done where the terminal can be told to put
  // them back.
  // COLORS is known only once colours are started.
  const bool colours = ::has_colors();
  if (colours) ::start_color();
  colourMode_ = chooseColourMode(colours, COLORS, ::can_change_color() && hasCapability("oc"));
  setUpColours(colourMode_);

  gResetLength = 0;
  appendCapability("sgr0");
  appendCapability("cnorm");
  appendCapability("rmkx");
  appendCapability("rmcup");
  if (colourMode_ == ColourMode::redefine) appendCapability("oc");
  return {};
}

void TerminalSession::close() {
  if (screen_) {
    ::endwin();
    keypadOff();
    ::delscreen(screen_);
    screen_ = nullptr;
  }
  gResetLength = 0;
  if (gHaveTermios) ::tcsetattr(STDIN_FILENO, TCSADRAIN, &gSavedTermios);
  gHaveTermios = false;
  while (gSavedCount > 0) {
    const SavedAction& s = gSaved[--gSavedCount];
    ::sigaction(s.signal, &s.action, nullptr);
  }
  if (gWakeRead >= 0) ::close(gWakeRead);
  if (gWakeWrite >= 0) ::close(gWakeWrite);
  gWakeRead = gWakeWrite = -1;
}

int TerminalSession::wakeFd() const { return gWakeRead; }

TerminalSession::Events TerminalSession::takeEvents() {
  char buf[64];
  while (gWakeRead >= 0 && ::read(gWakeRead, buf, sizeof buf) > 0) {
  }
  Events e;
  e.terminate = gTerminate.load();
  e.suspend = gSuspend.exchange(false);
  e.resized = gResize.exchange(false);
  e.continued = gContinued.exchange(false);
  return e;
}

void TerminalSession::suspend() {
  if (!screen_) return;
  ::endwin();
  keypadOff();
  ::tcsetattr(STDIN_FILENO, TCSADRAIN, &gSavedTermios);

  struct sigaction dfl, ours;
  std::memset(&dfl, 0, sizeof dfl);
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  ::sigaction(SIGTSTP, &dfl, &ours);
  sigset_t unblock;
  sigemptyset(&unblock);
  sigaddset(&unblock, SIGTSTP);
  ::sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
  ::raise(SIGTSTP);  // stops here until continued
  ::sigaction(SIGTSTP, &ours, nullptr);

  // The size may have changed while we were stopped.
  applyResize();
  ::curs_set(0);
  keypadOn();
  gContinued.store(false);
}

void TerminalSession::applyResize() {
  if (!screen_) return;
  struct winsize ws;
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0)
    ::resize_term(ws.ws_row, ws.ws_col);
}

}  // namespace gw
