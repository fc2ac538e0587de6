// The printer application against documents, requests and devices meant to
// hurt it: raw IPP requests built with libcups, PWG and Apple raster pages
// written by hand, devices that reset the connection or read slowly. Each
// case gets the answer or the job state it must get, and the server answers
// after every one.
#include <cups/cups.h>
#include <cups/raster.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "printerapp/apprig.hpp"
#include "support/bounded.hpp"
#include "support/loopback.hpp"

namespace {

namespace fs = std::filesystem;
using gwtest::BoundedResult;
using gwtest::PrinterAppServer;
using Clock = std::chrono::steady_clock;

// ---- Documents -------------------------------------------------------

// A raster page as written: its header and how many of its lines are sent.
struct PageSpec {
  // Passed to cupsRasterInitPWGHeader, which derives the colour space and the bits per dot from
  // it; raster then works out the line length from those bits.
  const char* type = "black_1";  // black_1, sgray_8, srgb_8, ...
  unsigned dpi = 72;
  unsigned width = 612;
  unsigned height = 792;
  // The write loop stops at the smaller of this and height, so a lower value gives a page cut
  // short under a header that still promises all its lines.
  unsigned linesSent = ~0u;  // all
  // Written into every header as it stands, whatever the number of pages really sent; the
  // few-pages.pwg row says 5 and sends 1.
  unsigned totalPages = 0;   // the header's TotalPageCount
};

// Write callback for cupsRasterOpenIO: the context is the std::string being filled. Returning n
// tells libcups that all the bytes were taken; a smaller number would count as a failed write.
ssize_t appendTo(void* context, unsigned char* bytes, size_t n) {
  static_cast<std::string*>(context)->append(reinterpret_cast<char*>(bytes), n);
  return static_cast<ssize_t>(n);
}

// The pages as a PWG (or Apple, `apple`) raster stream; every dot of a
// black line is set, gray lines are mid-gray.
std::string raster(const std::vector<PageSpec>& pages, bool apple = false) {
  // The raster stream keeps a pointer to this string, so it must stay in place until
  // cupsRasterClose has run.
  std::string out;
  cups_raster_t* r =
      cupsRasterOpenIO(appendTo, &out, apple ? CUPS_RASTER_WRITE_APPLE : CUPS_RASTER_WRITE_PWG);
  for (const PageSpec& p : pages) {
    cups_page_header2_t h{};
    // This call fills the whole header, so the page's own resolution, size and page count have to
    // be set after it or they would be overwritten.
    cupsRasterInitPWGHeader(&h, pwgMediaForPWG("na_letter_8.5x11in"), p.type, 72, 72, "one-sided",
                            nullptr);
    h.HWResolution[0] = h.HWResolution[1] = p.dpi;
    h.cupsWidth = p.width;
    h.cupsHeight = p.height;
    // Rounded up to whole bytes: 612 dots at 1 bit give (612 + 7) / 8 = 77 bytes, and 4000 dots at
    // 8 bits give 4000. It must follow cupsWidth and the bits per dot, since the reader takes its
    // line length from the header.
    h.cupsBytesPerLine = (p.width * h.cupsBitsPerPixel + 7) / 8;
    h.cupsInteger[CUPS_RASTER_PWG_TotalPageCount] = p.totalPages;
    cupsRasterWriteHeader2(r, &h);
    // One line serves for the whole page. For 1-bit pages 0x55 is the bit pattern 01010101; for
    // the others each byte is 0x80, the middle of the range.
    std::string line(h.cupsBytesPerLine, h.cupsBitsPerPixel == 1 ? '\x55' : '\x80');
    // A page with height 792 and linesSent 100 writes 100 lines, and the next page or the end of
    // the stream follows at once.
    for (unsigned y = 0; y < p.height && y < p.linesSent; ++y)
      cupsRasterWritePixels(r, reinterpret_cast<unsigned char*>(line.data()), h.cupsBytesPerLine);
  }
  // Closed before the string is returned, so that nothing is written through the callback
  // afterwards.
  cupsRasterClose(r);
  return out;
}

// An Apple raster page whose header's width is `width` (past what libcups
// would write): the width is bytes 24 to 27, big-endian, after the file's
// 12 bytes and 12 of the page's.
std::string urfOfWidth(std::uint32_t width) {
  // Starts from a well-formed page 612 dots wide and changes only the width, so the line data
  // still belongs to 612 dots while the header claims something else. With 0x20000001 dots of 8
  // bits, the bits in a line come to 0x100000008, which is 8 when kept in 32 bits.
  std::string urf = raster({{"sgray_8", 72, 612, 16}}, true);
  if (urf.size() < 28 || urf.compare(0, 7, "UNIRAST") != 0 ||
      static_cast<unsigned char>(urf[26]) != 0x02 || static_cast<unsigned char>(urf[27]) != 0x64)
    return {};  // not the layout this case was written for
  // Highest byte first: 0x20000001 is stored as 20 00 00 01 in bytes 24 to 27. Before that, bytes
  // 26 and 27 hold 02 64, which is 612, and the check above relies on it.
  for (int i = 0; i < 4; ++i) urf[24 + i] = static_cast<char>(width >> (24 - 8 * i));
  return urf;
}

std::string article(int lines) {
  std::string text;
  for (int i = 0; i < lines; ++i)
    text += "line " + std::to_string(i) + " of the story goes on here\n";
  return text;
}

// The stream is a temporary, closed at the end of the statement, so the file is complete before a
// command started next reads it.
void writeFile(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// ---- IPP ---------------------------------------------------------------

struct Answer {
  // Starts as an error, so a request that got no connection or no response can never pass for a
  // success.
  ipp_status_t status = IPP_STATUS_ERROR_INTERNAL;
  // Tells a server that answered with an error from one that did not answer at all; status alone
  // would not show the difference.
  bool answered = false;
  // Stays 0 when the answer holds no job-id, which the tests read as no job having been made.
  int jobId = 0;
  std::set<std::string> unsupported;  // names in the unsupported group
  // The server's status-message when there is a response, otherwise the last error libcups reports
  // on the client's side.
  std::string message;
};

// A request's job attributes, as a row of a table sets them.
using Attributes = std::function<void(ipp_t*)>;

// Keeps no connection between calls: each request opens its own and closes it, and the methods
// change no member. That is why the client threads of one test can share a single object. The
// server passed in must outlive it.
class Ipp {
 public:
  Ipp(const PrinterAppServer& server, std::string printer)
      : server_(server), printer_(std::move(printer)) {}

  // One request to the printer, with `document` as its data when not empty.
  Answer send(ipp_op_t op, const Attributes& attributes, const std::string& document = {},
              double timeout = 30.0) const {
    // Returned unchanged, with answered false, when no connection can be made.
    Answer a;
    http_t* http = httpConnect2("localhost", server_.port(), nullptr, AF_UNSPEC,
                                HTTP_ENCRYPTION_NEVER, 1, 10000, nullptr);
    if (!http) return a;
    // A callback that returns 0 tells libcups to give up once the timeout has passed without data,
    // so a server that hangs fails the test instead of stopping it for good.
    httpSetTimeout(
        http, timeout, [](http_t*, void*) { return 0; }, nullptr);
    ipp_t* request = ippNewRequest(op);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
                 server_.uri(printer_).c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                 "tester");
    // Called after the common operation attributes, because IPP wants the operation group ahead of
    // the job group. A callback that adds both kinds must keep to the same order.
    if (attributes) attributes(request);
    const std::string resource = "/ipp/print/" + printer_;
    ipp_t* response = nullptr;
    if (document.empty()) {
      // cupsDoRequest frees the request itself, while cupsSendRequest leaves it to the caller;
      // this is why only the other branch deletes it.
      response = cupsDoRequest(http, request, resource.c_str());
    } else {
      // The length is the request's and its data's.
      if (cupsSendRequest(http, request, resource.c_str(), ippLength(request) + document.size()) ==
          HTTP_STATUS_CONTINUE)
        cupsWriteRequestData(http, document.data(), document.size());
      // Read even when the server did not say to continue: a refusal made before the document was
      // sent is itself the answer wanted here.
      response = cupsGetResponse(http, resource.c_str());
      ippDelete(request);
    }
    if (!response) a.message = cupsLastErrorString();
    if (response) {
      a.answered = true;
      a.status = ippGetStatusCode(response);
      if (ipp_attribute_t* id = ippFindAttribute(response, "job-id", IPP_TAG_INTEGER))
        a.jobId = ippGetInteger(id, 0);
      // Walks all attributes, since the unsupported group can name several. Separators between
      // groups have no name, so the name is tested before it is put in the set.
      for (ipp_attribute_t* at = ippFirstAttribute(response); at; at = ippNextAttribute(response)) {
        if (ippGetGroupTag(at) == IPP_TAG_UNSUPPORTED_GROUP && ippGetName(at))
          a.unsupported.insert(ippGetName(at));
      }
      if (ipp_attribute_t* m = ippFindAttribute(response, "status-message", IPP_TAG_TEXT))
        a.message = ippGetString(m, 0, nullptr);
    }
    ippDelete(response);
    httpClose(http);
    return a;
  }

  // A Print-Job with the document in the same request. The name becomes the job-name, from which
  // the folder device's file name is made, and the attributes in more go in after the operation
  // attributes.
  Answer print(const std::string& name, const char* format, const std::string& document,
               const Attributes& more = {}) const {
    return send(
        IPP_OP_PRINT_JOB,
        [&](ipp_t* r) {
          ippAddString(r, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, name.c_str());
          // A null format leaves document-format out of the request altogether.
          if (format)
            ippAddString(r, IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr,
                         format);
          if (more) more(r);
        },
        document);
  }

  // A job's state, message and reasons once it is over (or the state it
  // is in when `limit` passes).
  struct JobEnd {
    // Pending is the value left when a query fails, so jobEnd takes a missed answer as a job not
    // yet over and asks again until its limit.
    ipp_jstate_t state = IPP_JSTATE_PENDING;
    std::string message;
    std::set<std::string> reasons;
  };
  JobEnd jobEnd(int id, std::chrono::seconds limit = std::chrono::seconds(60)) const {
    JobEnd end;
    const auto until = Clock::now() + limit;
    // Asks at least once, whatever the limit, then every 50 ms. When time runs out, the last state
    // seen is returned, so callers must check the state and not assume that the job ended.
    do {
      end = job(id);
      // The IPP job states are numbered so that canceled (7), aborted (8) and completed (9) come
      // last; pending, held, processing and stopped lie below them.
      if (end.state >= IPP_JSTATE_CANCELED) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (Clock::now() < until);
    return end;
  }
  // A single query without waiting. ippFindAttribute finds nothing in a null response, so a failed
  // request falls through to the defaults of JobEnd.
  JobEnd job(int id) const {
    JobEnd end;
    http_t* http = httpConnect2("localhost", server_.port(), nullptr, AF_UNSPEC,
                                HTTP_ENCRYPTION_NEVER, 1, 10000, nullptr);
    if (!http) return end;
    ipp_t* request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
                 server_.uri(printer_).c_str());
    ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", id);
    ipp_t* response = cupsDoRequest(http, request, ("/ipp/print/" + printer_).c_str());
    if (ipp_attribute_t* s = ippFindAttribute(response, "job-state", IPP_TAG_ENUM))
      end.state = static_cast<ipp_jstate_t>(ippGetInteger(s, 0));
    if (ipp_attribute_t* m = ippFindAttribute(response, "job-state-message", IPP_TAG_TEXT))
      end.message = ippGetString(m, 0, nullptr);
    if (ipp_attribute_t* r = ippFindAttribute(response, "job-state-reasons", IPP_TAG_KEYWORD)) {
      for (int i = 0; i < ippGetCount(r); ++i) end.reasons.insert(ippGetString(r, i, nullptr));
    }
    ippDelete(response);
    httpClose(http);
    return end;
  }

  // Success here means that the cancel was accepted; the job may need a little longer to reach its
  // final state, which jobEnd waits for.
  Answer cancel(int id) const {
    return send(IPP_OP_CANCEL_JOB, [id](ipp_t* r) {
      ippAddInteger(r, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", id);
    });
  }

  // The printer's state reasons; empty when it did not answer.
  std::set<std::string> printerReasons() const {
    // A printer with nothing to report sends the keyword none, so an empty set means a failed
    // request and not a healthy printer. The method answers depends on this.
    std::set<std::string> reasons;
    http_t* http = httpConnect2("localhost", server_.port(), nullptr, AF_UNSPEC,
                                HTTP_ENCRYPTION_NEVER, 1, 10000, nullptr);
    if (!http) return reasons;
    ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
                 server_.uri(printer_).c_str());
    ipp_t* response = cupsDoRequest(http, request, ("/ipp/print/" + printer_).c_str());
    if (ipp_attribute_t* r = ippFindAttribute(response, "printer-state-reasons", IPP_TAG_KEYWORD)) {
      for (int i = 0; i < ippGetCount(r); ++i) reasons.insert(ippGetString(r, i, nullptr));
    }
    ippDelete(response);
    httpClose(http);
    return reasons;
  }

  // The server still answers: the printer's attributes come whole.
  bool answers() const { return !printerReasons().empty(); }

 private:
  // A reference, not a copy: the port and the printer's address are asked of the running server at
  // each request.
  const PrinterAppServer& server_;
  std::string printer_;
};

// ---- The server ----------------------------------------------------------

class JobSafety : public ::testing::Test {
 protected:
  // A server and a printer of its own for each test, so device files, job numbers and the log
  // start fresh. A failed assertion here keeps the test's body from running.
  void SetUp() override {
    const std::string why = server.start();
    ASSERT_TRUE(why.empty()) << why;
    ASSERT_EQ(server.addPrinter(kPrinter, "epson-rx80"), "");
  }
  // Makes a clean stop part of every test: a job thread or connection that keeps the server from
  // ending fails the test that caused it.
  void TearDown() override { EXPECT_TRUE(server.stop()) << "the server outlived SIGTERM by 10 s"; }

