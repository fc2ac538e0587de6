/*
 * Turns a CUPS job into arguments for the print command and passes that command's messages back in
 * the form CUPS reads. ppdDefaults gives the queue's values and parseCupsOptions the job's;
 * printWords lays both over the table from filterOptions and returns the words with a list of
 * warnings. On the way back, levelledLines writes messages with a level prefix and MessageRelay
 * reads them again, both using the prefixes in kLevels. A bad setting costs a warning, not the
 * job.
 */
#include "commands/cupsfilter.hpp"

#include <algorithm>
#include <cctype>
#include <stdexcept>
#include <string>

#include "core/readingchoices.hpp"
#include "core/settingstables.hpp"
#include "print/pagerange.hpp"

namespace gw::cupsfilter {

namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  // The cast to unsigned char is needed because std::tolower is undefined for negative values,
  // which bytes above 127 are where char is signed.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool sameText(std::string_view a, std::string_view b) { return lower(a) == lower(b); }

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Strips spaces only, at both ends; tabs stay. A text of nothing but spaces becomes empty, as the
// two indexes meet.
std::string trimmed(std::string_view text) {
  std::size_t begin = 0, end = text.size();
  while (begin < end && text[begin] == ' ') ++begin;
  while (end > begin && text[end - 1] == ' ') --end;
  return std::string(text.substr(begin, end - begin));
}

// A Boolean setting also takes the other words people and programs use for
// yes and no.
std::string_view booleanAlias(const FilterOption& option, std::string_view value) {
  const bool boolean = option.choices.size() == 2 && option.choices[0].value == "True" &&
                       option.choices[1].value == "False";
  if (!boolean) return value;
  const std::string v = lower(value);
  if (v == "yes" || v == "on" || v == "1") return "True";
  if (v == "no" || v == "off" || v == "0") return "False";
  return value;
}

// The pointer leads into the option's own choices, so it is good only as long as the option is.
// Null means that no choice matches, whatever the case of the letters.
const FilterChoice* findChoice(const FilterOption& option, std::string_view value) {
  value = booleanAlias(option, value);
  for (const FilterChoice& choice : option.choices)
    if (sameText(choice.value, value)) return &choice;
  return nullptr;
}

bool wholeNumberIn(std::string_view text, int low, int high, int& number) {
  // Four digits at most keep the sum far from overflowing an int. Signs and blanks are refused
  // below, leading zeros are not: "007" gives 7. The caller should use the number only when the
  // result is true.
  if (text.empty() || text.size() > 4) return false;
  number = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    number = number * 10 + (c - '0');
  }
  return number >= low && number <= high;
}

// Made for the warning in printWords: "1 to 99" for a number, "True, False" for fixed choices.
std::string valuesOf(const FilterOption& option) {
  if (option.choices.empty())
    return std::to_string(option.low) + " to " + std::to_string(option.high);
  std::string out;
  for (const FilterChoice& choice : option.choices)
    out += (out.empty() ? "" : ", ") + std::string(choice.value);
  return out;
}

// The words of `value`, or false when it is none of the setting's values.
bool wordsFor(const FilterOption& option, std::string_view value, std::string_view jobTitle,
              std::vector<std::string>& words) {
  // No choices marks a numeric setting. The default is compared as text, so "01" still adds the
  // flag for a default of "1", with the number written afresh as 1.
  if (option.choices.empty()) {
    int number = 0;
    if (!wholeNumberIn(value, option.low, option.high, number)) return false;
    if (value != option.defaultValue) {
      words.emplace_back(option.flag);
      words.push_back(std::to_string(number));
    }
    return true;
  }
  const FilterChoice* choice = findChoice(option, value);
  if (!choice) return false;
  // Words are appended, and nothing has been added when the function returns false. A known value
  // may add no words and still return true, so an empty list is not a failure.
  for (std::string_view word : choice->words) {
    if (word != "%title") {
      words.emplace_back(word);
      continue;
    }
    // The title becomes up to two options, each text a separate argument, so blanks in it need no
    // quoting. An empty line is left out together with its flag; an empty job title can thus add
    // nothing.
    const auto [line1, line2] = fitTitle(jobTitle);
    if (!line1.empty()) words.insert(words.end(), {"--title", line1});
    if (!line2.empty()) words.insert(words.end(), {"--title2", line2});
  }
  return true;
}

