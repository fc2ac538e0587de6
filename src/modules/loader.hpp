#pragma once
// The spooler and preview code, with the libraries they bring (libcups and
// its TLS and Kerberos stack; cairo, pixman and FreeType), live in modules
// of their own and are loaded the first time a job needs them: a run
// that prints to a file or a device maps none of it.
#include <string>

namespace gw {

// The entry `symbol` of the module `fileName` (looked for in the module
// directory fixed relative to the program: ../lib/gridweaver from bin/), or
// null with `error` saying why. A module stays loaded
// for the rest of the run.
void* moduleEntry(const char* fileName, const char* symbol, std::string& error);

}  // namespace gw
