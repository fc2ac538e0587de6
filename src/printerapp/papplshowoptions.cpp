// `options -d PRINTER` lists libpappl's own job and printer options only: the
// program's replacement prints the text job's attributes the printer
// advertises after them (linked into the printer application alone, as
// papplfixes.cpp is).
#include <dlfcn.h>
#include <pappl/pappl.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "printerapp/attributewords.hpp"

extern "C" {
// Private functions of the library, declared by hand; their signatures must match the library's,
// as the linker compares names only.
int _papplMainloopShowOptions(const char* baseName, int numOptions, cups_option_t* options);
void _papplMainloopAddPrinterURI(ipp_t* request, const char* printerName, char* resource,
                                 size_t size);
http_t* _papplMainloopConnect(const char* baseName, bool autoStart);
http_t* _papplMainloopConnectURI(const char* baseName, const char* printerUri, char* resource,
                                 size_t size);
char* _papplMainloopGetDefaultPrinter(http_t* http, char* buffer, size_t size);
}

namespace {

using ShowOptions = int (*)(const char*, int, cups_option_t*);

// The printer's attributes, asked for as the library's `options` asks.
ipp_t* printerAttributes(const char* baseName, int numOptions, cups_option_t* options) {
  // Starting value only: the calls given this buffer can put the chosen printer's own path in it,
  // and the request is sent to whatever it then holds.
  char resource[1024] = "/ipp/print";
  const char* uri = cupsGetOption("printer-uri", numOptions, options);
  // A printer-uri names its server itself; otherwise the local server is used, and started if need
  // be.
  http_t* http = uri ? _papplMainloopConnectURI(baseName, uri, resource, sizeof resource)
                     : _papplMainloopConnect(baseName, true);
  if (!http) return nullptr;
  ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
  char name[256] = "";
  if (uri) {
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
  } else {
    const char* printer = cupsGetOption("printer-name", numOptions, options);
    if (!printer) printer = _papplMainloopGetDefaultPrinter(http, name, sizeof name);
    if (!printer) {
      // cupsDoRequest, which would free the request, is not reached on this path, so it is freed
      // here with the connection.
      ippDelete(request);
      httpClose(http);
      return nullptr;
    }
    _papplMainloopAddPrinterURI(request, printer, resource, sizeof resource);
  }
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
               cupsUser());
  // Frees the request whether or not it succeeds. The answer, possibly null, is the caller's to
  // delete.
  ipp_t* answer = cupsDoRequest(http, request, resource);
  httpClose(http);
  return answer;
}

}  // namespace

extern "C" int _papplMainloopShowOptions(const char* baseName, int numOptions,
                                         cups_option_t* options) {
  // RTLD_NEXT searches past the program; the default search could find this very function, which
  // would then call itself without end.
  static const auto show =
      reinterpret_cast<ShowOptions>(::dlsym(RTLD_NEXT, "_papplMainloopShowOptions"));
  if (!show) {
    std::fprintf(stderr, "%s: libpappl has no _papplMainloopShowOptions\n", baseName);
    return 1;
  }
  const int status = show(baseName, numOptions, options);
  // The library has failed, so its status is passed on and no second request is made.
  if (status != 0) return status;
  ipp_t* attrs = printerAttributes(baseName, numOptions, options);
  // The words are copied into a string, so the attributes can be deleted before printing. If the
  // second request gets no answer, the list is empty, nothing is added and the status stays 0,
  // since the library's own part succeeded.
  const std::string listed = attrs ? gw::textJobOptions(attrs) : std::string();
  ippDelete(attrs);
  if (!listed.empty()) std::printf("\nText job options:\n%s", listed.c_str());
  return 0;
}
