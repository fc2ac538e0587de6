#pragma once
// A command-line job on fakes, run on one thread or on several: what the
// printer got, how the job ended, what it said, and where it left the
// job's state, so that the two roads can be compared. Free of GoogleTest:
// the fuzz target uses it too.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "commands/printcommand.hpp"
#include "core/program.hpp"
#include "devices/clock.hpp"
#include "devices/console.hpp"
#include "devices/keyboard.hpp"
#include "devices/speaker.hpp"
#include "ports/port_file.hpp"
#include "print/jobrun.hpp"
#include "support/memoryport.hpp"
#include "text/conditioning.hpp"
#include "text/wrapreader.hpp"

namespace gwtest {

struct RoadJob {
  gw::PrintOptions options;  // the settings; files, copies and check below
  std::string path;          // the input file
  bool viaStandardInput = false;
  std::optional<std::size_t> printerFailsAfter;
  // When set, the bytes go into this regular file instead of the memory
  // printer (which then sees nothing).
  std::string outputFile;
  int threads = 1;
  int pagesPerBatch = 1;
  std::size_t batchInput = 128 * 1024;
  // The printer's first write waits a while, so that the parallel road's
  // reading thread has filled every batch it may before a page is printed.
  bool slowFirstWrite = false;
  // The memory printer says it is the null device: pages share its writes.
  bool printerIsNullDevice = false;
  // --wrap: the filler the job reads through (null: the file's own lines).
  gw::WrapReader* wrap = nullptr;
};

struct RoadResult {
  std::string bytes;
  gw::JobEnd end = gw::JobEnd::completed;
  int pages = 0;
  int pageNumber = 0;
  long linesRead = 0;
  int lineCount = 0;
  std::vector<std::string> messages;
  bool operator==(const RoadResult&) const = default;
};

class RecordingReport final : public gw::JobFilesReport {
 public:
  void cannotRead(const std::string& file, const std::string& why) override {
    messages.push_back(file + ": " + why);
  }
  void lineTooLong(const std::string& file, long line, std::size_t length,
                   int columnWidth) override {
    messages.push_back(file + ":" + std::to_string(line) + ": " + std::to_string(length) + " > " +
                       std::to_string(columnWidth));
  }
  void longLines(const std::string& file, gw::LongLines, long count, long firstLine,
                 int columnWidth) override {
    messages.push_back(file + ": " + std::to_string(count) + " long from line " +
                       std::to_string(firstLine) + " > " + std::to_string(columnWidth));
  }
  // What the conditioning met, as the job's notes tell it.
  void fileRead(const std::string& file, const gw::ConditioningCounts& counts,
                const gw::TextPlan& plan) override {
    bool icuTold = false;
    for (std::string& note :
         gw::readingNotes(file, counts, plan, gw::PrinterCharset::ascii, "", icuTold))
      messages.push_back(std::move(note));
  }
  std::vector<std::string> messages;
};

inline RoadResult runRoad(const RoadJob& job) {
  gw::SteadyClock clock;
  gw::SilentToneSink silence;
  gw::Speaker speaker(clock, silence);
  gw::ConsoleScreen screen(&speaker);
  gw::KeyboardInput keyboard(nullptr);
  gwtest::MemoryPrinterPort memory;
  memory.failAfter = job.printerFailsAfter;
  memory.nullDevice = job.printerIsNullDevice;
  if (job.slowFirstWrite) memory.firstWriteTakes = std::chrono::milliseconds(10);
  gw::FilePort file(job.outputFile);
  if (!job.outputFile.empty()) ::unlink(job.outputFile.c_str());
  gw::PrinterPort* port = job.outputFile.empty() ? static_cast<gw::PrinterPort*>(&memory) : &file;
  gw::Program p(screen, keyboard, speaker, port);
  gw::TextOptions textOptions = job.options.text;
  gw::LineConditioner conditioning;
  p.textOptions = &textOptions;
  p.conditioning = &conditioning;
  gw::applyPrintOptions(p, job.options);
  p.jobThreads.count = job.threads;
  p.jobThreads.pagesPerBatch = job.pagesPerBatch;
  p.jobThreads.batchInput = job.batchInput;
  p.jobThreads.smallestInput = 0;
  p.wrap = job.wrap;

  gw::JobFiles files;
  files.files = {job.viaStandardInput ? "-" : job.path};
  files.copies = job.options.copies;
  files.check = job.options.check;
  RecordingReport report;
  int savedInput = -1;
  if (job.viaStandardInput) {
    savedInput = ::dup(STDIN_FILENO);
    const int fd = ::open(job.path.c_str(), O_RDONLY | O_CLOEXEC);
    if (savedInput < 0 || fd < 0 || ::dup2(fd, STDIN_FILENO) < 0) std::abort();
    ::close(fd);
  }
  const gw::JobFilesResult r = gw::printJobFiles(p, files, report);
  if (savedInput >= 0) {
    ::dup2(savedInput, STDIN_FILENO);
    ::close(savedInput);
  }
  p.input.closeInput();
  RoadResult out;
  out.bytes = memory.bytes;
  if (!job.outputFile.empty()) {
    std::ifstream in(job.outputFile, std::ios::binary);
    out.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  out.end = r.end;
  out.pages = r.pages;
  out.pageNumber = p.state.pageNumber;
  out.linesRead = p.linesRead;
  out.lineCount = p.lines.lineCount;
  out.messages = std::move(report.messages);
  return out;
}

}  // namespace gwtest
