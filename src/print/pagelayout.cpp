#include "print/pagelayout.hpp"

#include "shell/program.hpp"

namespace gw {

PageOutcome printPage(Program&) { return PageOutcome::printerFailed; }

}  // namespace gw
