/*
 * Registers the options that decide how a text file is read, each bound to a field of the caller's
 * TextOptions. Choices with a fixed word list come from the ReadingChoice tables, so the accepted
 * words, the help text and the stored values share one source. The encoding and the tab size are
 * bound directly, with a check of their own. Parsing the command line later is what fills the
 * fields, and a repeated option takes its last value.
 */
#include "commands/textoptions.hpp"

#include <CLI/CLI.hpp>
#include <string>
#include <vector>

#include "core/readingchoices.hpp"

namespace gw {

namespace {

template <typename Value, std::size_t N>
std::vector<std::string> wordsOf(const ReadingChoice<Value, N>& choice) {
  std::vector<std::string> words;
  for (const auto& row : choice.rows) words.emplace_back(row.word);
  return words;
}

// "auto|dos|unix": the words as the help shows them.
template <typename Value, std::size_t N>
std::string typeName(const ReadingChoice<Value, N>& choice) {
  std::string name;
  for (const auto& row : choice.rows) name += (name.empty() ? "" : "|") + std::string(row.word);
  return name;
}

// An option taking one of a choice's words, in any case, into `value`.
template <typename Value, std::size_t N>
CLI::Option* addChoice(CLI::App& app, const ReadingChoice<Value, N>& choice, Value& value,
                       const std::string& description) {
  // The transform runs before the callback and replaces what was typed with the table's spelling,
  // so "DOS" reaches rowForWord as "dos"; an unknown word is refused by the parser. default_str
  // only feeds the help: an option not given leaves `value` as the caller set it.
  return app
      .add_option_function<std::string>(
          std::string(choice.flag),
          [&choice, &value](const std::string& v) {
            if (const auto* row = rowForWord(choice, v)) value = row->value;
          },
          description)
      ->transform(CLI::IsMember(wordsOf(choice), CLI::ignore_case).description(""))
      ->type_name(typeName(choice))
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast)
      ->default_str(std::string(choice.defaultRow().word));
}

}  // namespace

// `o` must outlive the parse, which writes through references to it. Its defaults must be set
// before this call, as capture_default_str copies them into the help here.
void addTextOptions(CLI::App& app, TextOptions& o) {
  addChoice(app, kTextReadings, o.reading,
            "How lines end: dos (CR; every byte as it is), unix (LF, CR LF or CR; tabs "
            "expanded, a form feed ends the page, control bytes dropped) or auto (dos when "
            "the file's line ends hold a CR)");
  app.add_option(std::string(kEncodings.flag), o.encoding,
                 "The file's encoding: auto (UTF-8 when the file is valid UTF-8 with a byte above "
                 "127), raw (never decoded) or a name iconv knows (latin1, cp1252, cp437, ...)")
      ->check(CLI::Validator(
          [](std::string& name) {
            // To CLI11 an empty string means accepted, any other text is the error shown. These
            // two words match in lower case only.
            if (name == "auto" || name == "raw") return std::string();
            return checkEncoding(name);
          },
          ""))
      ->type_name("ENCODING")
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast)
      ->capture_default_str();
  addChoice(app, kPrinterCharsets, o.charset,
            "What a decoded character prints as: ascii (accents dropped, quotes and dashes "
            "plain, others as ?), cp437 (for a printer switched to code page 437) or national "
            "(letters of the printer's national character sets, such as ä, é, ñ, å, as "
            "themselves, the printer switched to the set before each; the rest as ascii)");
  addChoice(app, kLongLines, o.longLines,
            "A line longer than its column: fold (in pieces of the column's width), cut (at the "
            "column's edge), stop (the job ends at it) or auto (fold under the unix reading, stop "
            "for a DOS file)");
  // Both ends of the range are accepted.
  app.add_option(std::string(kTabSizes.flag), o.tabSize,
                 "Tab stops every N columns, under the unix reading")
      ->check(CLI::Range(kTabSizeLow, kTabSizeHigh).description(""))
      ->type_name("N")
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast)
      ->capture_default_str();
}

}  // namespace gw
