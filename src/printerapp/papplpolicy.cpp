/*
 * Decides who may administer the server, change a job or add a printer, by defining functions
 * under libpappl's own names so that the library's calls land here. Identity comes from the
 * client's socket through peerOf; a name authenticated over HTTP counts only where the kernel
 * gives none. adminStatus is the rule shared by the IPP checks, the web pages and changes to
 * another user's job. For a local client _papplPrinterProcessIPP writes the real name into a new
 * job's request, which _papplPrinterIsAuthorized later compares with the client's. Printer ids are
 * given out under one mutex.
 */
#include "printerapp/papplpolicy.hpp"

#include <dlfcn.h>
#include <grp.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "printerapp/filedevices.hpp"
#include "printerapp/libraryfunction.hpp"
#include "printerapp/peer.hpp"

extern "C" {
// Declared by hand, and C linkage carries no types: a signature that differs from the library's
// would still link and then misread its arguments.
http_status_t _papplClientIsAuthorizedForGroup(pappl_client_t* client, bool allowRemote,
                                               const char* group, gid_t groupId);
bool _papplPrinterIsAuthorized(pappl_client_t* client);
void _papplPrinterProcessIPP(pappl_client_t* client);
void _papplDeviceAddFileScheme(void);
}

namespace gw {

namespace {

using GroupCheck = http_status_t (*)(pappl_client_t*, bool, const char*, gid_t);
using ProcessIpp = void (*)(pappl_client_t*);
using PrinterCreate = pappl_printer_t* (*)(pappl_system_t*, int, const char*, const char*,
                                           const char*, const char*);

http_status_t libraryGroupCheck(pappl_client_t* client, bool allowRemote, const char* group,
                                gid_t groupId) {
  // Calling the function by its plain name would reach this program's definition, which for
  // allowRemote true comes straight back here without end. The look-up is done once, at the first
  // call.
  static const auto check = libraryFunction<GroupCheck>("_papplClientIsAuthorizedForGroup");
  return check(client, allowRemote, group, groupId);
}

// The group's id, or -1 for a null, empty or unknown name. adminStatus takes -1 as "no group", so
// a misspelt group lets nobody in by membership.
gid_t groupNamed(const char* name) {
  if (!name || !*name) return static_cast<gid_t>(-1);
  group entry{}, *found = nullptr;
  std::vector<char> buffer(16384);
  if (::getgrnam_r(name, &entry, buffer.data(), buffer.size(), &found) == 0 && found)
    return found->gr_gid;
  return static_cast<gid_t>(-1);
}

Peer clientPeer(pappl_client_t* client) {
  http_t* http = papplClientGetHTTP(client);
  // Without a connection the descriptor is -1, for which peerOf gives a peer with no user and
  // unixSocket false.
  return peerOf(http ? httpGetFd(http) : -1);
}

// Administration: the server's own user or root, a peer in the admin
// group, else (over TCP, with an authentication service) PAPPL's own
// authentication.
http_status_t adminStatus(pappl_client_t* client, const char* group, gid_t groupId) {
  const Peer peer = clientPeer(client);
  if (peer.uid) {
    // With the server running as uid 1000, clients 1000 and 0 pass here, while 1001 goes on to the
    // group test. The effective uid counts, so a server started as root and switched to another
    // user is administered by that user.
    if (*peer.uid == ::geteuid() || *peer.uid == 0) return HTTP_STATUS_CONTINUE;
    if (groupId != static_cast<gid_t>(-1) && userInGroup(*peer.uid, groupId))
      return HTTP_STATUS_CONTINUE;
  }
  // A loopback TCP client whose uid is known but not entitled also comes here, and may still
  // authenticate as someone who is. Without an authentication service the library is not asked at
  // all, since it would let local clients through.
  if (!peer.unixSocket && papplSystemGetAuthService(papplClientGetSystem(client)))
    return libraryGroupCheck(client, false, group, groupId);
  papplLogClient(client, PAPPL_LOGLEVEL_WARN,
                 "Refused: administration is for the user who runs the server (%s)%s; the client "
                 "is %s.",
                 userName(::geteuid()).c_str(),
                 peer.unixSocket ? "" : " or a user PAM authenticates (auth-service)",
                 peer.uid ? userName(*peer.uid).c_str() : "not a user of this machine");
  return HTTP_STATUS_FORBIDDEN;
}

http_status_t systemAdminStatus(pappl_client_t* client) {
  char group[256] = "";
  // With no admin group set the buffer stays empty: adminStatus then gets a null name and the id
  // -1, which skips the membership test.
  papplSystemGetAdminGroup(papplClientGetSystem(client), group, sizeof group);
  return adminStatus(client, *group ? group : nullptr, groupNamed(group));
}

// The client's name as the kernel knows it, or as PAM authenticated it;
// nothing for a client of another machine that did not authenticate.
std::optional<std::string> verifiedUser(pappl_client_t* client) {
  const Peer peer = clientPeer(client);
  // The kernel's answer goes first, so a local client cannot act under another name by sending one
  // in HTTP.
  if (peer.uid) return userName(*peer.uid);
  if (const char* name = papplClientGetUsername(client); name && *name) return std::string(name);
  return std::nullopt;
}

// Operations for which _papplPrinterIsAuthorized asks for the job's owner or an administrator on
// top of the right to print. An operation not listed here passes with the print group's check
// alone, so a new one that alters a job belongs in this list.
bool changesJob(ipp_op_t op) {
  switch (op) {
    case IPP_OP_CANCEL_JOB:
    case IPP_OP_CANCEL_CURRENT_JOB:
    case IPP_OP_HOLD_JOB:
    case IPP_OP_RELEASE_JOB:
    case IPP_OP_RESTART_JOB:
    case IPP_OP_SEND_DOCUMENT:
    case IPP_OP_SEND_URI:
    case IPP_OP_CLOSE_JOB:
    case IPP_OP_SET_JOB_ATTRIBUTES:
    case IPP_OP_CANCEL_DOCUMENT:
    case IPP_OP_RESUME_JOB:
    case IPP_OP_SUSPEND_CURRENT_JOB:
      return true;
    default:
      return false;
  }
}

// Operations whose requesting-user-name is replaced for a local client. Validate-Job makes no job,
// but is judged under the same name as the Print-Job it tries out.
bool createsJob(ipp_op_t op) {
  return op == IPP_OP_PRINT_JOB || op == IPP_OP_PRINT_URI || op == IPP_OP_CREATE_JOB ||
         op == IPP_OP_VALIDATE_JOB;
}

// Printers made while the saved state loads keep their devices.
std::atomic<bool> loadingState{false};

// The printer-ids handed out: never one a printer of this run had, since
// a deleted printer's id marks its job gate (jobgate.hpp).
std::mutex printerIds;
// Guarded by printerIds, and it only rises: deleting a printer does not lower it.
int highestPrinterId = 0;

// The caller holds printerIds until the printer exists, or two callers could get the same id. If
// ids up to 5 were handed out and only printers 1 to 3 remain, the search starts at 5, finds
// nothing higher and returns 6.
int nextPrinterId(pappl_system_t* system) {
  int highest = highestPrinterId;
  papplSystemIteratePrinters(
      system,
      [](pappl_printer_t* printer, void* data) {
        int& h = *static_cast<int*>(data);
        if (papplPrinterGetID(printer) > h) h = papplPrinterGetID(printer);
      },
      &highest);
  return highest + 1;
}

}  // namespace

// The flag holds for the whole process: while it is true, papplPrinterCreate skips the file device
// check for callers on every thread, so it must be cleared as soon as loading ends.
void setLoadingState(bool loading) { loadingState = loading; }

// The text is kept in a static string, so the pointer is good only until the next call, and two
// threads must not call this at once.
const char* papplPolicyMissing() {
  const struct {
    const char* name;
    void* ours;
  } replaced[] = {
      {"_papplClientIsAuthorizedForGroup",
       reinterpret_cast<void*>(&_papplClientIsAuthorizedForGroup)},
      {"_papplPrinterIsAuthorized", reinterpret_cast<void*>(&_papplPrinterIsAuthorized)},
      {"papplClientHTMLAuthorize", reinterpret_cast<void*>(&papplClientHTMLAuthorize)},
      {"_papplPrinterProcessIPP", reinterpret_cast<void*>(&_papplPrinterProcessIPP)},
      {"papplPrinterCreate", reinterpret_cast<void*>(&papplPrinterCreate)},
      {"_papplDeviceAddFileScheme", reinterpret_cast<void*>(&_papplDeviceAddFileScheme)}};
  static std::string missing;
  missing.clear();
  for (const auto& r : replaced) {
    // RTLD_DEFAULT searches as the library's own references are resolved, the program first. If
    // the program does not export the name, the search finds the library's function, whose address
    // differs from ours.
    if (::dlsym(RTLD_DEFAULT, r.name) != r.ours)
      missing += (missing.empty() ? "" : ", ") + std::string(r.name);
  }
  return missing.c_str();
}

}  // namespace gw

