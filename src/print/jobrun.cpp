/*
 * Prints or checks a list of files as one job, copy after copy, and words what reading them turned
 * up. printJobFiles opens each file on the shared Program, lets printFileOfJob carry it, hands
 * what happened to the caller's report and closes the input before the next. The first failure
 * decides the result's end, and outside a check it also stops the remaining files and copies. The
 * printer's endJob is called once after the loops, even for a job that failed.
 */
#include "print/jobrun.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/program.hpp"
#include "devices/messages.hpp"
#include "print/chunkreader.hpp"
#include "text/conditioning.hpp"

namespace gw {

std::string counted(long n, const std::string& one, const std::string& many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string charsetWarning(PrinterCharset charset, PrinterModel printer) {
  const PrinterModelRow& row = rowOf(printer);
  if (charset != PrinterCharset::cp437 || row.upperHalfInstead.empty()) return {};
  return "--charset cp437: the " + std::string(row.makeAndModel) +
         " has no code page 437; bytes 128 to 255 print on it as " +
         std::string(row.upperHalfInstead);
}

std::vector<std::string> readingNotes(const std::string& file, const ConditioningCounts& c,
                                      const TextPlan& plan, PrinterCharset charset,
                                      const std::string& guessHint, bool& icuTold) {
  std::vector<std::string> notes;
  if (plan.guessed)
    notes.push_back(file + ": not UTF-8; read as " + plan.encoding +
                    (guessHint.empty() ? "" : " (" + guessHint + ")"));
  if (c.controlsDropped > 0)
    notes.push_back(file + ": " +
                    counted(c.controlsDropped, "control character", "control characters") +
                    " dropped, the first on line " + std::to_string(c.firstControlLine));
  if (c.invalidSequences > 0) {
    // An empty encoding name is told as UTF-8, so the note always names one.
    const std::string encoding = plan.encoding.empty() ? "UTF-8" : plan.encoding;
    notes.push_back(file + ": " +
                    counted(c.invalidSequences, "byte sequence that is not " + encoding,
                            "byte sequences that are not " + encoding) +
                    " printed as \"?\", the first on line " + std::to_string(c.firstInvalidLine));
  }
  // Once a job: the module is missing for every file after.
  if (!c.icuMissing.empty() && !icuTold) {
    icuTold = true;
    notes.push_back(file + ": the ICU module is missing (" + c.icuMissing +
                    "); characters beyond Latin printed without it");
  }
  if (c.unknownCharacters > 0)
    notes.push_back(
        file + ": " + counted(c.unknownCharacters, "character", "characters") + " with no " +
        (charset == PrinterCharset::cp437      ? "code page 437 or ASCII"
         : charset == PrinterCharset::national ? "national character set or ASCII"
                                               : "ASCII") +
        " form printed as \"?\", the first on line " + std::to_string(c.firstUnknownLine));
  return notes;
}

namespace {

// Standard input read once and kept in a file of its own when the job is
// printed more than once; every copy then reads it from the start.
class StandardInput {
 public:
  explicit StandardInput(bool again) : again_(again) {}
  ~StandardInput() {
    if (spool_) std::fclose(spool_);
  }
  StandardInput(const StandardInput&) = delete;
  StandardInput& operator=(const StandardInput&) = delete;

  bool open(TextInputFile& input, std::string& error) {
    if (!again_) return input.openStandardInput();
    if (!spool_ && !keep(error)) return false;
    // After dup2 the spool and descriptor 0 share one file offset, so reading a copy through
    // standard input moves the spool's offset too, and the seek brings both back to the start. The
    // first dup2 also replaces the original standard input, which is why keep has to read it out
    // beforehand.
    if (::lseek(::fileno(spool_), 0, SEEK_SET) < 0 || ::dup2(::fileno(spool_), STDIN_FILENO) < 0) {
      error = std::strerror(errno);
      return false;
    }
    return input.openStandardInput();
  }

 private:
  bool keep(std::string& error) {
    spool_ = std::tmpfile();
    if (!spool_) {
      error = std::string("cannot keep it for the copies: ") + std::strerror(errno);
      return false;
    }
    char buffer[1 << 16];
    for (;;) {
      const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
      if (n == 0) break;
      if (n < 0) {
        if (errno == EINTR) continue;
        error = std::strerror(errno);
        return false;
      }
      if (std::fwrite(buffer, 1, static_cast<std::size_t>(n), spool_) !=
          static_cast<std::size_t>(n)) {
        error = std::string("cannot keep it for the copies: ") + std::strerror(errno);
        return false;
      }
    }
    // The copies read through the descriptor, past stdio's buffer: bytes left unflushed would be
    // missing from their end, and a full disk may only show here.
    if (std::fflush(spool_) != 0) {
      error = std::string("cannot keep it for the copies: ") + std::strerror(errno);
      return false;
    }
    return true;
  }

  bool again_;
  std::FILE* spool_ = nullptr;
};

std::string readError(const Program& p) {
  // The conditioning's own error goes first; the input's is used when the conditioning has none.
  return p.conditioning->errorText().empty() ? p.input.errorText() : p.conditioning->errorText();
}

}  // namespace

LinePlace tooLongLine(const Program& p) {
  if (p.conditioning->active()) return {p.conditioning->lineNumber(), p.conditioning->lineLength()};
  // lineCount is also the number of the last slot, counted from 1, so below 1 there is no line to
  // measure and the length is 0.
  if (p.lines.lineCount < 1) return {p.linesRead, 0};
  return {p.linesRead, p.lines.line(p.lines.lineCount).size()};
}

JobFilesResult printJobFiles(Program& p, const JobFiles& job, JobFilesReport& report) {
  JobFilesResult result;
  // Keeps the first failure: when a check cannot read its second file and finds a long line in its
  // third, the result is readFailed.
  auto note = [&result](JobEnd end) {
    if (result.end == JobEnd::completed) result.end = end;
  };
  bool readsStandardInput = false;
  for (const std::string& f : job.files) readsStandardInput |= f == "-";
  StandardInput standardInput(readsStandardInput && job.copies > 1);
  // Taken before anything prints, so that every later copy starts with the same page number and
  // title as the first.
  const JobState firstState = p.state;

  bool stop = false;
  for (int copy = 1; copy <= job.copies && !stop; ++copy) {
    if (copy > 1) {
      p.state = firstState;
      p.lines.lineCount = 0;
      p.printer.resetPrinterState();
    }
    // pageNumber holds the last page numbered, not the next one. With 4 here and three pages
    // printed it ends at 7, which gives pages 3, firstPage 5 and lastPage 7.
    const int before = p.state.pageNumber;
    for (const std::string& name : job.files) {
      const bool fromStdin = name == "-";
      const std::string shown = fromStdin ? "standard input" : shownName(name);
      std::string why;
      if (!(fromStdin ? standardInput.open(p.input, why) : p.input.openInput(name))) {
        report.cannotRead(shown, why.empty() ? p.input.errorText() : why);
        note(JobEnd::readFailed);
        if (job.check) continue;
        stop = true;
        break;
      }
      // Every file starts on a page of its own.
      p.lines.lineCount = 0;
      p.state.endOfInput = false;
      JobEnd end = printFileOfJob(p);
      // One file can hold several such lines, so a check reports each and carries on until the
      // file ends some other way.
      while (job.check && end == JobEnd::lineTooLong) {
        const LinePlace place = tooLongLine(p);
        report.lineTooLong(shown, place.line, place.length, p.settings.geometry.columnWidth);
        note(end);
        // Laid out at the width of its column, the pages after it count as
        // they would once the line is mended.
        if (p.lines.lineCount >= 1) {
          // The line that did not fit is the last slot. In a column of 35 a line of 50 is cut to
          // 35; the minimum keeps a shorter one from growing.
          LineSlot& cut = p.lines.line(p.lines.lineCount);
          cut.setSize(
              std::min(cut.size(), static_cast<std::size_t>(p.settings.geometry.columnWidth)));
        }
        end = continueOpenFile(p, fillChunk(p, false));
      }
      // Outside a check the loop above never runs, so the long line is reported here, once.
      if (end == JobEnd::lineTooLong) {
        const LinePlace place = tooLongLine(p);
        report.lineTooLong(shown, place.line, place.length, p.settings.geometry.columnWidth);
      } else if (end == JobEnd::readFailed) {
        report.cannotRead(shown, readError(p));
      }
      if (p.conditioning->active())
        report.fileRead(shown, p.conditioning->counts(), p.conditioning->plan());
      if (const auto& held = p.conditioning->longLine; held.count > 0)
        report.longLines(shown, p.conditioning->longLines(), held.count, held.firstLine,
                         p.settings.geometry.columnWidth);
      p.input.closeInput();
      if (end != JobEnd::completed) {
        note(end);
        // Only a read failure lets a check go on to the next file; any other end still standing
        // here stops the files and, through `stop`, the copies.
        if (job.check && end == JobEnd::readFailed) continue;
        stop = true;
        break;
      }
    }
    // Overwritten by each copy rather than added up, so the figures are those of the last copy
    // begun.
    result.pages = p.state.pageNumber - before;
    result.firstPage = before + 1;
    result.lastPage = p.state.pageNumber;
  }
  // A command's or spooler's job ends here whichever way the job ended; a
  // failure that only shows now (a command's exit status) still counts.
  if (p.printer.endJob() && result.end == JobEnd::completed) result.end = JobEnd::printerFailed;
  return result;
}

}  // namespace gw
