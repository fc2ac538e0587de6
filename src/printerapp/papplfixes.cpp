#include "printerapp/papplfixes.hpp"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "printerapp/deviceport.hpp"
#include "printerapp/drivers.hpp"
#include "printerapp/jobgate.hpp"
#include "printerapp/libraryfunction.hpp"

extern "C" {
void* _papplJobProcess(pappl_job_t* job);
void _papplCopyAttributes(ipp_t* to, ipp_t* from, cups_array_t* ra, ipp_tag_t group, int quick);
void _papplJobProcessRaster(pappl_job_t* job, pappl_client_t* client);
void _papplJobCopyDocumentData(pappl_client_t* client, pappl_job_t* job);
void _papplJobCopyAttributesNoLock(pappl_job_t* job, pappl_client_t* client, cups_array_t* ra);
void _papplJobSubmitFile(pappl_job_t* job, const char* filename);
bool _papplJobValidateDocumentAttributes(pappl_client_t* client);
}

namespace gw {

namespace {

using JobProcess = void* (*)(pappl_job_t*);
using CopyAttributes = void (*)(ipp_t*, ipp_t*, cups_array_t*, ipp_tag_t, int);
using JobCancel = void (*)(pappl_job_t*);
using CopyDocumentData = void (*)(pappl_client_t*, pappl_job_t*);
using AddFilter = void (*)(pappl_system_t*, const char*, const char*, pappl_mime_filter_cb_t,
                           void*);
using ValidateDocument = bool (*)(pappl_client_t*);
using RequestedArray = cups_array_t* (*)(ipp_t*);

// libcups shares a collection value even in a copy by value, counting its
// users without a lock: every copy from a printer's or a job's attributes,
// and every giving up of a shared collection, is made under this lock.
std::mutex sharedCollections;

ipp_t* ownCopy(ipp_t* shared);

// Gives each collection value of a message of this thread's own a copy that
// shares nothing (collections within collections too).
void makeCollectionsOwn(ipp_t* message) {
  for (ipp_attribute_t* a = ippFirstAttribute(message); a; a = ippNextAttribute(message)) {
    if (ippGetValueTag(a) != IPP_TAG_BEGIN_COLLECTION) continue;
    for (int i = 0; i < ippGetCount(a); ++i) {
      ipp_t* own = ownCopy(ippGetCollection(a, i));
      ippSetCollection(message, &a, i, own);  // gives up the shared one
      ippDelete(own);                         // the message holds it now
    }
  }
}

ipp_t* ownCopy(ipp_t* shared) {
  ipp_t* copy = ippNew();
  ippCopyAttributes(copy, shared, 0, nullptr, nullptr);
  makeCollectionsOwn(copy);
  return copy;
}

}  // namespace

const char* papplFixesMissing() {
  static const std::string missing = [] {
    const struct {
      const char* name;
      void* ours;
    } replaced[] = {
        {"_papplJobProcess", reinterpret_cast<void*>(&_papplJobProcess)},
        {"_papplCopyAttributes", reinterpret_cast<void*>(&_papplCopyAttributes)},
        {"_papplJobProcessRaster", reinterpret_cast<void*>(&_papplJobProcessRaster)},
        {"_papplJobCopyDocumentData", reinterpret_cast<void*>(&_papplJobCopyDocumentData)},
        {"_papplJobValidateDocumentAttributes",
         reinterpret_cast<void*>(&_papplJobValidateDocumentAttributes)},
        {"papplJobCancel", reinterpret_cast<void*>(&papplJobCancel)},
        {"papplSystemAddMIMEFilter", reinterpret_cast<void*>(&papplSystemAddMIMEFilter)},
        {"ippCreateRequestedArray", reinterpret_cast<void*>(&ippCreateRequestedArray)},
    };
    std::string names;
    for (const auto& r : replaced) {
      if (::dlsym(RTLD_DEFAULT, r.name) == r.ours) continue;
      if (!names.empty()) names += ", ";
      names += r.name;
    }
    return names;
  }();
  return missing.c_str();
}

}  // namespace gw