  // Takes the file's full name in the device's folder, with the .prn ending, because the tests on
  // job names check that name as well.
  std::string printed(const std::string& fileName) const {
    return PrinterAppServer::slurp(server.deviceDir(kPrinter) / fileName);
  }
  // What `gridweaver print` sends for this text with these words.
  std::string printCommand(const std::string& text, const std::vector<std::string>& words) {
    // Both file names are fixed, so each call overwrites the files of the one before. Call it from
    // one thread at a time.
    const fs::path in = server.dir() / "expected.txt";
    const fs::path out = server.dir() / "expected.prn";
    writeFile(in, text);
    // Removed first, so that a command that writes nothing cannot leave the bytes of an earlier
    // call to be compared.
    fs::remove(out);
    std::vector<std::string> args = {GW_BINARY, "print", "-q", "-o", out.string()};
    args.insert(args.end(), words.begin(), words.end());
    args.push_back(in.string());
    const BoundedResult r = gwtest::runBounded(args, std::chrono::seconds(60));
    // Exit status 1 is accepted as well as 0, and the output is read in either case; callers that
    // need bytes must check that the result is not empty.
    EXPECT_TRUE(r.status == 0 || r.status == 1) << r.err;
    return PrinterAppServer::slurp(out);
  }

  // The path /ipp/print/rx is written out in ThePrinterSaysWhichFormatsItPrints, so a change of
  // name has to be made there too.
  static constexpr const char* kPrinter = "rx";
  PrinterAppServer server;
  // Declared after the server, to which it holds a reference.
  Ipp ipp{server, kPrinter};
};

// ---- Documents the printer cannot print: refused or aborted, named --------

struct DocumentCase {
  // Used as the job's name, which the abort message must repeat, and as the test's name once
  // punctuation is replaced. Two rows must therefore still differ after that change.
  const char* name;
  const char* format;
  // A function, so the bytes are built when the case runs and not while the table is being set up.
  std::function<std::string()> document;
  // Refused at the request with this status, or (IPP_STATUS_OK) taken and
  // ended aborted with `says` in its message.
  ipp_status_t status;
  // Read only for documents that are taken and then aborted; rows refused at the request leave it
  // out.
  const char* says = "";
};

// Makes googletest show a row by its name in its messages.
void PrintTo(const DocumentCase& c, std::ostream* os) { *os << c.name; }

class BadDocuments : public JobSafety, public ::testing::WithParamInterface<DocumentCase> {};

// Each row goes through one of two ways: refused in the answer to Print-Job, or taken and aborted
// while it is processed. Both end with the same check that the printer still completes a good
// page.
TEST_P(BadDocuments, AreRefusedOrAbortedWithTheReasonAndTheServerGoesOn) {
  const DocumentCase& c = GetParam();
  const std::string document = c.document();
  // urfOfWidth returns an empty string when libcups writes another layout than expected. Without
  // this stop, the request would go out with no document and test something else.
  ASSERT_FALSE(document.empty());
  const Answer a = ipp.print(c.name, c.format, document);
  ASSERT_TRUE(a.answered) << "no answer: " << a.message;
  EXPECT_EQ(a.status, c.status) << ippErrorString(a.status) << ": " << a.message;
  if (c.status == IPP_STATUS_OK && a.jobId > 0) {
    const Ipp::JobEnd end = ipp.jobEnd(a.jobId);
    EXPECT_EQ(end.state, IPP_JSTATE_ABORTED) << end.message;
    // The job's name and the reason are looked for separately, so the message for wide-gray.pwg
    // must hold both its name with a colon and the words about 4000 dots.
    EXPECT_NE(end.message.find(std::string(c.name) + ": "), std::string::npos) << end.message;
    EXPECT_NE(end.message.find(c.says), std::string::npos) << end.message;
  }
  ASSERT_TRUE(server.running());
  EXPECT_TRUE(ipp.answers());
  // The printer goes on printing: a good page after the bad one.
  const Answer next = ipp.print("next.pwg", "image/pwg-raster", raster({{}}));
  // The page just sent is a PageSpec with all its defaults: 612 by 792 dots, 1 bit, 72 dpi,
  // complete. It shows that the bad job left nothing behind that stops the next one.
  ASSERT_EQ(next.status, IPP_STATUS_OK);
  EXPECT_EQ(ipp.jobEnd(next.jobId).state, IPP_JSTATE_COMPLETED);
}

INSTANTIATE_TEST_SUITE_P(
    EachCase, BadDocuments,
    ::testing::Values(
        DocumentCase{"wide-gray.pwg", "image/pwg-raster",
                     [] {
                       // Gray takes a byte for each dot, so a line is 4000 bytes long, against 612
                       // for a page of the usual width.
                       return raster({{"sgray_8", 72, 4000, 64}});
                     },
                     IPP_STATUS_OK, "page 1: the page is 4000 dots wide"},
        DocumentCase{"wide-black.pwg", "image/pwg-raster",
                     [] {
                       // At 1 bit a dot this line has only 1125 bytes, fewer than the gray page
                       // above, so the limit has to be on dots and not on bytes.
                       return raster({{"black_1", 72, 9000, 64}});
                     },
                     IPP_STATUS_OK, "9000 dots wide"},
        DocumentCase{"wrapping-width.urf", "image/urf", [] { return urfOfWidth(0x20000001u); },
                     IPP_STATUS_OK, "not printed"},
        DocumentCase{"fine.pwg", "image/pwg-raster",
                     [] {
                       // 2550 dots at 300 dpi are 8.5 inches, an ordinary paper width; the
                       // expected message is about the resolution and not the width.
                       return raster({{"black_1", 300, 2550, 300}});
                     },
                     IPP_STATUS_OK, "the page is 300x300 dpi"},
        DocumentCase{"tall.pwg", "image/pwg-raster",
                     [] {
                       // The header announces 5000 lines but 10 are sent. The message expected is
                       // about the length, so the height must be judged before the missing lines
                       // are noticed.
                       return raster({{"black_1", 72, 612, 5000, 10}});
                     },
                     IPP_STATUS_OK, "5000 dots long"},
        DocumentCase{"colour.pwg", "image/pwg-raster",
                     [] {
                       // Three colours of 8 bits make the 24 bits a dot that the message names;
                       // width and resolution are those of a good page.
                       return raster({{"srgb_8", 72, 612, 16}});
                     },
                     IPP_STATUS_OK, "24 bits a dot"},
        DocumentCase{"cut.pwg", "image/pwg-raster",
                     [] {
                       // A header for 792 lines followed by 100, so the stream ends in the middle
                       // of the page.
                       return raster({{"black_1", 72, 612, 792, 100}});
                     },
                     IPP_STATUS_OK, "page 1 ends after"},
        DocumentCase{"cut.urf", "image/urf",
                     [] {
                       // The same cut in Apple raster: 16 of the 800 lines are sent, and the
                       // message must give the number announced.
                       return raster({{"sgray_8", 72, 612, 800, 16}}, true);
                     },
                     IPP_STATUS_OK, "of its 800 lines"},
        DocumentCase{"few-pages.pwg", "image/pwg-raster",
                     [] {
                       // The value ~0u only keeps linesSent at all its lines so that the page
                       // count can be given. The page itself is whole; the total of 5 in its
                       // header is what fails.
                       return raster({{"black_1", 72, 612, 792, ~0u, 5}});
                     },
                     IPP_STATUS_OK, "it says 5 pages and has 1"},
        DocumentCase{"garbage.pwg", "image/pwg-raster",
                     [] { return std::string("RaS2") + std::string(3000, '\x7f'); }, IPP_STATUS_OK,
                     "not printed"},
        DocumentCase{"garbage.png", "image/png",
                     [] { return std::string("\x89PNG\r\n\x1a\n", 8) + std::string(4000, 'x'); },
                     IPP_STATUS_ERROR_DOCUMENT_FORMAT_NOT_SUPPORTED},
        DocumentCase{"letter.pdf", "application/pdf",
                     [] { return std::string("%PDF-1.4\n%%EOF\n"); },
                     IPP_STATUS_ERROR_DOCUMENT_FORMAT_NOT_SUPPORTED},
        DocumentCase{"unnamed.pdf", "application/octet-stream",
                     [] { return std::string("%PDF-1.4\n%%EOF\n"); },
                     IPP_STATUS_ERROR_DOCUMENT_FORMAT_NOT_SUPPORTED},
        DocumentCase{"picture.gif", "image/gif", [] { return std::string("GIF89a\x01\x00"); },
                     IPP_STATUS_ERROR_DOCUMENT_FORMAT_NOT_SUPPORTED},
        DocumentCase{"page.html", "text/html", [] { return std::string("<html></html>\n"); },
                     IPP_STATUS_ERROR_DOCUMENT_FORMAT_NOT_SUPPORTED},
        DocumentCase{"binary", "application/octet-stream",
                     [] { return std::string("\x1b@\x00\x01\x02\x03 binary", 13); },
                     IPP_STATUS_ERROR_DOCUMENT_FORMAT_NOT_SUPPORTED}),
    [](const ::testing::TestParamInfo<DocumentCase>& info) {
      std::string name = info.param.name;
      for (char& ch : name) {
        // Test names in googletest may hold only letters, digits and underscores, so wide-gray.pwg
        // becomes wide_gray_pwg. The cast is needed because isalnum is undefined for negative char
        // values.
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      }
      return name;
    });

TEST_F(JobSafety, ThePrinterSaysWhichFormatsItPrints) {
  http_t* http = httpConnect2("localhost", server.port(), nullptr, AF_UNSPEC, HTTP_ENCRYPTION_NEVER,
                              1, 10000, nullptr);
  ASSERT_NE(http, nullptr);
  ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
               server.uri(kPrinter).c_str());
  ipp_t* response = cupsDoRequest(http, request, "/ipp/print/rx");
  // A set, so the order in which the server lists the formats does not matter. The comparison
  // below is exact: a format added to the program or dropped from it has to be changed here too.
  std::set<std::string> formats;
  if (ipp_attribute_t* a = ippFindAttribute(response, "document-format-supported", IPP_TAG_ZERO)) {
    for (int i = 0; i < ippGetCount(a); ++i) formats.insert(ippGetString(a, i, nullptr));
  }
  ippDelete(response);
  httpClose(http);
  // The raw and text formats, the two raster ones, JPEG (bounded by the
  // library before it is decoded) and octet-stream, which is typed as it
  // arrives (text, or refused); no PNG.
  EXPECT_EQ(formats,
            (std::set<std::string>{"application/octet-stream", "application/vnd.gridweaver.escp",
                                   "image/jpeg", "image/pwg-raster", "image/urf", "text/plain"}));
}

