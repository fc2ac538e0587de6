/*
 * Binds the options for reading a text file to one TextOptions. A word from a fixed list is turned
 * into the list's own spelling by the transform and then mapped to an enum by a callback, while
 * the encoding and the tab size are checked and written straight to their fields. The callbacks
 * hold the TextOptions by reference, so it must outlive the parse. Where an option is repeated,
 * the last one counts.
 */
#include "app/textoptions.hpp"

#include <CLI/CLI.hpp>

namespace gw {

void addTextOptions(CLI::App& app, TextOptions& o) {
  app.add_option_function<std::string>(
         "--text",
         [&o](const std::string& v) {
           // The last arm stands for auto. Comparing exact lower-case words is enough because the
           // transform below has already turned "DOS" into "dos". A word added to that list but
           // not here would quietly read as automatic.
           o.reading = v == "dos"    ? TextReading::dos
                       : v == "unix" ? TextReading::unix
                                     : TextReading::automatic;
         },
         "How lines end: dos (CR; every byte as it is), unix (LF, CR LF or CR; tabs "
         "expanded, a form feed ends the page, control bytes dropped) or auto (dos when "
         "the file's line ends hold a CR)")
      ->transform(CLI::IsMember({"auto", "dos", "unix"}, CLI::ignore_case).description(""))
      ->type_name("auto|dos|unix")
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast)
      ->default_str("auto");
  app.add_option("--encoding", o.encoding,
                 "The file's encoding: auto (UTF-8 when the file is valid UTF-8 with a byte above "
                 "127), raw (never decoded) or a name iconv knows (latin1, cp1252, cp437, ...)")
      ->check(CLI::Validator(
          [](std::string& name) {
            // An empty string accepts the name; other text is the error the user sees. These two
            // words are matched in this exact case and never reach checkEncoding.
            if (name == "auto" || name == "raw") return std::string();
            return checkEncoding(name);
          },
          ""))
      ->type_name("ENCODING")
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast)
      ->capture_default_str();
  app.add_option_function<std::string>(
         "--charset",
         [&o](const std::string& v) {
           // Runs only when the option is given. Without it o.charset keeps the value it came
           // with, since default_str is only text for the help.
           o.charset = v == "cp437"      ? PrinterCharset::cp437
                       : v == "national" ? PrinterCharset::national
                                         : PrinterCharset::ascii;
         },
         "What a decoded character prints as: ascii (accents dropped, quotes and dashes "
         "plain, others as ?), cp437 (for a printer switched to code page 437) or national "
         "(letters of the printer's national character sets, such as ä, é, ñ, å, as "
         "themselves, the printer switched to the set before each; the rest as ascii)")
      ->transform(CLI::IsMember({"ascii", "cp437", "national"}, CLI::ignore_case).description(""))
      ->type_name("ascii|cp437|national")
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast)
      ->default_str("ascii");
  app.add_option_function<std::string>(
         "--long-lines",
         [&o](const std::string& v) {
           o.longLines = v == "fold"   ? LongLines::fold
                         : v == "cut"  ? LongLines::cut
                         : v == "stop" ? LongLines::stop
                                       : LongLines::automatic;
         },
         "A line longer than its column: fold (in pieces of the column's width), cut (at the "
         "column's edge), stop (the job ends at it) or auto (fold under the unix reading, stop "
         "for a DOS file)")
      ->transform(CLI::IsMember({"auto", "fold", "cut", "stop"}, CLI::ignore_case).description(""))
      ->type_name("auto|fold|cut|stop")
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast)
      ->default_str("auto");
  // Both ends of the range are allowed: 1 and 60 pass, 0 and 61 are refused. The default shown in
  // the help is o.tabSize as it stands when this call is made.
  app.add_option("--tab-size", o.tabSize, "Tab stops every N columns, under the unix reading")
      ->check(CLI::Range(1, 60).description(""))
      ->type_name("N")
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast)
      ->capture_default_str();
}

}  // namespace gw
