#pragma once
// Who may do what on the printer application's server, and what it writes,
// decided by the program in libpappl 1.3's place (papplpolicy.cpp, linked
// into the printer application only; the library reaches these functions
// through its symbol table, as it does those of papplfixes.hpp).
//
// Administration (adding, changing, deleting printers, pausing them,
// cancelling every job, shutting down; the web's settings, printers' pages
// of jobs and defaults, and the log) is the server's own user's, or
// root's: a UNIX-socket client is known by its credentials, a loopback TCP
// client by the owner of its socket. The library lets every local client
// administer when no authentication service is set; here anyone else
// (another user of this machine, a client on another machine) is refused,
// unless the server has an authentication service (auth-service, PAM), in
// which case a TCP client may authenticate as PAPPL does it (Basic, in the
// admin group when one is set). UNIX-socket clients carry no password:
// another user there is refused.
//
// Jobs. A job belongs to the user who sent it as the kernel knows them
// (a local client's "requesting-user-name" is replaced with its real
// name), or to the name PAM authenticated; cancelling, holding, releasing,
// closing or adding a document to a job is its owner's or an
// administrator's. A client on another machine without authentication has
// no name the server can trust and changes no job. Cancel-Current-Job is
// an administrator's.
//
// Printers made with a file: device must name a place inside the file
// device folder (filedevices.hpp); printers kept from an earlier run are
// loaded as they are, and their devices open only inside the folder too.
//
// The library's own faults mended on the way: a printer added while the
// server runs is given its printer-id at once (libpappl 1.3 lists it as 0
// until a restart, so `delete -d` could not find it), and without an
// avahi-daemon the DNS-SD look-ups give nothing instead of ending the
// server in avahi's assertion.
#include <pappl/pappl.h>

namespace gw {

// The names of the library's functions the program does not reach (a
// build that does not export them keeps the library's rules), empty when
// it reaches them all.
const char* papplPolicyMissing();

// Around the loading of the saved state: printers made meanwhile are kept
// whatever their device.
void setLoadingState(bool loading);

}  // namespace gw
