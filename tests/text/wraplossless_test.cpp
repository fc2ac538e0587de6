// --wrap gives back every word: on the documents Debian ships and on made
// prose of every shape, the letters and digits of the printed columns, read
// back from the byte stream, are those of the input in order, in every
// column format, justified and ragged, in every language whose patterns are
// installed, on each way a file can be read. A hyphen the filler adds is
// no letter, and a word it breaks is a word's letters still.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/settingstables.hpp"
#include "print/pipeline_rig.hpp"
#include "support/bothroads.hpp"
#include "support/documents.hpp"
#include "support/printedcolumns.hpp"
#include "text/filler.hpp"
#include "text/hyphenation.hpp"
#include "text/wrapreader.hpp"

namespace {

namespace fs = std::filesystem;

// Documents are read up to this much (at a line's end), so the whole
// corpus stays a few seconds' work.
constexpr std::size_t kDocumentCap = 24 * 1024;

struct Document {
  std::string name;
  std::string text;
};

// A file as it is, or gunzipped; empty when it cannot be read.
std::string readDocument(const fs::path& path) {
  return gwtest::readDocument(path.string(), kDocumentCap);
}

// A man page as `man` shows it on an 80-column terminal; empty without man.
std::string manPage(const std::string& name) {
  return gwtest::manPage(name, 80, "ascii", kDocumentCap);
}

// Some of every kind, those that this machine has: licences, changelogs,
// copyright files, READMEs, man pages.
std::vector<Document> debianDocuments(const std::string& kind) {
  std::vector<Document> out;
  const auto add = [&](const std::string& name, std::string text) {
    if (text.size() > 200) out.push_back({name, std::move(text)});
  };
  // Every n-th of the files a glob of /usr/share/doc finds, at most `most`.
  const auto some = [&](const std::string& leaf, std::size_t most) {
    std::vector<fs::path> found;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/usr/share/doc", ec)) {
      const fs::path file = entry.path() / leaf;
      if (fs::is_regular_file(file, ec)) found.push_back(file);
    }
    std::sort(found.begin(), found.end());
    const std::size_t step = std::max<std::size_t>(1, found.size() / most);
    for (std::size_t k = 0; k < found.size() && out.size() < most; k += step)
      add(found[k].string(), readDocument(found[k]));
  };
  if (kind == "licences") {
    for (const char* name : {"GPL-3", "Apache-2.0", "GPL-2", "LGPL-2.1", "MPL-2.0", "Artistic"})
      add(name, readDocument(fs::path("/usr/share/common-licenses") / name));
  } else if (kind == "changelogs") {
    some("changelog.Debian.gz", 4);
  } else if (kind == "copyrights") {
    some("copyright", 4);
  } else if (kind == "readmes") {
    some("README.Debian", 3);
  } else if (kind == "manpages") {
    for (const char* name : {"ls", "tar", "groff", "man"})
      add("man " + std::string(name), manPage(name));
  }
  return out;
}

// Plain ASCII text, whose letters print as they are: no transliteration,
// no control character but the tab.
bool plainAscii(const std::string& text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return c == '\n' || c == '\t' || (c >= ' ' && c < 127); });
}

// Tabs as the blanks to every eighth column; each line's first `width`
// columns only, when given (what --long-lines cut keeps of a plain text).
std::string expandTabs(const std::string& text, std::size_t width = std::string::npos) {
  std::string out, line;
  const auto end = [&] {
    out += line.substr(0, width) + "\n";
    line.clear();
  };
  for (const char c : text) {
    if (c == '\n') {
      end();
    } else if (c == '\t') {
      line.append(8 - line.size() % 8, ' ');
    } else {
      line += c;
    }
  }
  if (!line.empty()) end();
  return out;
}

std::string crLf(const std::string& text) {
  std::string out;
  for (const char c : text) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return out;
}

const gw::Hyphenator* language(const std::string& name) {
  static std::map<std::string, std::unique_ptr<gw::Hyphenator>> loaded;
  auto it = loaded.find(name);
  if (it == loaded.end()) {
    std::string error;
    it = loaded.emplace(name, gw::Hyphenator::load(name, error)).first;
  }
  return it->second.get();
}

struct Run {
  std::string what;  // for the failure message
  std::size_t format = 0;
  bool justify = true;
  std::string languageName;  // empty: no --wrap
  gw::TextReading reading = gw::TextReading::automatic;
  gw::LongLines longLines = gw::LongLines::automatic;
  bool crLfFile = false;
  // A DOS file's tab goes to the printer as it is, and the printer's own
  // tab stops are not the column's: its lines are given blanks instead.
  bool blanksForTabs = false;
  int threads = 3;  // --jobs: --wrap sets its paragraphs on as many
};

