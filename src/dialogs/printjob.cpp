#include "dialogs/printjob.hpp"

#include "shell/program.hpp"

namespace gw {

// The whole job arrives with the field editor and the dialogs.
void runPrintJob(Program&) {}

}  // namespace gw
