// Gridweaver: plain text in newspaper columns on a dot-matrix printer.
#include <fcntl.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "commands/interactive.hpp"
#include "commands/previewcommand.hpp"
#include "commands/printcommand.hpp"
#include "commands/printerscommand.hpp"
#include "devices/messages.hpp"

namespace {

// Started with standard input, output or error closed, the first files we
// open would take their numbers: the input file would become "standard
// output", and printer bytes or messages would be written into it. Each
// closed one is opened on /dev/null before anything else is opened, in the
// direction it is not used in, so that reading or writing it still fails as
// on the closed descriptor and nothing is lost quietly.
void claimStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    const int opened = ::open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
    // The lowest free number is the one closed; anything else is no use.
    if (opened >= 0 && opened != fd) ::close(opened);
    if (opened != fd) std::_Exit(1);
  }
}

// The usage of the command that was mistyped, or the program's own when
// the mistake came before any command: only what is of use to mend it.
std::string usageOf(const CLI::App& app) {
  for (const CLI::App* cmd : app.get_subcommands({})) {
    if (!cmd->parsed()) continue;
    const std::string name = cmd->get_name();
    std::string usage;
    if (name == "print") {
      usage =
          "gridweaver print [-p PRINTER] [-c 2|3|4] [--condensed] [--no-justify] [-t TITLE]\n"
          "                        [-o DEST] [--preview OUT] [--wrap] [options] FILE...";
    } else if (name == "preview") {
      usage =
          "gridweaver preview [-p PRINTER] -o OUT.pdf|OUT.png|- [--paper P] [--dpi N]\n"
          "                          [--max-input MIB] PRN";
    } else if (name == "printers") {
      usage = "gridweaver printers [--server HOST[:PORT]]";
    } else {
      usage = "gridweaver " + name + " [options]";
    }
    return "usage: " + usage + "\nRun 'gridweaver " + name + " --help' for its options.\n";
  }
  return "usage: gridweaver [--output DEST] [--quiet] [--printer-timeout S] [--text R]\n"
         "                  [--encoding E] [--charset C] [--tab-size N]\n"
         "                  [--wrap [--language L]] [--window] [--sound]\n"
         "       gridweaver COMMAND [options] ...    (COMMAND: print, preview or printers)\n"
         "Run 'gridweaver --help' or 'gridweaver COMMAND --help' for more.\n";
}

}  // namespace

int main(int argc, char** argv) {
  claimStandardDescriptors();
  // A file that reaches the size limit is a write error ("File too large")
  // that the job reports, not the end of the program.
  std::signal(SIGXFSZ, SIG_IGN);
  CLI::App app{
      "Gridweaver prints a plain-text file on a dot-matrix printer in two, three or four\n"
      "newspaper columns a page. Without a command it starts the interactive program.",
      "gridweaver"};
  const std::string version = std::string("gridweaver ") + GW_VERSION;
  app.set_version_flag("--version", version);
  app.require_subcommand(0, 1);

  gw::InteractiveOptions interactive;
  gw::addInteractiveOptions(app, interactive);
  gw::PrintOptions print;
  CLI::App* printCmd = gw::addPrintCommand(app, print);
  gw::PreviewOptions preview;
  CLI::App* previewCmd = gw::addPreviewCommand(app, preview);
  gw::PrintersOptions printers;
  CLI::App* printersCmd = gw::addPrintersCommand(app, printers);
  // Every command answers --version as the program does.
  for (CLI::App* cmd : {printCmd, previewCmd, printersCmd})
    cmd->set_version_flag("--version", version);

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    // The parser's words may quote what was typed: nothing of it reaches
    // the terminal raw.
    gw::complain(e.what());
    std::fputs(usageOf(app).c_str(), stderr);
    return 2;
  }

  if (printCmd->parsed()) return gw::runPrintCommand(print);
  if (previewCmd->parsed()) return gw::runPreviewCommand(preview);
  if (printersCmd->parsed()) return gw::runPrintersCommand(printers);
  return gw::runInteractive(interactive);
}
