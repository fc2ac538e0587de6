/*
 * Reads a whole printer byte stream into memory, has renderPreview draw it and reports the outcome
 * on standard error. addPreviewCommand binds the options to a PreviewOptions that must outlive
 * parsing. runPreviewCommand expects those checked values, copies them into the drawing settings
 * and turns the result into messages and an exit status of 0 or 1. Nothing is drawn when the input
 * cannot be read.
 */
#include "app/previewcommand.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "preview/preview.hpp"

namespace gw {

namespace {

constexpr const char* kProgram = "gridweaver preview";

std::string quoted(const std::string& name) { return "'" + name + "'"; }

// The whole stream: byte streams of print jobs are small beside memory.
bool readAll(int fd, std::string& out, int& err) {
  char buf[65536];
  for (;;) {
    // A count above zero is kept and zero is the end of the stream. A read interrupted by a signal
    // matches no branch below, so the loop tries it again.
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      out.append(buf, static_cast<std::size_t>(n));
    } else if (n == 0) {
      return true;
    } else if (errno != EINTR) {
      err = errno;
      return false;
    }
  }
}

// On failure out may hold the part read so far, and error says why. The name "-" is taken as
// standard input, so a file of that name has to be given as "./-".
bool readStream(const std::string& name, std::string& out, std::string& error) {
  int err = 0;
  if (name == "-") {
    if (readAll(STDIN_FILENO, out, err)) return true;
    error = std::string("cannot read standard input: ") + std::strerror(err);
    return false;
  }
  const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = "cannot read " + quoted(name) + ": " + std::strerror(errno);
    return false;
  }
  // readAll saved errno in err, so the close that follows cannot change the reason reported.
  const bool ok = readAll(fd, out, err);
  ::close(fd);
  if (!ok) error = "cannot read " + quoted(name) + ": " + std::strerror(err);
  return ok;
}

std::string joined(const std::vector<std::string>& names) {
  std::string out;
  // The separator goes before each name except while out is still empty: "A", "B" gives "A, B",
  // and no names give an empty string.
  for (const auto& n : names) out += (out.empty() ? "" : ", ") + n;
  return out;
}

}  // namespace

CLI::App* addPreviewCommand(CLI::App& app, PreviewOptions& o) {
  CLI::App* cmd = app.add_subcommand(
      "preview",
      "Draw a printer byte stream as the printer would put it on paper: a PDF of a page a\n"
      "sheet, or a PNG file a sheet (OUT.png gives OUT-1.png, OUT-2.png, ...)");
  cmd->add_option("PRN", o.input, "The byte stream (- reads standard input)")->required();
  cmd->add_option("-p,--printer", o.printer, "Whose commands to obey")
      ->check(CLI::IsMember({"epson", "gemini", "panasonic"}))
      ->capture_default_str();
  cmd->add_option("-o,--output", o.output, "OUT.pdf or OUT.png")
      ->required()
      ->check(
          [](const std::string& out) -> std::string {
            auto ends = [&](const char* tail) {
              const std::size_t n = std::strlen(tail);
              // The name must be longer than its ending, so a bare ".pdf" is refused. Letters are
              // compared in lower case, so "A.PDF" passes.
              if (out.size() <= n) return false;
              for (std::size_t i = 0; i < n; ++i) {
                if (std::tolower(static_cast<unsigned char>(out[out.size() - n + i])) != tail[i])
                  return false;
              }
              return true;
            };
            if (ends(".pdf") || ends(".png")) return {};
            return "the output must end in .pdf or .png: " + out;
          },
          "OUT.pdf|OUT.png");
  cmd->add_option("--paper", o.paper, "Sheet size (letter: 8.5 x 11 in, a4: 210 x 297 mm)")
      ->check(CLI::IsMember({"letter", "a4"}))
      ->capture_default_str();
  cmd->add_option("--dpi", o.dpi, "PNG resolution, dots an inch")
      ->check(CLI::Range(10, 1200))
      ->capture_default_str();
  return cmd;
}

int runPreviewCommand(const PreviewOptions& o) {
  const std::string shownName = o.input == "-" ? std::string("standard input") : quoted(o.input);
  std::string stream;
  std::string error;
  if (!readStream(o.input, stream, error)) {
    std::fprintf(stderr, "%s: %s\n", kProgram, error.c_str());
    return 1;
  }

  PreviewSettings settings;
  settings.printer = o.printer;
  settings.output = o.output;
  settings.paper = o.paper;
  settings.dpi = o.dpi;
  const PreviewResult r = renderPreview(stream, settings);

  // Warnings first: they hold whether or not the drawing worked.
  if (r.unknownCommands > 0) {
    std::fprintf(stderr, "%s: %s: skipped %ld unknown printer command%s (%s)\n", kProgram,
                 shownName.c_str(), r.unknownCommands, r.unknownCommands == 1 ? "" : "s",
                 joined(r.unknownNames).c_str());
  }
  if (r.truncated) {
    std::fprintf(stderr, "%s: %s ends in the middle of a printer command; it was not obeyed\n",
                 kProgram, shownName.c_str());
  }
  if (!r.ok) {
    std::fprintf(stderr, "%s: %s\n", kProgram, r.error.c_str());
    return 1;
  }
  // Tested after r.ok, so an empty result here is a drawing that worked and had no marks to show;
  // it counts as success.
  if (r.pages == 0) {
    std::fprintf(stderr, "%s: %s puts nothing on paper; no file written\n", kProgram,
                 shownName.c_str());
    return 0;
  }
  // One file is named alone, several as first and last, such as "OUT-1.png to OUT-3.png". This
  // relies on the result listing at least one file when pages is above zero.
  const std::string where =
      r.files.size() == 1 ? r.files.front() : r.files.front() + " to " + r.files.back();
  std::fprintf(stderr, "%s: %d sheet%s drawn: %s\n", kProgram, r.pages, r.pages == 1 ? "" : "s",
               where.c_str());
  return 0;
}

}  // namespace gw
