#pragma once
// The printer application's file: devices. The server writes files as its
// own user, for whoever may add a printer: a file: device is allowed only
// inside the one folder the administrator names (the server's
// file-device-directory option; none by default), and every job's file is
// opened beneath that folder, never through a symbolic link that leads out
// of it nor into a file with a second hard link, which may be anywhere.
#include <pappl/pappl.h>

#include <string>
#include <string_view>

namespace gw {

// The folder, as given and as the system resolves it; empty: no file:
// device at all. Set once at the server's start.
void setFileDeviceFolder(std::string folder);
const std::string& fileDeviceFolder();

// Why a printer may not be made with this device URI, or empty when it
// may. Only file: URIs are judged: the path must lie below the folder, with
// no "." or ".." among its parts.
std::string fileDeviceRefusal(std::string_view deviceUri);

// A file: device opened for a job: `fd` open for writing, else -1 and the
// reason; `refused` when the reason is this policy's (a place outside the
// folder, a link out of it, a second hard link, neither file nor folder),
// which waiting does not mend. A folder takes a file a job, named by
// jobFileName; a file is appended to (made when missing); a character
// device is written as it is.
struct OpenedFileDevice {
  int fd = -1;
  std::string error;
  bool refused = false;
};
OpenedFileDevice openFileDevice(std::string_view deviceUri, std::string_view jobName);

// The name of the `n`th job's file of this name in a folder device
// (numberedJobFileName: the job's name made safe and short, "-N" from the
// second), then "." and the extension (the URI's "?ext=", else "prn"). The
// folder's open takes the first name no file has.
std::string jobFileName(std::string_view jobName, std::string_view extension, int n = 1);

// PAPPL's file scheme, opening through openFileDevice. A device that is
// refused opens as one that takes no byte, so that its job ends aborted
// with the reason in the log (the library would wait for any device that
// does not open to come, its queue stopped, for ever); one that fails
// otherwise (a full disk, a folder not there yet) is tried again as the
// library tries every device.
void addFileDeviceScheme();

// The descriptor of a file: device opened by that scheme, -1 when none
// (a refused device), so that a job's port can wait for it to take bytes.
int fileDeviceDescriptor(pappl_device_t* device);

}  // namespace gw
