#include "modules/loader.hpp"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <map>
#include <mutex>

#include "modules/entries.hpp"
#include "ports/netentries.hpp"
#include "preview/previewentries.hpp"
#include "text/icuentries.hpp"
#include "window/frontend.hpp"

// Where the modules are, relative to the directory of the running program;
// the build tree lays its files out as an installation does, so the one
// path serves both.
#ifndef GW_MODULE_DIR
#error "GW_MODULE_DIR names the module directory relative to the program's"
#endif

namespace gw {

namespace {

std::string programDirectory() {
  char path[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return ".";
  std::string dir(path, static_cast<std::size_t>(n));
  const std::size_t slash = dir.rfind('/');
  return slash == std::string::npos ? "." : dir.substr(0, slash);
}

}  // namespace

void* moduleEntry(const char* fileName, const char* symbol, std::string& error) {
  static std::mutex mutex;
  static std::map<std::string, void*> loaded;
  std::lock_guard lock(mutex);
  void*& handle = loaded[fileName];
  const std::string path = programDirectory() + "/" GW_MODULE_DIR "/" + fileName;
  if (!handle) {
    // Only the one directory fixed relative to the program when it was
    // built: a module is never looked up on a search path that the
    // environment could change.
    handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      const char* why = ::dlerror();
      error = why ? why : ("cannot load " + path);
      return nullptr;
    }
  }
  void* entry = ::dlsym(handle, symbol);
  if (!entry) error = path + ": no entry " + symbol;
  return entry;
}

namespace {

// A module's table, loaded the first time it is asked for: the module's own,
// or a stub table that says why it could not be had. Either is kept for the
// rest of the run.
template <class Entries>
const Entries& loadedTable(const char* fileName, const char* symbol) {
  static const Entries table = [&] {
    std::string error;
    using Entry = const Entries*();
    auto* entry = reinterpret_cast<Entry*>(moduleEntry(fileName, symbol, error));
    const Entries* own = entry ? entry() : nullptr;
    if (own) return *own;
    Entries stub;
    stub.missing = error.empty() ? std::string(fileName) + ": no entry table" : error;
    return stub;
  }();
  return table;
}

const IcuEntries& loadedIcuEntries() { return loadedTable<IcuEntries>(kIcuModule, kIcuEntries); }
const NetEntries& loadedNetEntries() { return loadedTable<NetEntries>(kNetModule, kNetEntries); }
const PreviewEntries& loadedPreviewEntries() {
  return loadedTable<PreviewEntries>(kPreviewModule, kPreviewEntries);
}
const WindowEntries& loadedWindowEntries() {
  return loadedTable<WindowEntries>(kWindowModule, kWindowEntries);
}

// The loader is linked into the programs only (the tests link the modules'
// code instead): being there is what makes it the source of every table.
[[maybe_unused]] const bool kTablesProvided = [] {
  icuEntryTable().provide(&loadedIcuEntries);
  netEntryTable().provide(&loadedNetEntries);
  previewEntryTable().provide(&loadedPreviewEntries);
  windowEntryTable().provide(&loadedWindowEntries);
  return true;
}();

}  // namespace

}  // namespace gw