struct Printed {
  std::string bytes;
  std::string letters;
  std::vector<std::string> messages;
  gw::JobEnd end;
};

Printed print(const gwtest::TempDir& dir, const std::string& text, const Run& run) {
  const gw::ColumnFormatRow& format = gw::kColumnFormats[run.format];
  gwtest::RoadJob job;
  std::string bytes = run.blanksForTabs ? expandTabs(text) : text;
  job.path = dir.write("doc.txt", run.crLfFile ? crLf(bytes) : bytes);
  gw::PrintOptions& o = job.options;
  o.columns = format.columns;
  o.condensed = format.condensed;
  o.noJustify = !run.justify;
  o.text.reading = run.reading;
  o.text.longLines = run.longLines;
  job.threads = run.threads;
  std::unique_ptr<gw::WrapReader> wrap;
  if (!run.languageName.empty()) {
    wrap = std::make_unique<gw::WrapReader>(language(run.languageName));
    job.wrap = wrap.get();
  }
  const gwtest::RoadResult r = gwtest::runRoad(job);
  return {r.bytes, gwtest::lettersAndDigits(gwtest::printedColumns(r.bytes, format.geometry)),
          r.messages, r.end};
}

// Every run of the document: --wrap in each format, justified and ragged,
// in English, and in German and French in a format each; --wrap on the DOS
// reading of the same text with CR LF line ends; and the readings without
// --wrap, fold on either kind of file and cut. Each gives back the letters
// it should: --wrap and fold all of them, cut what it keeps.
void expectLossless(const std::string& name, const std::string& text, std::size_t seed) {
  gwtest::TempDir dir;
  std::vector<Run> runs;
  for (std::size_t format = 0; format < gw::kColumnFormats.size(); ++format) {
    for (const bool justify : {true, false}) runs.push_back({"--wrap", format, justify, "en-us"});
  }
  for (const char* other : {"de", "fr"}) {
    if (language(other))
      runs.push_back({std::string("--wrap --language ") + other, (seed + runs.size()) % 4,
                      seed % 2 == 0, other});
  }
  runs.push_back({"--wrap --text dos (CR LF)", seed % 4, true, "en-us", gw::TextReading::dos,
                  gw::LongLines::automatic, true});
  runs.push_back(
      {"--long-lines fold", seed % 4, true, "", gw::TextReading::automatic, gw::LongLines::fold});
  const Run dosFold{"--text dos --long-lines fold (CR LF)",
                    (seed + 1) % 4,
                    false,
                    "",
                    gw::TextReading::dos,
                    gw::LongLines::fold,
                    true,
                    true};
  runs.push_back(dosFold);

  const bool plain = plainAscii(text);
  // Letters beyond ASCII print as the transliteration writes them (a CR LF
  // file in UTF-8 is decoded too): what a reading must give back is then
  // what its fold prints.
  std::string unixLetters = gwtest::lettersAndDigits(text);
  std::string dosLetters = unixLetters;
  if (!plain) {
    unixLetters =
        print(dir, text, {"fold", 0, true, "", gw::TextReading::automatic, gw::LongLines::fold})
            .letters;
    dosLetters = print(dir, text, dosFold).letters;
  }
  for (const Run& run : runs) {
    const Printed printed = print(dir, text, run);
    const std::string& want = run.reading == gw::TextReading::dos ? dosLetters : unixLetters;
    const std::string format(gw::kColumnFormats[run.format].ippKeyword);
    ASSERT_EQ(printed.end, gw::JobEnd::completed) << name << ": " << run.what << " " << format;
    if (printed.letters != want) {
      const auto at =
          std::mismatch(printed.letters.begin(), printed.letters.end(), want.begin(), want.end());
      const auto from = static_cast<std::size_t>(at.first - printed.letters.begin());
      ADD_FAILURE() << name << ": " << run.what << " " << format
                    << (run.justify ? "" : " --no-justify") << ": " << printed.letters.size()
                    << " letters printed of " << want.size() << "; from letter " << from
                    << " printed \"" << printed.letters.substr(from, 40) << "\", wanted \""
                    << want.substr(from, 40) << "\"";
      return;
    }
    // The lines do not depend on the threads.
    if (&run == &runs.front()) {
      Run alone = run;
      alone.threads = 1;
      EXPECT_TRUE(print(dir, text, alone).bytes == printed.bytes)
          << name << ": " << run.what << " " << format << ": not the same on one thread";
    }
    // --wrap has no line too long for its column.
    if (!run.languageName.empty()) {
      EXPECT_TRUE(printed.messages.empty())
          << name << ": " << run.what << " " << format << ": " << printed.messages.front();
    }
  }
  if (plain) {
    const std::size_t format = seed % 4;
    const auto width = static_cast<std::size_t>(gw::kColumnFormats[format].geometry.columnWidth);
    const Printed cut = print(
        dir, text,
        {"--long-lines cut", format, true, "", gw::TextReading::automatic, gw::LongLines::cut});
    EXPECT_EQ(cut.letters, gwtest::lettersAndDigits(expandTabs(text, width))) << name << ": cut";
  }
}