FilterOption choose(std::string_view name, std::string_view defaultValue,
                    std::vector<FilterChoice> choices) {
  // The name, the values and the words are kept as views. Whatever they point to must live as long
  // as the table, as string literals do.
  FilterOption option;
  option.name = name;
  option.defaultValue = defaultValue;
  option.choices = std::move(choices);
  return option;
}

FilterOption number(std::string_view name, std::string_view defaultValue, std::string_view flag,
                    int low, int high) {
  // Leaves choices empty, which is how wordsFor and valuesOf tell a number from a fixed choice.
  FilterOption option;
  option.name = name;
  option.defaultValue = defaultValue;
  option.flag = flag;
  option.low = low;
  option.high = high;
  return option;
}

// A setting of the job's own choices: one PPD choice a row of its table,
// with the row's words; the first row, the default, adds none.
template <typename Table>
FilterOption fromTable(std::string_view name, const Table& table) {
  std::vector<FilterChoice> choices;
  for (const auto& row : table)
    choices.push_back({row.ppdChoice, {row.commandWords.begin(), row.commandWords.end()}});
  // The first row supplies the default, so the table must not be empty and its row order matters.
  return choose(name, table.front().ppdChoice, std::move(choices));
}

// A reading choice: one PPD choice a row, the flag and the row's word for
// all but the first row, the default.
template <typename Value, std::size_t N>
FilterOption fromReading(const ReadingChoice<Value, N>& choice) {
  std::vector<FilterChoice> choices;
  for (const auto& row : choice.rows) {
    FilterChoice c{row.ppdChoice, {}};
    // The default row is recognised by its address, not its content. This works because the loop
    // takes rows by reference; with copies, the default would get words too.
    if (&row != &choice.defaultRow()) c.words = {choice.flag, row.word};
    choices.push_back(std::move(c));
  }
  return choose(choice.ppdOption, choice.defaultRow().ppdChoice, std::move(choices));
}

}  // namespace

// Built once, at the first call, and shared from then on. The order is more than looks: printWords
// decides on FirstPage and Hyphenation from what it has already seen of PageNumbers and Wrap, so
// those two must come earlier.
const std::vector<FilterOption>& filterOptions() {
  // Each setting's default value is the print command's own and adds no
  // words, so a job with every default prints as `gridweaver print FILE`.
  static const std::vector<FilterOption> table = {
      fromTable("Printer", kPrinterModels),
      fromTable("Columns", kColumnFormats),
      choose("Justify", "True", {{"True", {}}, {"False", {"--no-justify"}}}),
      fromTable("Quality", kPrintQualities),
      choose("PrintTitle", "None", {{"None", {}}, {"JobTitle", {"%title"}}}),
      choose("PageNumbers", "True", {{"True", {}}, {"False", {"--no-page-numbers"}}}),
      number("FirstPage", "1", "--start-page", 1, 99),
      choose("Wrap", "False", {{"False", {}}, {"True", {"--wrap"}}}),
      // The hyphenation patterns of filled paragraphs: with Wrap only.
      fromReading(kLanguages),
      fromReading(kLongLines),
      fromReading(kTextReadings),
      fromReading(kEncodings),
      fromReading(kPrinterCharsets),
      fromReading(kTabSizes),
  };
  return table;
}

