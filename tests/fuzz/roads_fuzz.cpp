// libFuzzer target: any input file, under any settings, with batches of one
// to four pages and of any size, a printer that may fail after any number
// of bytes and may take pages in shared writes, read as a DOS file or the
// unix way (through the conditioning, its pages read by the workers), in
// UTF-8 or as its bytes, long lines folded, cut or ending the job, prints
// the same bytes with the same messages and the same end on several
// threads as on one.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "support/bothroads.hpp"

namespace {

std::string inputFile() {
  static std::string path = [] {
    std::string pattern = "/tmp/gw-roads-fuzz-XXXXXX";
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) std::abort();
    ::close(fd);
    return pattern;
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 5) return 0;
  const std::uint8_t how = data[0];
  const std::uint8_t batch = data[1];
  const std::uint8_t fail = data[2];
  const std::uint8_t input = data[3];
  const std::uint8_t text = data[4];
  gwtest::RoadJob job;
  gw::PrintOptions& o = job.options;
  static const char* const printers[] = {"epson", "gemini", "panasonic"};
  o.printer = printers[how % 3];
  o.columns = 2 + (how / 3) % 3;
  o.condensed = o.columns == 2 && (how & 0x10);
  o.noJustify = how & 0x20;
  if (how & 0x40) o.title = "Fuzz";
  o.noPageNumbers = how & 0x80;
  o.check = (batch & 0x30) == 0x30;
  job.pagesPerBatch = 1 + batch % 4;
  job.viaStandardInput = batch & 0x40;
  job.printerIsNullDevice = batch & 0x80;
  // A batch's input from 64 bytes (most pages too large for it) up.
  if (input != 0) job.batchInput = static_cast<std::size_t>(input) * 64;
  if (fail != 0) job.printerFailsAfter = static_cast<std::size_t>(fail) * 97;
  static constexpr gw::TextReading kReadings[] = {gw::TextReading::automatic, gw::TextReading::unix,
                                                  gw::TextReading::dos, gw::TextReading::unix};
  static constexpr gw::LongLines kLongLines[] = {gw::LongLines::automatic, gw::LongLines::fold,
                                                 gw::LongLines::cut, gw::LongLines::stop};
  o.text.reading = kReadings[text % 4];
  o.text.longLines = kLongLines[(text / 4) % 4];
  if (text & 0x10) o.text.tabSize = 3;
  if (text & 0x20) o.text.encoding = "raw";
  {
    std::ofstream f(inputFile(), std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(data + 5), static_cast<std::streamsize>(size - 5));
  }
  job.path = inputFile();
  job.threads = 1;
  const gwtest::RoadResult one = gwtest::runRoad(job);
  job.threads = 3;
  const gwtest::RoadResult many = gwtest::runRoad(job);
  if (!(one == many)) std::abort();
  return 0;
}