// Every administrative check of the library comes here (allowRemote false);
// the printing checks (allowRemote true) stay the library's.
extern "C" http_status_t _papplClientIsAuthorizedForGroup(pappl_client_t* client, bool allowRemote,
                                                          const char* group, gid_t groupId) {
  // Answered before anything asks the client for its connection.
  if (!client) return HTTP_STATUS_BAD_REQUEST;
  if (allowRemote) return gw::libraryGroupCheck(client, true, group, groupId);
  return gw::adminStatus(client, group, groupId);
}

// Two steps: the printer's print group, checked by the library with remote clients allowed, then
// the ownership of the job for operations that change one. On false the answer has already been
// sent, so the caller must not respond again.
extern "C" bool _papplPrinterIsAuthorized(pappl_client_t* client) {
  pappl_printer_t* printer = papplClientGetPrinter(client);
  char group[256] = "";
  if (printer) papplPrinterGetPrintGroup(printer, group, sizeof group);
  http_status_t code =
      gw::libraryGroupCheck(client, true, *group ? group : nullptr, gw::groupNamed(group));
  const ipp_op_t op = papplClientGetOperation(client);
  if (code == HTTP_STATUS_CONTINUE && gw::changesJob(op)) {
    // A null job leaves the owner null, which sends Cancel-Current-Job to the administrator's
    // check below.
    pappl_job_t* job = op == IPP_OP_CANCEL_CURRENT_JOB ? nullptr : papplClientGetJob(client);
    const char* owner = job ? papplJobGetUsername(job) : nullptr;
    const std::optional<std::string> user = gw::verifiedUser(client);
    // An unknown owner or an unverified client counts as a mismatch. If bob cancels alice's job,
    // "bob" differs from "alice" and systemAdminStatus decides: bob passes only as an
    // administrator, and otherwise its refusal becomes the answer.
    if (!owner || !user || *user != owner) code = gw::systemAdminStatus(client);
  }
  if (code == HTTP_STATUS_CONTINUE) return true;
  papplClientRespond(client, code, nullptr, nullptr, 0, 0);
  return false;
}