extern "C" void* _papplJobProcess(pappl_job_t* job) {
  static const auto process = gw::libraryFunction<gw::JobProcess>("_papplJobProcess");
  gw::PrinterGate& gate = gw::printerGate(papplPrinterGetID(papplJobGetPrinter(job)));
  const std::lock_guard<std::mutex> one(gate.oneJob);
  // Deleted while this thread waited: its jobs are gone with it.
  if (gate.deleted) return nullptr;
  // Only a pending job has not been started: once a thread runs it, it is
  // processing and then ended, and never pending again. The claim and a
  // cancel come one at a time (jobgate.hpp).
  if (!gw::claimJobStart(job)) {
    papplLogJob(job, PAPPL_LOGLEVEL_DEBUG,
                "Not started: printed already, cancelled, or its document is still coming in.");
    return nullptr;
  }
  void* result = process(job);
  gw::releaseJobStart(job);
  return result;
}

extern "C" void papplJobCancel(pappl_job_t* job) {
  static const auto cancel = gw::libraryFunction<gw::JobCancel>("papplJobCancel");
  if (job) gw::cancelJob(job, cancel);
}

// A PWG or Apple raster document arrives as every other document does: into
// the spool, to be printed by the job thread of its printer, one job after
// the other, by the program's own raster filter (drivers.hpp), which looks
// at every page before it prints a line of it. (The library would print
// it from the client's thread as it comes, beside whatever job the
// printer's own thread prints, and draw the client's page into a line
// buffer sized for the printer's.)
namespace gw {
namespace {

// The client's raster document into the spool, then submitted as any
// other document is. False when the job was canceled meanwhile (its file
// is gone again).
bool spoolRaster(pappl_job_t* job, pappl_client_t* client) {
  http_t* http = papplClientGetHTTP(client);
  char filename[1024] = "";
  const int fd = papplJobOpenFile(job, filename, sizeof filename, nullptr, nullptr, "w");
  bool ok = fd >= 0;
  if (!ok)
    papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "Cannot spool the raster document: %s",
                std::strerror(errno));
  char buffer[16 * 1024];
  unsigned long long total = 0;
  for (;;) {
    const ssize_t n = httpRead2(http, buffer, sizeof buffer);
    if (n < 0) {
      // The client went away: what came is printed as far as it goes, and
      // the raster filter tells the page that was cut.
      papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "The raster document was cut off after %llu bytes.",
                  total);
      break;
    }
    if (n == 0) break;
    if (ok && ::write(fd, buffer, static_cast<std::size_t>(n)) != n) {
      papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "Cannot spool the raster document: %s",
                  std::strerror(errno));
      ok = false;
    }
    total += static_cast<unsigned long long>(n);
  }
  if (fd >= 0 && ::close(fd) != 0) ok = false;
  if (!ok && *filename) ::unlink(filename);
  papplLogJob(job, PAPPL_LOGLEVEL_INFO, "Received %llu bytes of raster data.", total);
  if (papplJobGetState(job) >= IPP_JSTATE_CANCELED) {
    if (*filename) ::unlink(filename);
    return false;
  }
  // A document that could not be spooled is submitted all the same: the
  // job thread finds no file and ends the job aborted, saying so.
  _papplJobSubmitFile(job, *filename ? filename : "/nonexistent/raster");
  return true;
}

}  // namespace
}  // namespace gw

extern "C" void _papplJobProcessRaster(pappl_job_t* job, pappl_client_t* client) {
  gw::spoolRaster(job, client);
}

// The library takes a raster document only while the printer is idle, and
// answers server-error-busy otherwise by a road that locks the printer
// before the system, the other way round from the main loop's saving of
// the state: a raster job sent while another prints could stop the whole
// server. The program takes it as any document, into the spool (the job
// is held until it is all in), and answers as the library does.
extern "C" void _papplJobCopyDocumentData(pappl_client_t* client, pappl_job_t* job) {
  static const auto copyData =
      gw::libraryFunction<gw::CopyDocumentData>("_papplJobCopyDocumentData");
  const char* format = papplJobGetFormat(job);
  if (!format ||
      (std::strcmp(format, "image/pwg-raster") != 0 && std::strcmp(format, "image/urf") != 0)) {
    copyData(client, job);
    return;
  }
  // The answer is made while the job is still held, before any thread
  // of the printer's may touch it, and says what it is once submitted.
  papplClientRespondIPP(client, IPP_STATUS_OK, nullptr);
  cups_array_t* ra = cupsArrayNew(
      [](void* a, void* b, void*) {
        return std::strcmp(static_cast<const char*>(a), static_cast<const char*>(b));
      },
      nullptr);
  for (const char* name :
       {"job-id", "job-state", "job-state-message", "job-state-reasons", "job-uri"})
    cupsArrayAdd(ra, const_cast<char*>(name));
  _papplJobCopyAttributesNoLock(job, client, ra);
  cupsArrayDelete(ra);
  const bool submitted = gw::spoolRaster(job, client);
  ipp_t* response = papplClientGetResponse(client);
  if (ipp_attribute_t* state = ippFindAttribute(response, "job-state", IPP_TAG_ENUM))
    ippSetInteger(response, &state, 0, submitted ? IPP_JSTATE_PENDING : IPP_JSTATE_CANCELED);
}