// Walks the text once and keeps repeated names in order, leaving it to the reader of the list to
// let the last one win. For example, Wrap noJustify FirstPage=3 gives Wrap=true, Justify=false and
// FirstPage=3.
std::vector<std::pair<std::string, std::string>> parseCupsOptions(std::string_view text) {
  std::vector<std::pair<std::string, std::string>> options;
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n) {
    while (i < n && isBlank(text[i])) ++i;
    if (i >= n) break;
    std::string name;
    while (i < n && !isBlank(text[i]) && text[i] != '=') name += text[i++];
    if (i >= n || text[i] != '=') {
      // A bare name: a Boolean, "noNAME" for false.
      if (name.size() > 2 && sameText(name.substr(0, 2), "no")) {
        options.emplace_back(name.substr(2), "false");
      } else if (!name.empty()) {
        options.emplace_back(name, "true");
      }
      continue;
    }
    ++i;  // '='
    std::string value;
    int braces = 0;
    // A blank ends the value only outside braces and quotes. Quoted and plain pieces join up, so
    // a'b c'd gives the single value "ab cd".
    while (i < n && (braces > 0 || !isBlank(text[i]))) {
      const char c = text[i++];
      // A backslash makes the next character plain, be it a blank, a quote or a brace. As the very
      // last character of the text it has nothing to protect and is kept.
      if (c == '\\' && i < n) {
        value += text[i++];
      } else if ((c == '\'' || c == '"') && braces == 0) {
        // Only the same kind of quote closes the piece, so "it's" keeps its apostrophe. Without a
        // closing quote the value runs to the end of the text.
        while (i < n && text[i] != c) {
          if (text[i] == '\\' && i + 1 < n) ++i;
          value += text[i++];
        }
        if (i < n) ++i;  // the closing quote
      } else {
        // A collection ({...}) is one value, blanks and all.
        if (c == '{') ++braces;
        // A closing brace with none open is ordinary text; counting it would take the depth below
        // zero. Braces stay in the value, and so do quotes inside them.
        if (c == '}' && braces > 0) --braces;
        value += c;
      }
    }
    // An "=" with no name before it has its value read and then dropped.
    if (!name.empty()) options.emplace_back(std::move(name), std::move(value));
  }
  return options;
}

// Keys are stored in lower case, values as written, because printWords looks settings up by their
// lower-case name. A line such as *DefaultFirstPage: 3 becomes "firstpage" with "3". When a key
// comes twice, the later line wins.
std::map<std::string, std::string> ppdDefaults(std::istream& ppd, std::string* refused) {
  std::map<std::string, std::string> defaults;
  std::string line;
  const std::string defaultKey = "*Default";
  const std::string printerKey = "*GridweaverPrinter:";
  // One line at a time, each bounded, the whole file bounded too: a file
  // without line ends is never held whole.
  std::size_t total = 0;
  const auto nextLine = [&]() -> bool {
    line.clear();
    for (;;) {
      const int c = ppd.get();
      // A last line without a line end still counts. The call after it finds the line empty and
      // ends the loop.
      if (c == std::char_traits<char>::eof()) return !line.empty();
      if (++total > kPpdSize)
        throw std::length_error("larger than " + std::to_string(kPpdSize >> 20) + " MiB");
      if (c == '\n') return true;
      // Tested before the byte is added, so a line of exactly kPpdLine bytes is still accepted. A
      // carriage return before the line end counts towards the limit.
      if (line.size() >= kPpdLine)
        throw std::length_error("a line longer than " + std::to_string(kPpdLine) + " bytes");
      line += static_cast<char>(c);
    }
  };
  try {
    while (nextLine()) {
      // Files with CR LF line ends leave the CR here, where it would become part of the value.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.rfind(printerKey, 0) == 0) {
        std::string value = trimmed(line.substr(printerKey.size()));
        // Needs two characters, so that a lone quote is not taken for both ends of a pair.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
          value = value.substr(1, value.size() - 2);
        defaults["printer"] = value;
      } else if (line.rfind(defaultKey, 0) == 0) {
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        // The name is what stands between "*Default" and the first colon, so later colons belong
        // to the value. An empty name is skipped below.
        const std::string name = lower(line.substr(defaultKey.size(), colon - defaultKey.size()));
        std::string value = trimmed(line.substr(colon + 1));
        while (!value.empty() && (value.back() == '\t' || value.back() == ' ')) value.pop_back();
        if (!name.empty()) defaults[name] = value;
      }
    }
  } catch (const std::length_error& e) {
    // Passing a limit throws away what was read so far: the caller gets no defaults at all, never
    // those from the first part of the file.
    if (refused) *refused = e.what();
    return {};
  }
  return defaults;
}