class WrapLossless : public ::testing::TestWithParam<std::string> {};

TEST_P(WrapLossless, OnDebianDocuments) {
  const std::vector<Document> documents = debianDocuments(GetParam());
  if (documents.empty()) GTEST_SKIP() << "no " << GetParam() << " on this machine";
  for (std::size_t k = 0; k < documents.size(); ++k)
    expectLossless(documents[k].name, documents[k].text, k);
}

INSTANTIATE_TEST_SUITE_P(Kinds, WrapLossless,
                         ::testing::Values("licences", "changelogs", "copyrights", "readmes",
                                           "manpages"));

// Made prose of every shape a document has: headings and centred titles,
// one-word paragraphs, rules of dashes (a word of them as wide as a column,
// several in a row, one wider), words longer than any column, indents by
// blanks and tabs, numbered items, blank lines one or many, words that
// carry hyphens of their own, and ordinary paragraphs on lines of any
// length.
std::string madeProse(std::mt19937& random) {
  const std::vector<std::string> vocabulary = {"the",
                                               "licence",
                                               "of",
                                               "software",
                                               "distribution",
                                               "modified",
                                               "versions",
                                               "and",
                                               "copyright",
                                               "permission",
                                               "is",
                                               "hereby",
                                               "granted",
                                               "notwithstanding",
                                               "a",
                                               "reasonable",
                                               "interpretation",
                                               "absolutely",
                                               "wonderful",
                                               "everything.",
                                               "well-known",
                                               "x-ray",
                                               "--",
                                               "2007,",
                                               "1,250",
                                               "(including",
                                               "limitation)",
                                               "self-evidently",
                                               "I",
                                               "responsibilities",
                                               "Version",
                                               "3,",
                                               "June",
                                               "Preamble",
                                               "knowledge",
                                               "characteristically",
                                               "incomprehensibilities",
                                               "e.g.",
                                               "<https://www.gnu.org/licenses/>"};
  const auto pick = [&](std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
  };
  const auto word = [&] { return vocabulary[pick(vocabulary.size())]; };
  std::string text;
  const int paragraphs = std::uniform_int_distribution<int>(5, 40)(random);
  for (int k = 0; k < paragraphs; ++k) {
    switch (pick(10)) {
      case 0:  // a heading, perhaps centred
        text += std::string(pick(30), ' ') + "TERMS AND CONDITIONS " + std::to_string(k) + "\n";
        break;
      case 1:  // one word
        text += word() + "\n";
        break;
      case 2: {  // a rule of dashes, or several
        const std::size_t lengths[] = {3, 27, 28, 29, 34, 40, 60, 72};
        const std::size_t count = 1 + pick(5);
        const std::string rule(lengths[pick(8)], pick(4) == 0 ? '=' : '-');
        for (std::size_t r = 0; r < count; ++r) text += (r ? " " : "") + rule;
        text += "\n";
        break;
      }
      case 3: {  // a word longer than a column, among others
        std::string longWord;
        const std::size_t n = 29 + pick(140);
        for (std::size_t i = 0; i < n; ++i) longWord += static_cast<char>('a' + pick(26));
        text += word() + " " + longWord + " " + word() + "\n";
        break;
      }
      case 4: {  // numbered items
        const std::size_t items = 1 + pick(4);
        for (std::size_t i = 0; i < items; ++i) {
          text += "  " + std::to_string(i + 1) + ". ";
          for (std::size_t w = pick(12) + 1; w-- > 0;) text += word() + " ";
          text += "\n";
        }
        break;
      }
      default: {  // prose on lines of any length, indented or not
        std::string line = pick(3) == 0 ? (pick(2) ? "\t" : "    ") : "";
        for (std::size_t w = pick(120) + 1; w-- > 0;) {
          line += word();
          if (line.size() > 20 + pick(70)) {
            text += line + "\n";
            line.clear();
          } else {
            line += " ";
          }
        }
        text += line + "\n";
      }
    }
    text += std::string(1 + pick(2), '\n');
    if (pick(8) == 0) text += "   \n";
  }
  return text;
}