// ---- Values checked at the request -----------------------------------------

struct ValueCase {
  // Goes to googletest unchanged, unlike the names of the document cases, so it may hold only
  // letters, digits and underscores.
  const char* name;
  Attributes attributes;
  const char* unsupported;  // the attribute the answer names
};

void PrintTo(const ValueCase& c, std::ostream* os) { *os << c.name; }

class BadValues : public JobSafety, public ::testing::WithParamInterface<ValueCase> {};

// Adds the value to the job group with an integer tag whatever type the attribute should have;
// rows use this to send a wrong type as well as a number out of range. The closure keeps the
// name's pointer, so pass string literals.
Attributes integer(const char* name, int value) {
  return [=](ipp_t* r) { ippAddInteger(r, IPP_TAG_JOB, IPP_TAG_INTEGER, name, value); };
}
Attributes keyword(const char* name, const char* value) {
  return [=](ipp_t* r) { ippAddString(r, IPP_TAG_JOB, IPP_TAG_KEYWORD, name, nullptr, value); };
}
Attributes boolean(const char* name, bool value) {
  return [=](ipp_t* r) { ippAddBoolean(r, IPP_TAG_JOB, name, value ? 1 : 0); };
}

TEST_P(BadValues, AreRefusedAtTheRequestAndNamedInTheUnsupportedGroup) {
  const ValueCase& c = GetParam();
  // The three operations must judge the values alike; a client that validates first would
  // otherwise be told yes and then be refused when it prints.
  for (ipp_op_t op : {IPP_OP_PRINT_JOB, IPP_OP_VALIDATE_JOB, IPP_OP_CREATE_JOB}) {
    const Answer a = ipp.send(
        op,
        [&](ipp_t* r) {
          // Belongs to the operation group, so it is added before the row's job attributes.
          ippAddString(r, IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr,
                       "text/plain");
          c.attributes(r);
        },
        op == IPP_OP_PRINT_JOB ? std::string("some text\n") : std::string());
    ASSERT_TRUE(a.answered) << ippOpString(op) << ": " << a.message;
    EXPECT_EQ(a.status, IPP_STATUS_ERROR_ATTRIBUTES_OR_VALUES)
        << ippOpString(op) << ": " << ippErrorString(a.status);
    // A refusal must not leave a job behind, which matters most for Create-Job, where a job would
    // otherwise wait for its document.
    EXPECT_EQ(a.jobId, 0) << ippOpString(op);
    EXPECT_TRUE(a.unsupported.count(c.unsupported)) << ippOpString(op);
  }
  // Nothing was printed, and the server goes on.
  EXPECT_TRUE(fs::is_empty(server.deviceDir(kPrinter)));
  EXPECT_TRUE(ipp.answers());
}

