#pragma once
// --text, --encoding, --charset, --long-lines and --tab-size: how text files are read,
// the same on the interactive program and on gridweaver print.
#include "text/conditioning.hpp"

namespace CLI {
class App;
}

namespace gw {

void addTextOptions(CLI::App& app, TextOptions& options);

}  // namespace gw
