#pragma once
// The printer as the printer application reaches it: the device PAPPL opened
// for the job (file://, usb://, socket://), behind the port every job writes
// to.
//
// Every block is handed to the device at once and the device's own count
// of the bytes it wrote is read back: a printer that resets its connection
// or a FIFO whose reader went away fails the job there, with the system's
// words, and the printer is marked offline until a job reaches it again.
//
// A job canceled while it prints stops at the next place where the sheet
// can be ended cleanly (a line end of text, the end of a bit-image band),
// and the sheet is ended with FF ESC "@" when the printer still takes
// bytes, so that the next job starts on a fresh sheet of a reset printer.
// On a socket or file device the port never waits in a write the device
// cannot take: it waits for room, looking for a cancel as it waits, and a
// socket printer is given a short send queue (what the system queues for
// it is printed after a cancel), so a cancel ends a job within 2 s however
// slowly the printer reads.
#include <pappl/pappl.h>

#include <string>
#include <string_view>

#include "ports/printerport.hpp"

namespace gw {

// Where a canceled job may stop within one block of its bytes.
enum class CancelPoint {
  anyByte,   // bytes of unknown make (the printer's own byte stream)
  lineEnd,   // text: after the next line feed
  blockEnd,  // bit images: each block is whole commands, never cut
};

class PapplDevicePort final : public PrinterPort {
 public:
  PapplDevicePort(pappl_job_t* job, pappl_device_t* device, std::string name,
                  CancelPoint cancelAt = CancelPoint::lineEnd);
  std::string_view name() const override { return name_; }
  PortStatus open() override { return {}; }
  PortStatus write(std::string_view bytes) override;
  PortStatus pageEnd() override { return {}; }

  bool canceled() const { return canceled_; }
  // The device failed: why, in the system's words; empty while it did not.
  const std::string& failure() const { return failure_; }
  unsigned long long bytesWritten() const { return written_; }

  // The job is over, however it ended: a canceled job's sheet is ended;
  // the printer's offline mark is set or cleared by how the device did.
  void finish();

 private:
  bool sendPiece(const char* bytes, std::size_t n);
  bool checkCanceled();
  // Waits until the device takes bytes; false when canceled meanwhile.
  bool awaitRoom();
  void endSheet();

  pappl_job_t* job_;
  pappl_device_t* device_;
  std::string name_;
  CancelPoint cancelAt_;
  bool canceled_ = false;
  bool finished_ = false;
  std::string failure_;
  unsigned long long written_ = 0;
  // The last bytes the printer took (at most three): whether a sheet has
  // just been ended.
  std::string tail_;
  unsigned long long deviceBase_ = 0;  // the device's count before this job
  int fd_ = -1;                        // the device's descriptor, when known
  bool socket_ = false;
};

// A folder device takes a file a job, named after the job. The job's name
// made safe as a file name: every byte that is not a letter, a digit, "-",
// "_", "+" or "." as "_", no dot first, at most 64 bytes ("job" for an
// empty name).
std::string safeJobFileName(std::string_view jobName);
// The file name of the `n`th job of that name (from 1), so that no job's
// file is another's: "story.txt.prn", then "story.txt-2.prn", ...
std::string numberedJobFileName(std::string_view jobName, int n, std::string_view extension);

}  // namespace gw