std::string logText(std::string_view text) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    // Unsigned, so that bytes above 127 do not compare as less than 32. They pass unchanged, which
    // keeps UTF-8 text readable.
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\\':
        out += "\\\\";
        break;
      default:
        if (c < 32 || c == 127) {
          // The high four bits, then the low four, each pick a digit: byte 27 becomes \x1b.
          out += "\\x";
          out += kHex[c >> 4];
          out += kHex[c & 15];
        } else {
          out += ch;
        }
    }
  }
  return out;
}

// These names and values are plain text, not taken from filterOptions. A setting renamed in the
// table has to be renamed here as well, or the hint tells people to use an option the queue lacks.
HintWords queueHints() {
  HintWords hints;
  hints.longLines =
      "-o Wrap=True fills paragraphs, -o LongLines=Fold or -o LongLines=Cut prints such lines";
  hints.encoding =
      "-o Encoding=Latin1, CP437 or UTF-8 names the file's encoding, -o Encoding=Raw sends its "
      "bytes as they are";
  hints.pages = "-P";
  hints.reading.wrap = "-o Wrap=True";
  hints.reading.language = "-o Hyphenation";
  hints.reading.languageIs = "=";
  return hints;
}

namespace {

// Shared by the writing and the reading side, so a level added here is known to both. The blank
// after the colon belongs to the prefix and is removed with it.
constexpr std::pair<MessageLevel, std::string_view> kLevels[] = {
    {MessageLevel::error, "ERROR: "},
    {MessageLevel::warning, "WARNING: "},
    {MessageLevel::info, "INFO: "},
};

}  // namespace

std::string levelledLines(MessageLevel level, std::string_view text) {
  // Stands for a level the table does not hold.
  std::string_view prefix = "ERROR: ";
  for (const auto& [l, p] : kLevels)
    if (l == level) prefix = p;
  const std::string safe = messageText(text);
  std::string out;
  std::size_t at = 0;
  // The body runs before the test, so an empty message still gives one line holding just the
  // prefix. A final line end adds no extra line: for "a\n" the position is 2 after the first
  // round, which is the size, and the loop stops.
  do {
    const std::size_t end = std::min(safe.find('\n', at), safe.size());
    out.append(prefix).append(safe, at, end - at).push_back('\n');
    at = end + 1;
  } while (at < safe.size());
  return out;
}

// Expects one line without its line end, which would otherwise come out as an escape, and returns
// one without it too.
std::string MessageRelay::line(std::string_view printLine) {
  std::string text(printLine);
  std::string_view prefix = "ERROR: ";
  bool levelled = false;
  for (const auto& [level, p] : kLevels) {
    if (text.rfind(p, 0) == 0) {
      prefix = p;
      text.erase(0, p.size());
      levelled = true;
      break;
    }
  }
  // A line the print command wrote past the sink (the parser's own words).
  const std::string ours = "gridweaver: ";
  if (!levelled && text.rfind(ours, 0) == 0) text.erase(0, ours.size());
  // An empty name would be found at every position, hence the test. The search goes on behind the
  // inserted title, because a title that contains the file's name would otherwise be replaced
  // again without end.
  if (!file_.empty())
    for (std::size_t at = 0; (at = text.find(file_, at)) != std::string::npos; at += title_.size())
      text.replace(at, file_.size(), title_);
  // Escaping comes after the title is put in, so control bytes in the title are covered as well.
  std::string out = std::string(prefix) + logText(text);
  // The whole finished line is remembered, so warnings that differ in any part are both passed on.
  // Errors and information are repeated as often as they come.
  if (prefix == "WARNING: " && !warned_.insert(out).second) return {};
  return out;
}