INSTANTIATE_TEST_SUITE_P(
    EachCase, BadValues,
    ::testing::Values(
        ValueCase{"first_page_0", integer("gridweaver-first-page", 0), "gridweaver-first-page"},
        ValueCase{"first_page_100", integer("gridweaver-first-page", 100), "gridweaver-first-page"},
        ValueCase{"first_page_minus_1", integer("gridweaver-first-page", -1),
                  "gridweaver-first-page"},
        ValueCase{"first_page_keyword", keyword("gridweaver-first-page", "five"),
                  "gridweaver-first-page"},
        ValueCase{"format_bogus", keyword("gridweaver-format", "bogus"), "gridweaver-format"},
        ValueCase{"format_integer", integer("gridweaver-format", 3), "gridweaver-format"},
        ValueCase{"format_two_values",
                  [](ipp_t* r) {
                    // Either value is good alone; having two for an attribute that takes one is
                    // the fault to be refused.
                    static const char* const two[] = {"two-pica", "three-elite"};
                    ippAddStrings(r, IPP_TAG_JOB, IPP_TAG_KEYWORD, "gridweaver-format", 2, nullptr,
                                  two);
                  },
                  "gridweaver-format"},
        ValueCase{"justify_keyword", keyword("gridweaver-justify", "yes"), "gridweaver-justify"},
        ValueCase{"page_numbers_integer", integer("gridweaver-page-numbers", 1),
                  "gridweaver-page-numbers"},
        ValueCase{"title_keyword", keyword("gridweaver-title", "true"), "gridweaver-title"},
        ValueCase{"wrap_integer", integer("gridweaver-wrap", 0), "gridweaver-wrap"},
        ValueCase{"encoding_bogus", keyword("gridweaver-encoding", "ebcdic"),
                  "gridweaver-encoding"},
        ValueCase{"encoding_boolean", boolean("gridweaver-encoding", true), "gridweaver-encoding"},
        ValueCase{"charset_bogus", keyword("gridweaver-charset", "klingon"), "gridweaver-charset"},
        ValueCase{"charset_integer", integer("gridweaver-charset", 437), "gridweaver-charset"},
        ValueCase{"copies_0", integer("copies", 0), "copies"},
        ValueCase{"copies_1000", integer("copies", 1000), "copies"},
        // ipp-attribute-fidelity true does not let a bad value through.
        ValueCase{"with_fidelity",
                  [](ipp_t* r) {
                    // An operation attribute, hence added before the job attribute with the bad
                    // value.
                    ippAddBoolean(r, IPP_TAG_OPERATION, "ipp-attribute-fidelity", 1);
                    ippAddInteger(r, IPP_TAG_JOB, IPP_TAG_INTEGER, "gridweaver-first-page", 0);
                  },
                  "gridweaver-first-page"}),
    [](const ::testing::TestParamInfo<ValueCase>& info) { return std::string(info.param.name); });