// The web's settings pages: the same rule as the IPP administration. The
// library's single access password (its Security page) is not used: the
// server's user needs none, and anyone else authenticates with PAM.
extern "C" bool papplClientHTMLAuthorize(pappl_client_t* client) {
  if (!client) return false;
  const http_status_t code = gw::systemAdminStatus(client);
  if (code == HTTP_STATUS_CONTINUE) return true;
  // Other codes, such as 401 Unauthorized, go out as they are, so that a browser can act on them;
  // only a plain refusal gets the page below.
  if (code != HTTP_STATUS_FORBIDDEN) {
    papplClientRespond(client, code, nullptr, nullptr, 0, 0);
    return false;
  }
  // The status line and headers must leave before any of the page is written.
  papplClientRespond(client, HTTP_STATUS_FORBIDDEN, nullptr, "text/html", 0, 0);
  papplClientHTMLHeader(client, "Forbidden", 0);
  papplClientHTMLPrintf(client,
                        "    <div class=\"content\">\n"
                        "      <div class=\"row\">\n"
                        "        <div class=\"col-12\">\n"
                        "          <h1 class=\"title\">Forbidden</h1>\n"
                        "          <p>This page is for the user who runs the server (%s)%s.</p>\n"
                        "        </div>\n"
                        "      </div>\n"
                        "    </div>\n",
                        gw::userName(::geteuid()).c_str(),
                        papplSystemGetAuthService(papplClientGetSystem(client))
                            ? " and for the users its authentication service accepts"
                            : "");
  papplClientHTMLFooter(client);
  return false;
}

