/*
 * Prints one text job from PAPPL: the job's attributes become a JobRequest, a Program made for
 * that job alone runs it, and the pages go to the device through a PapplDevicePort. During the run
 * the report turns reading troubles into log lines and the job's message, and the view counts
 * pages. How the run ended then decides the returned bool. One mutex covers the whole job, and the
 * Program borrows locals of printTextDocument. The type test at the end looks at header bytes
 * alone and shares no state with this path.
 */
#include "printerapp/printerapp_text.hpp"

#include <memory>
#include <mutex>
#include <string>

#include "core/program.hpp"
#include "devices/keyboard.hpp"
#include "devices/messages.hpp"
#include "print/jobreading.hpp"
#include "print/jobrun.hpp"
#include "printerapp/deviceport.hpp"
#include "text/conditioning.hpp"
#include "text/wrapreader.hpp"

namespace gw {

namespace {

// The job's messages, naming the document as the person sent it: the
// spool file's name means nothing to them.
class JobReport final : public JobFilesReport {
 public:
  JobReport(pappl_job_t* job, std::string document, PrinterCharset charset)
      : job_(job), document_(std::move(document)), charset_(charset) {}
  void cannotRead(const std::string&, const std::string& why) override {
    fail(shownName(document_) + ": " + why);
  }
  void lineTooLong(const std::string&, long line, std::size_t length, int columnWidth) override {
    fail(shownName(document_) + ":" + std::to_string(line) + ": line is " + std::to_string(length) +
         " characters; a column holds " + std::to_string(columnWidth));
  }
  void fileRead(const std::string&, const ConditioningCounts& c, const TextPlan& plan) override {
    for (const std::string& note :
         readingNotes(shownName(document_), c, plan, charset_, "", icuMissingTold_))
      warn(note);
  }
  // The first failure wins: once a message stands, later ones are neither logged nor shown. So a
  // precise "line is 60 characters" is not replaced by the general message printTextDocument adds
  // after the run.
  void fail(const std::string& text) {
    if (!message_.empty()) return;
    message_ = text;
    // The text goes through "%s" because a document name may hold a percent sign, which would
    // otherwise be read as a format directive.
    papplLogJob(job_, PAPPL_LOGLEVEL_ERROR, "%s", safeText(text).c_str());
    papplJobSetMessage(job_, "%s", safeText(text).c_str());
  }
  const std::string& message() const { return message_; }

 private:
  void warn(const std::string& text) {
    papplLogJob(job_, PAPPL_LOGLEVEL_WARN, "%s", safeText(text).c_str());
  }
  pappl_job_t* job_;
  std::string document_;
  PrinterCharset charset_;
  bool icuMissingTold_ = false;
  std::string message_;
};

// Pages counted as they leave, for the job's impressions.
class ImpressionCount final : public JobView {
 public:
  explicit ImpressionCount(pappl_job_t* job) : job_(job) {}
  // PAPPL adds the number to the job's count, so each page passes 1, not a running total.
  void pagePrinted(Program&) override { papplJobSetImpressionsCompleted(job_, 1); }