TEST_F(JobSafety, GoodValuesOfEveryKindAreTakenAsBefore) {
  const Answer a = ipp.print("good.txt", "text/plain", article(10), [](ipp_t* r) {
    ippAddString(r, IPP_TAG_JOB, IPP_TAG_KEYWORD, "gridweaver-format", nullptr, "three-elite");
    // 99 is the last page number taken; the table of bad values has 100 and 0 just outside the
    // range.
    ippAddInteger(r, IPP_TAG_JOB, IPP_TAG_INTEGER, "gridweaver-first-page", 99);
    ippAddBoolean(r, IPP_TAG_JOB, "gridweaver-justify", 0);
    ippAddString(r, IPP_TAG_JOB, IPP_TAG_KEYWORD, "gridweaver-charset", nullptr, "cp437");
    // A keyword sent as a name, as some clients send one.
    ippAddString(r, IPP_TAG_JOB, IPP_TAG_NAME, "gridweaver-encoding", nullptr, "utf-8");
  });
  ASSERT_EQ(a.status, IPP_STATUS_OK) << a.message;
  EXPECT_EQ(ipp.jobEnd(a.jobId).state, IPP_JSTATE_COMPLETED);
  // Finishing is not enough: equal bytes show that each of the values reached the print settings
  // and was not merely accepted.
  EXPECT_TRUE(printed("good.txt.prn") ==
              printCommand(article(10), {"-c", "3", "-s", "99", "--no-justify", "--charset",
                                         "cp437", "--encoding", "utf-8"}));
}

TEST_F(JobSafety, CopiesOfATextJobAreAllPrinted) {
  const Answer a = ipp.print("copies.txt", "text/plain", article(70), [](ipp_t* r) {
    ippAddInteger(r, IPP_TAG_JOB, IPP_TAG_INTEGER, "copies", 3);
  });
  ASSERT_EQ(a.status, IPP_STATUS_OK) << a.message;
  EXPECT_EQ(ipp.jobEnd(a.jobId).state, IPP_JSTATE_COMPLETED);
  const std::string want = printCommand(article(70), {"--copies", "3"});
  ASSERT_FALSE(want.empty());
  // Guards the comparison below: if the copies option did nothing on either side, both outputs
  // would be a single copy and still be equal.
  EXPECT_NE(want, printCommand(article(70), {}));
  EXPECT_TRUE(printed("copies.txt.prn") == want);
}

TEST_F(JobSafety, ARequestForEveryAttributeTenThousandTimesIsAnsweredAtOnce) {
  // The same keyword 10,000 times; a server that gathered all attributes again for each one would
  // do 10,000 times the work.
  std::vector<const char*> all(10000, "all");
  const auto start = Clock::now();
  const Answer a = ipp.send(
      IPP_OP_GET_PRINTER_ATTRIBUTES,
      [&](ipp_t* r) {
        ippAddStrings(r, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                      static_cast<int>(all.size()), nullptr, all.data());
      },
      {}, 30.0);
  EXPECT_TRUE(a.answered);
  EXPECT_EQ(a.status, IPP_STATUS_OK);
  // Measures the whole exchange. The timeout given to send covers only waits without data, so an
  // answer that trickled in could take longer without setting it off.
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(30));
  EXPECT_TRUE(ipp.answers());
}

// ---- Job names as file names --------------------------------------------

