// gridweaver-printer-app: the dot-matrix printer as an IPP Everywhere
// printer. Its command line is PAPPL's main loop (server, add, modify,
// submit, drivers, printers, jobs, cancel, shutdown, status, ...); its text
// jobs are laid out by the engine `gridweaver print` runs.
#include <pappl/pappl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "printerapp/attributewords.hpp"
#include "printerapp/drivers.hpp"
#include "printerapp/filedevices.hpp"
#include "printerapp/papplfixes.hpp"
#include "printerapp/papplpolicy.hpp"
#include "printerapp/printerapp_text.hpp"

namespace {

constexpr const char* kFooter =
    "Gridweaver prints plain text in newspaper columns on dot-matrix printers, and any page "
    "as bit images.";

pappl_loglevel_t logLevelNamed(const char* name, pappl_loglevel_t otherwise) {
  if (!name) return otherwise;
  const struct {
    const char* name;
    pappl_loglevel_t level;
  } levels[] = {{"debug", PAPPL_LOGLEVEL_DEBUG},
                {"info", PAPPL_LOGLEVEL_INFO},
                {"warn", PAPPL_LOGLEVEL_WARN},
                {"error", PAPPL_LOGLEVEL_ERROR},
                {"fatal", PAPPL_LOGLEVEL_FATAL}};
  for (const auto& l : levels) {
    if (std::strcmp(l.name, name) == 0) return l.level;
  }
  return otherwise;
}

// Where the printers, their defaults and their jobs are kept between runs:
// $SNAP_COMMON as the main loop itself keeps its socket there, else the
// person's configuration directory, else (as root) /var/lib.
std::string stateFile() {
  const char* name = "gridweaver-printer-app.state";
  if (const char* snap = std::getenv("SNAP_COMMON"); snap && *snap)
    return std::string(snap) + "/" + name;
  if (::getuid() == 0) return std::string("/var/lib/") + name;
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config)
    return std::string(config) + "/" + name;
  if (const char* home = std::getenv("HOME"); home && *home)
    return std::string(home) + "/.config/" + name;
  return std::string("/tmp/") + name;
}

// The main loop's socket for the sub-commands, where it keeps it: a user's
// own server's in the temporary folder, root's in $SNAP_COMMON or /run.
std::string serverSocket(const char* base) {
  if (::getuid() != 0)
    return std::string(papplGetTempDir()) + "/" + base + std::to_string(::getuid()) + ".sock";
  if (const char* snap = std::getenv("SNAP_COMMON"); snap && *snap)
    return std::string(snap) + "/" + base + ".sock";
  return std::string("/run/") + base + ".sock";
}

// An idle server sleeps in its poll for half a minute before it looks
// whether it was asked to stop: after `shutdown` has asked, a connection to
// its socket wakes it, and it stops at once.
void wakeServer(const char* base) {
  const std::string path = serverSocket(base);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) return;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::close(fd);
}