// A local client's job is its real user's.
extern "C" void _papplPrinterProcessIPP(pappl_client_t* client) {
  static const auto process = gw::libraryFunction<gw::ProcessIpp>("_papplPrinterProcessIPP");
  if (gw::createsJob(papplClientGetOperation(client))) {
    const gw::Peer peer = gw::clientPeer(client);
    if (peer.uid) {
      const std::string name = gw::userName(*peer.uid);
      ipp_t* request = papplClientGetRequest(client);
      ipp_attribute_t* claimed = ippFindAttribute(request, "requesting-user-name", IPP_TAG_ZERO);
      // A plain name is overwritten in place. An attribute of another type, such as a name with a
      // language, is removed and a plain one added, as is done when the client sent none.
      if (claimed && ippGetValueTag(claimed) == IPP_TAG_NAME) {
        ippSetString(request, &claimed, 0, name.c_str());
      } else {
        if (claimed) ippDeleteAttribute(request, claimed);
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                     name.c_str());
      }
    }
  }
  process(client);
}

extern "C" pappl_printer_t* papplPrinterCreate(pappl_system_t* system, int printerId,
                                               const char* printerName, const char* driverName,
                                               const char* deviceId, const char* deviceUri) {
  static const auto create = gw::libraryFunction<gw::PrinterCreate>("papplPrinterCreate");
  // The check comes before the lock and the library's function, so a refused printer uses up no id
  // and leaves nothing to undo.
  if (!gw::loadingState && deviceUri) {
    if (const std::string why = gw::fileDeviceRefusal(deviceUri); !why.empty()) {
      papplLog(system, PAPPL_LOGLEVEL_ERROR, "Printer '%s' not added: %s.",
               printerName ? printerName : "", why.c_str());
      // Set after the logging, which may itself change errno.
      errno = EPERM;
      return nullptr;
    }
  }
  // Held across the library's create, so that the id chosen is taken before the next caller looks.
  // The mutex is not recursive: nothing called inside may create a printer on this thread.
  const std::lock_guard<std::mutex> one(gw::printerIds);
  // libpappl 1.3 writes a new printer's printer-id attribute before it
  // gives the printer its id: a new printer is given its id here.
  if (printerId <= 0) printerId = gw::nextPrinterId(system);
  pappl_printer_t* printer =
      create(system, printerId, printerName, driverName, deviceId, deviceUri);
  // The id is read back from the printer, so ids given by the caller count too: after a saved
  // printer 7 is loaded, the next new one gets at least 8. A failed creation leaves the number
  // free.
  if (printer && papplPrinterGetID(printer) > gw::highestPrinterId)
    gw::highestPrinterId = papplPrinterGetID(printer);
  return printer;
}

// Does not call the library's own function: the program's file: scheme is registered in its stead.
extern "C" void _papplDeviceAddFileScheme(void) { gw::addFileDeviceScheme(); }

// Without an avahi-daemon (no D-Bus, no daemon) the library has no DNS-SD
// client, and hands that to avahi anyway, whose assertion ends the process:
// with no client there is nothing to browse or resolve.
extern "C" {
// The type stays opaque because the pointer is only tested for null and handed on. Plain integers
// and void pointers stand for avahi's enumerations and callbacks, so the order and size of the
// parameters must keep to avahi's.
struct AvahiClient;
using AvahiBrowserNew = void* (*)(AvahiClient*, int, int, const char*, const char*, int, void*,
                                  void*);
using AvahiRecordBrowserNew = void* (*)(AvahiClient*, int, int, const char*, std::uint16_t,
                                        std::uint16_t, int, void*, void*);
using AvahiResolverNew = void* (*)(AvahiClient*, int, int, const char*, const char*, const char*,
                                   int, int, void*, void*);

void* avahi_service_browser_new(AvahiClient* client, int interface, int protocol, const char* type,
                                const char* domain, int flags, void* callback, void* data) {
  static const auto real = gw::libraryFunction<AvahiBrowserNew>("avahi_service_browser_new");
  if (!client) return nullptr;
  return real(client, interface, protocol, type, domain, flags, callback, data);
}

void* avahi_record_browser_new(AvahiClient* client, int interface, int protocol, const char* name,
                               std::uint16_t klass, std::uint16_t type, int flags, void* callback,
                               void* data) {
  static const auto real = gw::libraryFunction<AvahiRecordBrowserNew>("avahi_record_browser_new");
  if (!client) return nullptr;
  return real(client, interface, protocol, name, klass, type, flags, callback, data);
}

void* avahi_service_resolver_new(AvahiClient* client, int interface, int protocol, const char* name,
                                 const char* type, const char* domain, int aprotocol, int flags,
                                 void* callback, void* data) {
  static const auto real = gw::libraryFunction<AvahiResolverNew>("avahi_service_resolver_new");
  if (!client) return nullptr;
  return real(client, interface, protocol, name, type, domain, aprotocol, flags, callback, data);
}
}