TEST_F(JobSafety, EachJobGetsAShortSafeFileOfItsOwn) {
  // 300 characters, more than common file systems allow in one name; the expected file keeps the
  // first 64 and adds the ending.
  const std::string longName(300, 'n');
  struct Named {
    std::string jobName;
    std::string file;  // in the folder device
  };
  // The order counts: the second same.txt gets -2 and the third -3, and the long name is numbered
  // after it is cut. Replacement goes byte by byte: in the last row the control byte and the two
  // bytes of the accented letter become three underscores. In ../../escape the leading dot and
  // both slashes change, while the other dots stay.
  const std::vector<Named> jobs = {
      {"same.txt", "same.txt.prn"},
      {"same.txt", "same.txt-2.prn"},
      {"same.txt", "same.txt-3.prn"},
      {longName, std::string(64, 'n') + ".prn"},
      {longName, std::string(64, 'n') + "-2.prn"},
      {"../../escape", "_._.._escape.prn"},
      {".hidden", "_hidden.prn"},
      {"a/b\\c d\x01\xc3\xa9", "a_b_c_d___.prn"},
  };
  std::vector<std::string> texts;
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    // A different text for each job, so a file overwritten by another job or holding the wrong one
    // does not compare equal.
    texts.push_back("job number " + std::to_string(i) + "\n");
    const Answer a = ipp.print(jobs[i].jobName, "text/plain", texts.back());
    ASSERT_EQ(a.status, IPP_STATUS_OK) << a.message;
    // Waits for each job before sending the next, which makes the numbers in the file names
    // predictable.
    EXPECT_EQ(ipp.jobEnd(a.jobId).state, IPP_JSTATE_COMPLETED) << i;
  }
  for (std::size_t i = 0; i < jobs.size(); ++i)
    EXPECT_TRUE(printed(jobs[i].file) == printCommand(texts[i], {})) << jobs[i].file;
  std::size_t files = 0;
  for (const auto& entry : fs::directory_iterator(server.deviceDir(kPrinter))) {
    (void)entry;
    ++files;
  }
  // With every expected file compared above, an equal count means that the folder holds no file
  // besides those.
  EXPECT_EQ(files, jobs.size());
  // Nothing was written outside the device's folder.
  EXPECT_FALSE(fs::exists(server.dir() / "escape.prn"));
  EXPECT_FALSE(fs::exists(server.dir().parent_path() / "escape.prn"));
}

// ---- Devices that fail -----------------------------------------------------