 private:
  pappl_job_t* job_;
};

// A title line as print's --title takes it: at most 28 characters (the
// rest cut), a control character as a blank, trailing blanks dropped.
std::string titleText(const std::string& line) {
  std::string text;
  std::size_t characters = 0;
  for (const char c : line) {
    const auto u = static_cast<unsigned char>(c);
    // UTF-8 continuation bytes (10xxxxxx) are not counted, so a two-byte letter is one character
    // and the cut never falls inside one.
    const bool continues = (u & 0xC0) == 0x80;
    // The 29th character stops the loop at its first byte, before anything of it is added.
    if (!continues && ++characters > 28) break;
    text += u < 0x20 || u == 0x7f ? ' ' : c;
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

}  // namespace

JobRequest jobRequestFor(const TextJobAttributes& a) {
  JobRequest r;
  r.printer = a.model;
  r.format = a.format;
  r.justify = a.justify;
  r.pageNumbers = a.pageNumbers;
  // Without page numbers the first page asked for is ignored and the count starts at 1.
  r.startPage = a.pageNumbers ? a.firstPage : 1;
  r.quality = a.quality;
  // Either title line given by hand is enough to keep the job name out; the line left empty keeps
  // the request's default.
  if (!a.titleLine1.empty() || !a.titleLine2.empty()) {
    if (!a.titleLine1.empty()) r.title1 = titleText(a.titleLine1);
    if (!a.titleLine2.empty()) r.title2 = titleText(a.titleLine2);
  } else if (a.title) {
    auto [line1, line2] = fitTitle(a.jobName);
    r.title1 = line1;
    if (!line2.empty()) r.title2 = line2;
  }
  r.wrap = a.wrap;
  r.text.encoding = a.encoding;
  r.text.charset = a.charset;
  r.text.reading = a.reading;
  r.text.longLines = a.longLines;
  r.text.tabSize = a.tabSize;
  r.language = a.language;
  r.files.copies = a.copies;
  return r;
}

namespace {

// Text jobs of several printers lay their pages out one at a time.
std::mutex textJobs;

}  // namespace

bool printTextDocument(pappl_job_t* job, pappl_device_t* device, void*) {
  // Held until return, so a second job waits here before its attributes are even read.
  const std::lock_guard<std::mutex> one(textJobs);
  const TextJobAttributes attributes = textJobAttributes(job);
  JobRequest request = jobRequestFor(attributes);
  JobReport report(job, attributes.documentName, request.text.charset);

  KeyboardInput keyboard(nullptr);
  const char* printerName = papplPrinterGetName(papplJobGetPrinter(job));
  PapplDevicePort port(job, device, printerName ? printerName : "the printer");
  TextOptions textOptions = request.text;
  LineConditioner conditioning;
  auto program = std::make_unique<Program>(keyboard, &port);
  Program& p = *program;
  setUpJobRequest(p, request);
  // Only a warning: the job goes on. It comes after setUpJobRequest because it asks about the
  // model then in p.settings.
  if (const std::string why = charsetWarning(request.text.charset, p.settings.printerModel);
      !why.empty())
    papplLogJob(job, PAPPL_LOGLEVEL_WARN, "%s", why.c_str());
  p.textOptions = &textOptions;
  p.conditioning = &conditioning;
  ImpressionCount impressions(job);
  p.view = &impressions;

  JobReading reading;
  if (!reading.load(request.wrap, request.language)) {
    report.fail(shownName(attributes.documentName) +
                ": the hyphenation patterns for --wrap are "
                "not installed");
    return false;
  }
  // A borrowed pointer: reading keeps ownership and has to live until the run is over.
  p.wrap = reading.wrap.get();

  const char* spooled = papplJobGetFilename(job);
  if (!spooled) {
    report.fail(shownName(attributes.documentName) + ": the document is no longer there");
    return false;
  }
  request.files.files = {spooled};
  const JobFilesResult result = runJobRequest(p, request, report);
  p.input.closeInput();
  port.finish();
  // Asked before the result is looked at, so a cancelled job returns false without a failure
  // message, even if the run itself ended as completed.
  if (port.canceled()) return false;
  switch (result.end) {
    case JobEnd::completed:
      return true;
    case JobEnd::printerFailed: {
      // The port's own reason comes first, then the printer's, and the plain "I/O error" only when
      // both are empty.
      std::string why = port.failure();
      if (why.empty()) why = p.printer.failureReason();
      if (why.empty()) why = "I/O error";
      report.fail(shownName(attributes.documentName) + ": the printer failed (" + why + ")");
      return false;
    }
    case JobEnd::lineTooLong:
    case JobEnd::readFailed:
    case JobEnd::aborted:
      // Takes effect only if the run reported nothing itself, since fail() keeps an earlier
      // message.
      report.fail(shownName(attributes.documentName) + ": the job was stopped before its end");
      return false;
  }
  return false;
}

const char* textDocumentType(const unsigned char* header, size_t size, void*) {
  // Text is what has no byte a text file never holds: line ends, tabs, form
  // feeds and the DOS end-of-file mark are text; NUL and the other controls
  // (printer commands among them) are not. Bytes above 127 are letters of
  // UTF-8 or of a code page.
  if (size == 0) return nullptr;
  // One refused byte settles it: "Hi" and a line feed give text/plain, while the same bytes with
  // an escape (27) among them give null.
  for (size_t i = 0; i < size; ++i) {
    const unsigned char c = header[i];
    if (c >= 32 || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == 26) continue;
    return nullptr;
  }
  return "text/plain";
}

}  // namespace gw