// Works through the table in order, so the words come out in table order whatever order the job's
// options had. Each setting starts with its own default, which the queue's and then the job's
// value may replace; `from` follows along for the warning.
PrintWords printWords(const std::map<std::string, std::string>& defaults,
                      const std::vector<std::pair<std::string, std::string>>& jobOptions,
                      std::string_view jobTitle,
                      const std::function<bool(std::string_view flag)>& known) {
  PrintWords result;
  bool pageNumbersOff = false;
  bool wrapOn = false;
  for (const FilterOption& option : filterOptions()) {
    const std::string key = lower(option.name);
    std::string value(option.defaultValue);
    std::string from = "the default";
    if (const auto it = defaults.find(key); it != defaults.end()) {
      value = it->second;
      from = "the queue's default";
    }
    // Runs to the end without a break, so the last of several options with the same name counts.
    for (const auto& [name, v] : jobOptions) {
      if (sameText(name, option.name)) {
        value = v;
        from = "the job";
      }
    }
    // The first page number goes with page numbers only, the hyphenation
    // with filled paragraphs only.
    if (option.name == "FirstPage" && pageNumbersOff) continue;
    // A setting passed over here is not checked either, so a wrong value for it gives no warning.
    if (option.name == "Hyphenation" && !wrapOn) continue;

    std::vector<std::string> words;
    // The fallback is the table's own default, not the queue's, as the queue's may be the bad
    // value. FirstPage=120 from a job gives "FirstPage=120 (the job) is not one of 1 to 99;
    // printing with FirstPage=1".
    if (!wordsFor(option, value, jobTitle, words)) {
      result.warnings.push_back(std::string(option.name) + "=" + value + " (" + from +
                                ") is not one of " + valuesOf(option) + "; printing with " +
                                std::string(option.name) + "=" + std::string(option.defaultValue));
      words.clear();
      wordsFor(option, option.defaultValue, jobTitle, words);
    }
    const auto lacking = std::find_if(words.begin(), words.end(), [&](const std::string& w) {
      return w.rfind("--", 0) == 0 && !known(w);
    });
    // One missing flag drops the whole setting, since a value left behind without its flag would
    // be read as a different argument.
    if (lacking != words.end()) {
      result.warnings.push_back(std::string(option.name) + "=" + value + " needs " + *lacking +
                                ", which this gridweaver print does not have; printing without it");
      continue;
    }
    // Noted only once the words are known to be accepted. If the print command lacks
    // --no-page-numbers, the numbers are still printed and FirstPage still matters.
    if (std::find(words.begin(), words.end(), "--no-page-numbers") != words.end())
      pageNumbersOff = true;
    if (std::find(words.begin(), words.end(), "--wrap") != words.end()) wrapOn = true;
    // fitTitle is called once more just for the flag it sets; the comma then yields that flag. It
    // runs only when title words were added, so a job that prints no title is not warned about its
    // length.
    bool cut = false;
    if (std::find(words.begin(), words.end(), "--title") != words.end() &&
        (fitTitle(jobTitle, &cut), cut))
      result.warnings.push_back("the job's title is longer than the two title lines; cut to fit");
    result.words.insert(result.words.end(), words.begin(), words.end());
  }
  // The pages `lp -P` asks for come as page-ranges, in the same form as
  // --pages takes them; the last one given counts.
  for (auto it = jobOptions.rbegin(); it != jobOptions.rend(); ++it) {
    if (!sameText(it->first, "page-ranges")) continue;
    std::string error;
    // Checked here only for its form; the text itself goes on unchanged as the argument of
    // --pages.
    if (!parsePageRange(it->second, error)) {
      result.warnings.push_back("page-ranges=" + it->second + ": " + error +
                                "; printing every page");
    } else if (!known("--pages")) {
      result.warnings.push_back(
          "page-ranges needs --pages, which this gridweaver print does "
          "not have; printing every page");
    } else {
      result.words.insert(result.words.end(), {"--pages", it->second});
    }
    // The last page-ranges decides even when it was refused: an earlier, valid one is not tried,
    // and every page is printed.
    break;
  }
  return result;
}

}  // namespace gw::cupsfilter
