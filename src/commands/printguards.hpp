#pragma once
// What refuses a print job before its first byte is sent: the preview's
// name and folder, and a preview that would overwrite one of the job's
// inputs or the file the printer bytes go to. Each guard says why in one
// message and gives the exit status; nothing is opened or written.
#include <optional>
#include <string>
#include <vector>

namespace gw {

// A preview that is not OUT.pdf or OUT.png is wrong use (exit 2).
std::optional<int> refusePreviewName(const std::string& preview);
// A preview whose folder does not exist (exit 1).
std::optional<int> refusePreviewFolder(const std::string& preview);
// A preview that is one of `files` or the printer's destination `output`
// (with OUT.png: one of the sheets OUT-1.png, OUT-2.png, ...) (exit 1).
std::optional<int> refusePreviewOverwrite(const std::string& preview,
                                          const std::vector<std::string>& files,
                                          const std::string& output);

// Why the printer destination `output` plainly cannot be opened when a job
// comes to it, or empty: for a name of the file system only (not standard
// output, a command or a spooler), its folder missing, the name a folder,
// or no permission to write it (or to make it in its folder). What may yet
// appear is let through: a file that is not there yet, and with
// `devicesMayAppear` a name under /dev whose folder comes with a printer
// plugged in (/dev/usb/lp0).
std::string destinationRefusal(const std::string& output, bool devicesMayAppear);

// The same as a guard of the print command: said, nothing printed (exit 1).
std::optional<int> refuseDestinationPlace(const std::string& output);

// The three in order, for a job that draws a preview; `check`: the job
// sends and draws nothing, so only the name is looked at.
std::optional<int> refusePreview(const std::string& preview, const std::vector<std::string>& files,
                                 const std::string& output, bool check);

}  // namespace gw