// A socket printer on loopback: takes `before` bytes, then resets the
// connection (0: reads at `bytesPerSecond` until told to stop). What it
// took is kept.
class SocketPrinter {
 public:
  // With resetAfter 0 the connection is never cut by count; with a rate of 0 it reads as fast as
  // data comes. The thread is started last, when the port is known and the socket is listening.
  explicit SocketPrinter(std::size_t resetAfter, std::size_t bytesPerSecond = 0)
      : resetAfter_(resetAfter), rate_(bytesPerSecond) {
    listener_ = gwtest::bindLoopback(port_);
    // A small receive window (taken on by each connection): a slow
    // printer holds little of what was sent.
    const int small = 4096;
    ::setsockopt(listener_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    ::listen(listener_, 4);
    thread_ = std::thread([this] { serve(); });
  }
  // The order matters: the flag ends the read loop, the shutdown wakes a thread blocked in accept,
  // and the socket is closed only after the join, so that the thread never uses a descriptor
  // already given up.
  ~SocketPrinter() {
    stop_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    thread_.join();
    ::close(listener_);
  }
  int port() const { return port_; }
  // From now on it reads this many bytes a second (0: as fast as they come).
  void setRate(std::size_t bytesPerSecond) { rate_ = bytesPerSecond; }
  // Returns a copy made under the lock, since the thread may be adding bytes at the same moment.
  std::string received() {
    const std::lock_guard<std::mutex> hold(lock_);
    return received_;
  }

 private:
  // Serves one connection after another. The count towards the reset starts anew with each, while
  // received_ goes on growing across all of them.
  void serve() {
    while (!stop_) {
      const int fd = ::accept(listener_, nullptr, nullptr);
      // Reached when the destructor shuts the listening socket down; the thread then ends.
      if (fd < 0) return;
      // Reads wait at most 0.1 seconds, so the loop comes back to look at stop_ even when the
      // client sends nothing.
      timeval tv{0, 100000};
      ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
      std::size_t took = 0;
      char buffer[1024];
      while (!stop_) {
        std::size_t want = sizeof buffer;
        // Never reads past the limit: with a limit of 100 and 60 bytes taken, at most 40 are asked
        // for.
        if (resetAfter_ > 0) want = std::min(want, resetAfter_ - took);
        // Read once for each turn, so the read size and the pause below agree even if setRate is
        // called in between.
        const std::size_t rate = rate_;
        // Twenty turns a second, one for each pause of 50 ms: 20 * 1024 bytes a second make 1024
        // bytes a turn.
        if (rate > 0) want = std::min(want, rate / 20);
        const ssize_t n = want == 0 ? 0 : ::read(fd, buffer, want);
        if (n > 0) {
          // Held only while bytes are added, not during the read, so a test asking for received()
          // does not wait for the network.
          const std::lock_guard<std::mutex> hold(lock_);
          received_.append(buffer, static_cast<std::size_t>(n));
          took += static_cast<std::size_t>(n);
        } else if (n == 0) {
          // The client closed the connection. A negative result, such as the timeout, takes
          // neither branch and the loop tries again.
          break;
        }
        if (resetAfter_ > 0 && took >= resetAfter_) break;
        if (rate > 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      // A reset, not a goodbye: linger 0.
      linger l{1, 0};
      ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
      ::close(fd);
    }
  }

  std::size_t resetAfter_;
  // Atomic because a test changes it through setRate while the thread is reading.
  std::atomic<std::size_t> rate_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  // Guards received_, which the thread writes and the test reads.
  std::mutex lock_;
  std::string received_;
  std::thread thread_;
};

TEST_F(JobSafety, APrinterThatResetsTheConnectionAbortsTheJobAndSaysWhy) {
  // Takes 100 bytes of each connection and then resets it; the three documents are all far larger,
  // so the failure comes in the middle of the printing.
  SocketPrinter printer(100);
  ASSERT_EQ(server
                .run({"add", "-d", "reset", "-m", "epson-rx80", "-v",
                      "socket://127.0.0.1:" + std::to_string(printer.port())})
                .status,
            0);
  Ipp reset(server, "reset");
  // Text, raster and raw data, so that a write error is shown to end each kind of job.
  for (const auto& [name, format, document] :
       std::vector<std::tuple<std::string, const char*, std::string>>{
           {"big.txt", "text/plain", article(20000)},
           {"pages.pwg", "image/pwg-raster", raster({{}, {}, {}})},
           {"raw.prn", "application/vnd.gridweaver.escp", std::string(200000, 'x')}}) {
    const Answer a = reset.print(name, format, document);
    ASSERT_EQ(a.status, IPP_STATUS_OK) << name << ": " << a.message;
    const Ipp::JobEnd end = reset.jobEnd(a.jobId);
    EXPECT_EQ(end.state, IPP_JSTATE_ABORTED) << name << ": " << end.message;
    // The message goes on with how much the printer took; that number is left out of the check, so
    // it may vary.
    EXPECT_NE(end.message.find(name + ": the printer failed (the printer took "), std::string::npos)
        << end.message;
    EXPECT_TRUE(reset.printerReasons().count("offline")) << name;
  }
  // Asked of the other printer: a failed device must not take the rest of the server with it.
  EXPECT_TRUE(ipp.answers());
}

TEST_F(JobSafety, AFifoAsAFileDeviceAbortsTheJobInsteadOfLosingIt) {
  // The library opens no FIFO as a file: device, and writes nothing there.
  const fs::path fifo = server.dir() / "devices" / "fifo";
  fs::create_directories(fifo.parent_path());
  // Nobody opens the reading end, so no byte written here could arrive; a job reported as
  // completed would be a lost one.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(
      server.run({"add", "-d", "fifo", "-m", "epson-rx80", "-v", "file://" + fifo.string()}).status,
      0);
  Ipp onFifo(server, "fifo");
  const Answer a = onFifo.print("lost.txt", "text/plain", article(100));
  // The request itself succeeds, because the device fails only when the job is printed; the error
  // has to show in the job's state.
  ASSERT_EQ(a.status, IPP_STATUS_OK) << a.message;
  const Ipp::JobEnd end = onFifo.jobEnd(a.jobId);
  EXPECT_EQ(end.state, IPP_JSTATE_ABORTED) << end.message;
  EXPECT_NE(end.message.find("lost.txt: the printer failed"), std::string::npos) << end.message;
}

TEST_F(JobSafety, ACancelOnASlowPrinterEndsTheJobWithinTwoSecondsAndEndsTheSheet) {
  SocketPrinter printer(0, 20 * 1024);
  ASSERT_EQ(server
                .run({"add", "-d", "slow", "-m", "epson-rx80", "-v",
                      "socket://127.0.0.1:" + std::to_string(printer.port())})
                .status,
            0);
  Ipp slow(server, "slow");
  for (const auto& [name, format, document] :
       std::vector<std::tuple<std::string, const char*, std::string>>{
           // More than the system's socket buffers hold.
           {"long.txt", "text/plain", article(300000)},
           {"pages.pwg", "image/pwg-raster", raster(std::vector<PageSpec>(150))}}) {
    // Set again for each document, since the round before left the printer reading at full speed.
    printer.setRate(20 * 1024);
    // The received bytes add up over both jobs, so progress is counted from here.
    const std::size_t before = printer.received().size();
    const Answer a = slow.print(name, format, document);
    ASSERT_EQ(a.status, IPP_STATUS_OK) << a.message;
    // Printing for a while.
    const auto until = Clock::now() + std::chrono::seconds(20);
    // 30,000 bytes at 20 KB a second take about 1.5 seconds. The text is about 11 million bytes,
    // some nine minutes at that rate, so the cancel surely finds the job still printing.
    while (printer.received().size() < before + 30000 && Clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Taken before the cancel is sent, so the two seconds cover the request, the job's stop and
    // the polling for its state.
    const auto asked = Clock::now();
    const Answer canceled = slow.cancel(a.jobId);
    ASSERT_EQ(canceled.status, IPP_STATUS_OK)
        << name << ": " << canceled.message << " (" << printer.received().size() << " bytes taken)";
    // Allows more than the two seconds checked below, so a late cancel shows as too slow and not
    // as a wrong state.
    const Ipp::JobEnd end = slow.jobEnd(a.jobId, std::chrono::seconds(10));
    EXPECT_EQ(end.state, IPP_JSTATE_CANCELED) << name;
    EXPECT_LT(Clock::now() - asked, std::chrono::seconds(2)) << name;
    // The printer, still reading (what the system held for it, now at
    // speed), gets the sheet's end: FF ESC "@" last.
    printer.setRate(0);
    const auto drained = Clock::now() + std::chrono::seconds(20);
    std::string got;
    for (;;) {
      got = printer.received();
      // Polls until the last three bytes are the sheet's end, because what was still in the
      // system's buffers arrives only after the job has ended.
      if (got.size() >= 3 && got.compare(got.size() - 3, 3, "\f\x1b@") == 0) break;
      if (Clock::now() > drained) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Stops the test before the subtraction below could wrap around on a shorter string.
    ASSERT_GE(got.size(), 3u);
    EXPECT_EQ(got.substr(got.size() - 3), "\f\x1b@") << name;
    // Text stops at a line end: the byte before the sheet's end is a
    // line feed, never the middle of a line or of a command.
    if (std::string(format) == "text/plain") {
      EXPECT_EQ(got[got.size() - 4], '\n') << name;
    }
  }
}

// ---- Raster beside text, and cancels before the start -------------------

TEST_F(JobSafety, RasterAndTextJobsFromManyClientsPrintOneAtATimeEachWhole) {
  constexpr int kClients = 8;
  constexpr int kJobsEach = 6;
  const std::string page = raster({{"black_1", 72, 612, 64}});
  // Sized before the threads start: each one writes only its own slots, so the vectors need no
  // lock.
  std::vector<Answer> answers(kClients * kJobsEach);
  std::vector<std::string> names(answers.size());
  {
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c) {
      clients.emplace_back([&, c] {
        for (int j = 0; j < kJobsEach; ++j) {
          // Numbers the jobs without overlap: client 2 with its job 3 is number 2 * 6 + 3 = 15.
          // Every third is raster, which makes 16 raster and 32 text jobs of the 48.
          const std::size_t i = static_cast<std::size_t>(c * kJobsEach + j);
          const bool isRaster = i % 3 == 0;
          names[i] = "mix-" + std::to_string(i) + (isRaster ? ".pwg" : ".txt");
          // A raster job is taken while another prints, as any job is
          // (never server-error-busy, whose road could lock the server).
          answers[i] = isRaster ? ipp.print(names[i], "image/pwg-raster", page)
                                : ipp.print(names[i], "text/plain", article(30));
        }
      });
    }
    for (std::thread& t : clients) t.join();
  }
  ASSERT_TRUE(server.running());
  // Made after the clients are joined and only once: the text jobs all have the same content.
  const std::string text = printCommand(article(30), {});
  std::string rasterBytes;
  for (std::size_t i = 0; i < answers.size(); ++i) {
    ASSERT_EQ(answers[i].status, IPP_STATUS_OK) << names[i] << ": " << answers[i].message;
    // All jobs are waited for before the first file is read in the loop below, so no file is
    // compared while it is still being written.
    EXPECT_EQ(ipp.jobEnd(answers[i].jobId).state, IPP_JSTATE_COMPLETED) << names[i];
  }
  for (std::size_t i = 0; i < answers.size(); ++i) {
    const std::string got = printed(names[i] + ".prn");
    if (i % 3 == 0) {
      // There is no print command to compare raster with here, so the first raster job's bytes are
      // the measure for the others; bytes mixed in from another job would make one differ.
      if (rasterBytes.empty()) rasterBytes = got;
      EXPECT_FALSE(got.empty()) << names[i];
      EXPECT_TRUE(got == rasterBytes) << names[i];
    } else {
      EXPECT_TRUE(got == text) << names[i];
    }
  }
}

TEST_F(JobSafety, ARasterJobIsStartedOnlyOnceItsDocumentIsAllIn) {
  // A raster document that comes slowly while another job prints and
  // ends: the printer, looking for its next job, must not start the raster
  // job before its last byte is in.
  SocketPrinter device(0, 100 * 1024);
  ASSERT_EQ(server
                .run({"add", "-d", "busy", "-m", "epson-rx80", "-v",
                      "socket://127.0.0.1:" + std::to_string(device.port())})
                .status,
            0);
  Ipp busy(server, "busy");
  const std::string page = raster({{"black_1", 72, 612, 200}, {"black_1", 72, 612, 200}});
  http_t* http = httpConnect2("localhost", server.port(), nullptr, AF_UNSPEC, HTTP_ENCRYPTION_NEVER,
                              1, 10000, nullptr);
  ASSERT_NE(http, nullptr);
  // Built by hand because Ipp::send writes a document in one go, and this test has to pause in the
  // middle of it.
  ipp_t* request = ippNewRequest(IPP_OP_PRINT_JOB);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
               server.uri("busy").c_str());
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, "tester");
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, "slow.pwg");
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr,
               "image/pwg-raster");
  const std::size_t half = page.size() / 2;
  // Announces the length of the whole page, so that after the first half the server knows that
  // more is to come.
  ASSERT_EQ(cupsSendRequest(http, request, "/ipp/print/busy", ippLength(request) + page.size()),
            HTTP_STATUS_CONTINUE);
  cupsWriteRequestData(http, page.data(), half);
  // Pushes out what libcups may still hold in its buffer, so the server really has the first half
  // during the pause.
  httpFlushWrite(http);
  // Another job meanwhile, printed whole (about 80 KB at 100 KB a second)
  // while the raster job's document is still coming.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const Answer text = busy.print("meanwhile.txt", "text/plain", article(1500));
  ASSERT_EQ(text.status, IPP_STATUS_OK) << text.message;
  // Once this job is over the printer is free and looks for its next one, which is the moment
  // under test. The pause after it gives a wrong start time to happen.
  EXPECT_EQ(busy.jobEnd(text.jobId).state, IPP_JSTATE_COMPLETED);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // Counted from the half, so an odd size loses no byte.
  cupsWriteRequestData(http, page.data() + half, page.size() - half);
  ipp_t* response = cupsGetResponse(http, "/ipp/print/busy");
  ASSERT_NE(response, nullptr);
  EXPECT_EQ(ippGetStatusCode(response), IPP_STATUS_OK);
  ipp_attribute_t* id = ippFindAttribute(response, "job-id", IPP_TAG_INTEGER);
  // Without a job-id this is 0, and the check for completed below then fails.
  const int rasterJob = id ? ippGetInteger(id, 0) : 0;
  ippDelete(response);
  // cupsSendRequest does not free the request, so it is freed here.
  ippDelete(request);
  httpClose(http);
  const Ipp::JobEnd slow = busy.jobEnd(rasterJob);
  EXPECT_EQ(slow.state, IPP_JSTATE_COMPLETED) << slow.message;
  // A job started too early could still end as completed after another try, so the log is searched
  // for the sign of it as well.
  EXPECT_EQ(PrinterAppServer::slurp(server.log()).find("the document is no longer there"),
            std::string::npos);
}

