// Gridweaver: plain text in newspaper columns on a dot-matrix printer.
#include <CLI/CLI.hpp>
#include <cstdio>

#include "app/interactive.hpp"
#include "app/previewcommand.hpp"
#include "app/printcommand.hpp"
#include "app/printerscommand.hpp"

int main(int argc, char** argv) {
  CLI::App app{
      "Gridweaver prints a plain-text file on a dot-matrix printer in two, three or four\n"
      "newspaper columns a page. Without a command it starts the interactive program.",
      "gridweaver"};
  app.set_version_flag("--version", std::string("gridweaver ") + GW_VERSION);
  app.require_subcommand(0, 1);

  gw::InteractiveOptions interactive;
  gw::addInteractiveOptions(app, interactive);
  gw::PrintOptions print;
  CLI::App* printCmd = gw::addPrintCommand(app, print);
  gw::PreviewOptions preview;
  CLI::App* previewCmd = gw::addPreviewCommand(app, preview);
  gw::PrintersOptions printers;
  CLI::App* printersCmd = gw::addPrintersCommand(app, printers);

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    std::fprintf(stderr,
                 "gridweaver: %s\n"
                 "usage: gridweaver [--output DEST] [--quiet] [--printer-timeout S] [--text R]\n"
                 "                  [--encoding E] [--charset C] [--tab-size N]\n"
                 "       gridweaver print [options] FILE...\n"
                 "       gridweaver preview [options] PRN\n"
                 "       gridweaver printers [--server HOST[:PORT]]\n"
                 "Run 'gridweaver --help' or 'gridweaver COMMAND --help' for more.\n",
                 e.what());
    return 2;
  }

  if (printCmd->parsed()) return gw::runPrintCommand(print);
  if (previewCmd->parsed()) return gw::runPreviewCommand(preview);
  if (printersCmd->parsed()) return gw::runPrintersCommand(printers);
  return gw::runInteractive(interactive);
}
