#include "printerapp/papplfixes.hpp"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "printerapp/jobgate.hpp"

extern "C" {
void* _papplJobProcess(pappl_job_t* job);
void _papplCopyAttributes(ipp_t* to, ipp_t* from, cups_array_t* ra, ipp_tag_t group, int quick);
}

namespace gw {

namespace {

// The library's own definition of a function the program replaces.
template <typename Function>
Function libraryFunction(const char* name) {
  void* found = ::dlsym(RTLD_NEXT, name);
  if (!found) {
    std::fprintf(stderr, "gridweaver-printer-app: libpappl has no %s (%s)\n", name, ::dlerror());
    std::abort();
  }
  return reinterpret_cast<Function>(found);
}

using JobProcess = void* (*)(pappl_job_t*);
using CopyAttributes = void (*)(ipp_t*, ipp_t*, cups_array_t*, ipp_tag_t, int);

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
  const bool jobs =
      ::dlsym(RTLD_DEFAULT, "_papplJobProcess") == reinterpret_cast<void*>(&_papplJobProcess);
  const bool copies = ::dlsym(RTLD_DEFAULT, "_papplCopyAttributes") ==
                      reinterpret_cast<void*>(&_papplCopyAttributes);
  if (jobs && copies) return "";
  if (jobs) return "_papplCopyAttributes";
  if (copies) return "_papplJobProcess";
  return "_papplJobProcess, _papplCopyAttributes";
}

}  // namespace gw

extern "C" void* _papplJobProcess(pappl_job_t* job) {
  static const auto process = gw::libraryFunction<gw::JobProcess>("_papplJobProcess");
  gw::PrinterGate& gate = gw::printerGate(papplPrinterGetID(papplJobGetPrinter(job)));
  const std::lock_guard<std::mutex> one(gate.oneJob);
  // Deleted while this thread waited: its jobs are gone with it.
  if (gate.deleted) return nullptr;
  // Only a pending job has not been started: once a thread runs it, it is
  // processing and then ended, and never pending again.
  if (papplJobGetState(job) != IPP_JSTATE_PENDING) {
    papplLogJob(job, PAPPL_LOGLEVEL_DEBUG, "Started again; already printed or cancelled.");
    return nullptr;
  }
  return process(job);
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
