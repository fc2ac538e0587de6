#include "app/textoptions.hpp"

#include <CLI/CLI.hpp>
#include <map>

namespace gw {

void addTextOptions(CLI::App& app, TextOptions& o) {
  const std::map<std::string, TextReading> readings = {
      {"auto", TextReading::automatic}, {"dos", TextReading::dos}, {"unix", TextReading::unix}};
  app.add_option("--text", o.reading,
                 "How lines end: dos (CR; every byte as it is), unix (LF, CR LF or CR; tabs "
                 "expanded, a form feed ends the page, control bytes dropped) or auto (dos when "
                 "the file's line ends hold a CR)")
      ->transform(CLI::CheckedTransformer(readings, CLI::ignore_case))
      ->default_str("auto");
  app.add_option("--encoding", o.encoding,
                 "The file's encoding: auto (UTF-8 when the file is valid UTF-8 with a byte above "
                 "127), raw (never decoded) or a name iconv knows (latin1, cp1252, cp437, ...)")
      ->check(CLI::Validator(
          [](std::string& name) {
            if (name == "auto" || name == "raw") return std::string();
            return checkEncoding(name);
          },
          "ENCODING"))
      ->capture_default_str();
  const std::map<std::string, PrinterCharset> charsets = {{"ascii", PrinterCharset::ascii},
                                                          {"cp437", PrinterCharset::cp437}};
  app.add_option("--charset", o.charset,
                 "What a decoded character prints as: ascii (accents dropped, quotes and dashes "
                 "plain, others as ?) or cp437 (for a printer switched to code page 437)")
      ->transform(CLI::CheckedTransformer(charsets, CLI::ignore_case))
      ->default_str("ascii");
  app.add_option("--tab-size", o.tabSize, "Tab stops every N columns, under the unix reading")
      ->check(CLI::Range(1, 60))
      ->capture_default_str();
}

}  // namespace gw