TEST_F(JobSafety, AJobCanceledBeforeItStartsNeverStarts) {
  // Jobs sent and canceled at once while others print: each canceled job
  // is canceled, printed nothing, and is listed once.
  constexpr int kJobs = 40;
  std::vector<int> ids;
  for (int i = 0; i < kJobs; ++i) {
    const Answer a = ipp.print("c-" + std::to_string(i) + ".txt", "text/plain", article(40));
    ASSERT_EQ(a.status, IPP_STATUS_OK);
    ids.push_back(a.jobId);
    // Only the odd jobs are canceled, and the answer is not checked: the job may already be over,
    // and then the refusal is right.
    if (i % 2 == 1) ipp.cancel(a.jobId);
  }
  for (int i = 0; i < kJobs; ++i) {
    const Ipp::JobEnd end = ipp.jobEnd(ids[static_cast<std::size_t>(i)]);
    const fs::path file = server.deviceDir(kPrinter) / ("c-" + std::to_string(i) + ".txt.prn");
    if (end.state == IPP_JSTATE_CANCELED) {
      // Canceled while pending: nothing; while printing: a sheet ended.
      const std::string got = fs::exists(file) ? PrinterAppServer::slurp(file) : std::string();
      // The test for empty comes first, because taking the last three bytes needs a string that
      // has them.
      EXPECT_TRUE(got.empty() || got.substr(got.size() - 3) == "\f\x1b@") << file;
    } else {
      // Done before its cancel came, or never canceled.
      EXPECT_EQ(end.state, IPP_JSTATE_COMPLETED) << "job " << i << ": " << end.message;
    }
    if (i % 2 == 0) {
      // The even jobs were never canceled, so completed is the only good end for them; a cancel
      // that hit its neighbour would show here.
      EXPECT_EQ(end.state, IPP_JSTATE_COMPLETED) << "job " << i;
    }
  }
  // Every job is listed once among the ended ones.
  const BoundedResult jobs = server.run({"jobs", "-d", kPrinter});
  std::map<int, int> listed;
  std::istringstream lines(jobs.out);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    int id = 0;
    // Counts lines that begin with a number, taken as the job's id; a line that begins with
    // anything else is passed over.
    if (words >> id) ++listed[id];
  }
  // Catches a job entered twice. An id that is not listed counts as 0 and passes.
  for (int id : ids) EXPECT_LE(listed[id], 1) << "job " << id;
  const std::string log = PrinterAppServer::slurp(server.log());
  EXPECT_EQ(log.find("the document is no longer there"), std::string::npos);
}

}  // namespace