pappl_system_t* makeSystem(int numOptions, cups_option_t* options, void* data) {
  auto option = [&](const char* name) { return cupsGetOption(name, numOptions, options); };
  int port = 0;  // the main loop's own choice
  if (const char* value = option("server-port")) port = std::atoi(value);
  const pappl_loglevel_t level = logLevelNamed(option("log-level"), PAPPL_LOGLEVEL_WARN);
  // Loopback unless told otherwise; "*" is every address.
  const char* listen = option("listen-hostname");
  if (!listen) listen = "localhost";
  const bool loopback = std::strcmp(listen, "localhost") == 0 ||
                        std::strcmp(listen, "127.0.0.1") == 0 || std::strcmp(listen, "::1") == 0;
  // The folder file: devices may be in; none unless named.
  const char* folder = option("file-device-directory");
  if (folder && *folder) {
    struct stat st {};
    if (*folder != '/' || ::stat(folder, &st) != 0 || !S_ISDIR(st.st_mode)) {
      std::fprintf(stderr,
                   "gridweaver-printer-app: file-device-directory=%s: not a folder named from "
                   "/\n",
                   folder);
      return nullptr;
    }
  }
  gw::setFileDeviceFolder(folder ? folder : "");
  const char* authService = option("auth-service");
  pappl_soptions_t soptions =
      PAPPL_SOPTIONS_MULTI_QUEUE | PAPPL_SOPTIONS_WEB_INTERFACE | PAPPL_SOPTIONS_WEB_LOG;
  // The Security page sets the groups of an authentication service; its
  // single access password is not how this server lets anyone in.
  if (authService) soptions |= PAPPL_SOPTIONS_WEB_SECURITY;
  // On loopback nothing travels a network: no TLS, and no certificate to
  // make at the first start.
  if (loopback) soptions |= PAPPL_SOPTIONS_NO_TLS;
  pappl_system_t* system =
      papplSystemCreate(soptions, option("system-name") ? option("system-name") : "Gridweaver",
                        port, "_print,_universal", option("spool-directory"), option("log-file"),
                        level, authService, false);
  if (!system) return nullptr;
  if (const char* missing = gw::papplFixesMissing(); *missing)
    papplLog(system, PAPPL_LOGLEVEL_ERROR,
             "This build does not replace libpappl's %s: documents from several clients at once "
             "may print twice or mixed, and answers may come short.",
             missing);
  if (const char* missing = gw::papplPolicyMissing(); *missing)
    papplLog(system, PAPPL_LOGLEVEL_ERROR,
             "This build does not replace libpappl's %s: every local user may administer the "
             "server and write files through file: devices.",
             missing);

  if (!papplSystemAddListeners(system, std::strcmp(listen, "*") == 0 ? nullptr : listen)) {
    papplSystemDelete(system);
    return nullptr;
  }
  // A socket of the server's beside the main loop's own, for a service
  // whose user is not root: the sub-commands look for the system's server
  // at /run/NAME.sock, which the service links to it.
  if (const char* socket = option("server-socket")) {
    if (*socket != '/' || !papplSystemAddListeners(system, socket)) {
      std::fprintf(stderr, "gridweaver-printer-app: server-socket=%s: cannot listen there\n",
                   socket);
      papplSystemDelete(system);
      return nullptr;
    }
  }
  if (const char* host = option("server-hostname")) {
    papplSystemSetHostName(system, host);
  } else if (std::strcmp(listen, "*") != 0) {
    papplSystemSetHostName(system, listen);
  }

  auto drivers = gw::printerDrivers();
  papplSystemSetPrinterDrivers(system, static_cast<int>(drivers.size()), drivers.data(),
                               gw::driverForDevice, gw::printerCreated, gw::setUpDriver, data);
  papplSystemSetFooterHTML(system, kFooter);
  // The text job's attributes in words on the web page, in each language
  // libpappl has (in English; its own words stay translated). The strings
  // are kept in the languages, and their files taken off again: libpappl
  // 1.3 adds printer-strings-languages-supported to the printer's own
  // attributes at every Get-Printer-Attributes once any strings file is
  // served, so that each answer holds one more copy of it.
  static const std::string strings = gw::attributeStrings();
  for (const char* language : {"en", "de", "es", "fr", "it", "ja", "nb-NO", "pl", "tr"}) {
    const std::string path = std::string("/gridweaver-") + language + ".strings";
    papplSystemAddStringsData(system, path.c_str(), language, strings.c_str());
    papplSystemRemoveResource(system, path.c_str());
  }
  // Text arrives as text/plain, or unnamed: PAPPL does not know text by
  // itself.
  papplSystemAddMIMEFilter(system, "text/plain", "image/pwg-raster", gw::printTextDocument,
                           nullptr);
  papplSystemSetMIMECallback(system, gw::textDocumentType, nullptr);
  gw::addRasterFilters(system);

  pappl_version_t version{};
  std::strncpy(version.name, "Gridweaver", sizeof version.name - 1);
  std::strncpy(version.sversion, GW_VERSION, sizeof version.sversion - 1);
  papplSystemSetVersions(system, 1, &version);

  static std::string state;
  state = stateFile();
  gw::setLoadingState(true);
  papplSystemLoadState(system, state.c_str());
  gw::setLoadingState(false);
  papplSystemSetSaveCallback(
      system,
      [](pappl_system_t* s, void* file) {
        return papplSystemSaveState(s, static_cast<const char*>(file));
      },
      state.data());
  return system;
}

}  // namespace

// The sanitizer build's leak check: what PAPPL and libcups keep until the
// process ends is theirs, not a leak of this program.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libpappl.so\nleak:libcups.so\n";
}
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }

int main(int argc, char* argv[]) {
  auto drivers = gw::printerDrivers();
  // `shutdown` of the server on this machine (not one named with -u).
  bool localShutdown = argc > 1 && std::strcmp(argv[1], "shutdown") == 0;
  for (int i = 2; i < argc; ++i) {
    if (std::strncmp(argv[i], "-u", 2) == 0) localShutdown = false;
  }
  const int status = papplMainloop(
      argc, argv, GW_VERSION, kFooter, static_cast<int>(drivers.size()), drivers.data(),
      gw::driverForDevice, gw::setUpDriver, nullptr, nullptr, makeSystem, nullptr, nullptr);
  if (localShutdown && status == 0) {
    const char* slash = std::strrchr(argv[0], '/');
    wakeServer(slash ? slash + 1 : argv[0]);
  }
  return status;
}
