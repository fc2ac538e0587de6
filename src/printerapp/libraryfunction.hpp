#pragma once
// The library's own definition of a function the program replaces: the
// program's definition takes the library's place in the symbol table, and
// ends by calling the one found next in the search order. A library without
// it is a build the program cannot run with, so its absence ends the program.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

namespace gw {

template <typename Function>
Function libraryFunction(const char* name) {
  void* found = ::dlsym(RTLD_NEXT, name);
  if (!found) {
    std::fprintf(stderr, "gridweaver-printer-app: libpappl has no %s (%s)\n", name, ::dlerror());
    std::abort();
  }
  return reinterpret_cast<Function>(found);
}

}  // namespace gw
