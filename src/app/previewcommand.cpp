#include "app/previewcommand.hpp"

#include <CLI/CLI.hpp>

namespace gw {

CLI::App* addPreviewCommand(CLI::App& app, PreviewOptions& o) {
  CLI::App* cmd = app.add_subcommand("preview", "Draw a printer byte stream as pages");
  cmd->add_option("PRN", o.input, "The byte stream (- reads standard input)")->required();
  return cmd;
}

int runPreviewCommand(const PreviewOptions&) { return 0; }

}  // namespace gw