TEST(WrapLossless, OnMadeProseOfEveryShape) {
  std::mt19937 random(2626);
  for (std::size_t round = 0; round < 6; ++round)
    expectLossless("made prose " + std::to_string(round), madeProse(random), round);
}

// The cases, each as it was found: a short paragraph before one
// that takes a hyphen, the paragraphs after the first, four rules of dashes
// in a three-column job.
TEST(WrapLossless, TheCasesOfTheReport) {
  const std::vector<std::string> cases = {
      "One two.\n\nAbsolutely wonderful interpretation of everything.\n",
      "rather maybe spring knowledge\n\nNext para\n\nEnd.\n",
      std::string(27, '-') + " " + std::string(27, '-') + " " + std::string(27, '-') + " " +
          std::string(27, '-') + "\n",
      "                    GNU GENERAL PUBLIC LICENSE\n"
      "                       Version 3, 29 June 2007\n\n"
      " Copyright (C) 2007 Free Software Foundation, Inc. <https://fsf.org/>\n"
      " Everyone is permitted to copy and distribute verbatim copies\n\n"
      "                            Preamble\n\n"
      "  The GNU General Public License is a free, copyleft license for\n"
      "software and other kinds of works.\n\n"
      "                       TERMS AND CONDITIONS\n\n"
      "  0. Definitions.\n",
  };
  for (std::size_t k = 0; k < cases.size(); ++k)
    expectLossless("case " + std::to_string(k), cases[k], k);
}

// Real documents, whole and one after the other, make many batches: the
// licences, a few copyright files and changelogs, and a licence run into one
// paragraph of some thousand lines (set a stretch at a time). On one thread,
// on two and on many, each reading prints the same bytes.
TEST(WrapLossless, TheSameBytesOnAnyNumberOfThreads) {
  constexpr std::size_t kCorpus = 256 * 1024;
  std::string text;
  std::error_code ec;
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator("/usr/share/common-licenses", ec))
    files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  std::vector<fs::path> docs;
  for (const auto& entry : fs::directory_iterator("/usr/share/doc", ec)) docs.push_back(entry);
  std::sort(docs.begin(), docs.end());
  for (std::size_t k = 0; k < docs.size(); k += std::max<std::size_t>(1, docs.size() / 12)) {
    files.push_back(docs[k] / "copyright");
    files.push_back(docs[k] / "changelog.Debian.gz");
  }
  std::string joined;  // a licence's lines, not indented, without a blank one
  for (const fs::path& file : files) {
    std::string document;
    gzFile f = ::gzopen(file.c_str(), "rb");
    if (!f) continue;
    char buffer[8192];
    for (int n; (n = ::gzread(f, buffer, sizeof buffer)) > 0;)
      document.append(buffer, static_cast<std::size_t>(n));
    ::gzclose(f);
    if (joined.empty() && file.filename() == "GPL-3") {
      std::istringstream lines(document);
      for (std::string line; std::getline(lines, line);) {
        line.erase(0, line.find_first_not_of(" \t"));
        if (!line.empty()) joined += line + "\n";
      }
    }
    text += document + "\n";
    if (text.size() > kCorpus) break;
  }
  text += "\n" + joined;
  if (text.size() < 12 * gw::ParagraphFiller::kBatchCharacters)
    GTEST_SKIP() << "too few documents on this machine";
  gwtest::TempDir dir;
  const std::vector<::Run> runs = {
      {"--wrap -c 3", 2, true, "en-us"},
      {"--wrap --no-justify --text dos (CR LF)", 0, false, "en-us", gw::TextReading::dos,
       gw::LongLines::automatic, true},
  };
  for (const ::Run& run : runs) {
    ::Run alone = run;
    alone.threads = 1;
    const Printed one = print(dir, text, alone);
    ASSERT_EQ(one.end, gw::JobEnd::completed) << run.what;
    for (const int threads : {2, 7}) {
      ::Run many = run;
      many.threads = threads;
      const Printed printed = print(dir, text, many);
      EXPECT_TRUE(printed.bytes == one.bytes)
          << run.what << " on " << threads << " threads: not the bytes of one thread";
      EXPECT_EQ(printed.messages, one.messages) << run.what << " on " << threads << " threads";
    }
  }
}

}  // namespace