// The library's PNG filter is left out: on a damaged file it loops for
// ever between libpng and its error handler, in the job thread, past any
// cancel and any shutdown. (Its JPEG filter stays: libjpeg's errors end
// the job, and the picture's size is bounded before it is decoded.) What
// the printer takes is what document-format-supported lists.
extern "C" void papplSystemAddMIMEFilter(pappl_system_t* system, const char* srctype,
                                         const char* dsttype, pappl_mime_filter_cb_t cb,
                                         void* data) {
  static const auto add = gw::libraryFunction<gw::AddFilter>("papplSystemAddMIMEFilter");
  if (srctype && std::strcmp(srctype, "image/png") == 0) return;
  add(system, srctype, dsttype, cb, data);
}

// The library checks a job's document attributes; the program checks the
// document's format, which the library means to but does not, and its own
// attributes (drivers.hpp).
extern "C" bool _papplJobValidateDocumentAttributes(pappl_client_t* client) {
  static const auto validate =
      gw::libraryFunction<gw::ValidateDocument>("_papplJobValidateDocumentAttributes");
  const bool documentOk = validate(client);
  const bool ours = gw::checkJobRequest(client);
  if (!documentOk || !ours) {
    // ipp-attribute-fidelity true would have the library take the job
    // whatever was refused here.
    ipp_t* request = papplClientGetRequest(client);
    if (ipp_attribute_t* fidelity =
            ippFindAttribute(request, "ipp-attribute-fidelity", IPP_TAG_ZERO))
      ippDeleteAttribute(request, fidelity);
    return false;
  }
  return true;
}

// requested-attributes, each name once: the library's list of what to
// answer grows by every value given, so 10,000 values of "all" would keep
// a core busy for minutes. More names than IPP has are cut.
extern "C" cups_array_t* ippCreateRequestedArray(ipp_t* request) {
  static const auto create = gw::libraryFunction<gw::RequestedArray>("ippCreateRequestedArray");
  ipp_attribute_t* requested =
      request ? ippFindAttribute(request, "requested-attributes", IPP_TAG_KEYWORD) : nullptr;
  const int count = requested ? ippGetCount(requested) : 0;
  if (count <= 1) return create(request);
  constexpr std::size_t kMostNames = 1024;
  std::set<std::string> seen;
  std::vector<const char*> names;
  for (int i = 0; i < count && names.size() < kMostNames; ++i) {
    const char* name = ippGetString(requested, i, nullptr);
    if (name && seen.insert(name).second) names.push_back(name);
  }
  if (names.size() == static_cast<std::size_t>(count)) return create(request);
  ipp_t* shorter = ippNewRequest(ippGetOperation(request));
  ippAddStrings(shorter, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                static_cast<int>(names.size()), nullptr, names.data());
  cups_array_t* array = create(shorter);
  ippDelete(shorter);
  return array;
}

extern "C" void _papplCopyAttributes(ipp_t* to, ipp_t* from, cups_array_t* ra, ipp_tag_t group,
                                     int) {
  static const auto copy = gw::libraryFunction<gw::CopyAttributes>("_papplCopyAttributes");
  // The library's choice of attributes, copied by value into a message of
  // this answer's own, then into the answer.
  const std::lock_guard<std::mutex> one(gw::sharedCollections);
  ipp_t* part = ippNew();
  copy(part, from, ra, group, 0);
  gw::makeCollectionsOwn(part);
  ippCopyAttributes(to, part, 0, nullptr, nullptr);
  ippDelete(part);
}
