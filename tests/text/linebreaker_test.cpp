// The breaker's choices as the price of a hyphen moves. A batch is set at
// several prices, and a paragraph whose lines are the same at two of them
// is not set again between: that rests on the lines being the same at every
// price between two that agree, which is checked here on the documents
// Debian ships and on made prose full of long words.
#include "text/linebreaker.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "support/documents.hpp"
#include "support/english.hpp"
#include "text/filler.hpp"
#include "text/hyphenation.hpp"
#include "text/wrapreader.hpp"

namespace {

namespace fs = std::filesystem;

using gwtest::english;

// Up to `cap` bytes of a file as it is, or gunzipped.
std::string readSome(const fs::path& path, std::size_t cap) {
  return gwtest::readDocument(path.string(), cap);
}

// Paragraphs (runs of lines between blank ones, or begun by an indented
// line, as --wrap reads them) of a text, each its words.
std::vector<std::vector<std::u32string>> paragraphsOf(const std::string& text) {
  std::vector<std::vector<std::u32string>> out(1);
  std::size_t from = 0;
  while (from < text.size()) {
    std::size_t lf = text.find('\n', from);
    if (lf == std::string::npos) lf = text.size();
    const std::string line = text.substr(from, lf - from);
    from = lf + 1;
    const std::size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos || first > 0) {
      if (!out.back().empty()) out.emplace_back();
      if (first == std::string::npos) continue;
    }
    std::size_t at = first;
    while (at < line.size()) {
      std::size_t end = line.find_first_of(" \t\r", at);
      if (end == std::string::npos) end = line.size();
      std::u32string word;
      gw::decodeColumns(line.substr(at, end - at), word);
      out.back().push_back(word);
      at = line.find_first_not_of(" \t\r", end);
      if (at == std::string::npos) break;
    }
  }
  if (out.back().empty()) out.pop_back();
  return out;
}

std::vector<std::vector<std::u32string>> testParagraphs() {
  std::vector<std::vector<std::u32string>> out;
  const auto add = [&](const std::string& text) {
    for (auto& p : paragraphsOf(text))
      if (p.size() >= 4) out.push_back(std::move(p));
  };
  for (const char* name : {"GPL-3", "Apache-2.0", "Artistic"})
    add(readSome(fs::path("/usr/share/common-licenses") / name, 12 * 1024));
  std::vector<fs::path> found;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/usr/share/doc", ec)) {
    for (const char* leaf : {"copyright", "changelog.Debian.gz"}) {
      const fs::path file = entry.path() / leaf;
      if (fs::is_regular_file(file, ec)) found.push_back(file);
    }
  }
  std::sort(found.begin(), found.end());
  const std::size_t step = std::max<std::size_t>(1, found.size() / 12);
  for (std::size_t k = 0; k < found.size(); k += step) add(readSome(found[k], 6 * 1024));
  // Long words with many hyphenation points and some of their own.
  const char* const kWords[] = {"Administrative",
                                "responsibilities",
                                "notwithstanding,",
                                "the",
                                "interdepartmental",
                                "reorganisation",
                                "of",
                                "self-evidently",
                                "x86-64",
                                "a",
                                "disproportionate",
                                "gnome-shell-extensions",
                                "and",
                                "--configuration",
                                "characteristics."};
  std::mt19937 random(30);
  for (int paragraph = 0; paragraph < 60; ++paragraph) {
    std::string text;
    const int words = 5 + static_cast<int>(random() % 80);
    for (int i = 0; i < words; ++i) text += std::string(kWords[random() % std::size(kWords)]) + " ";
    add(text);
  }
  return out;
}

// The prices the filler's search tries, and more between them.
std::vector<double> prices() {
  std::vector<double> out;
  for (double p = 0.5; p < 2500; p *= 2) out.push_back(p);
  const std::size_t n = out.size();
  for (std::size_t k = 0; k + 1 < n; ++k) {
    out.push_back((out[k] + out[k + 1]) / 2);
    out.push_back((3 * out[k] + out[k + 1]) / 4);
  }
  out.push_back(2500);
  std::sort(out.begin(), out.end());
  return out;
}

bool sameLines(const std::vector<gw::LineBreaker::Span>& a,
               const std::vector<gw::LineBreaker::Span>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) {
    return x.firstWord == y.firstWord && x.firstOffset == y.firstOffset &&
           x.lastWord == y.lastWord && x.endOffset == y.endOffset && x.end == y.end;
  });
}

// Among all breaks, a paragraph's lines at each price: any lines that come
// out at two prices come out at every price between them, and the hyphens
// taken never grow with the price.
TEST(LineBreaker, LinesThatTwoPricesAgreeOnHoldBetweenThem) {
  const auto paragraphs = testParagraphs();
  ASSERT_GT(paragraphs.size(), 100u);
  const std::vector<double> tried = prices();
  for (const int width : {28, 34}) {
    for (const bool justify : {true, false}) {
      gw::FillOptions o;
      o.width = width;
      o.justify = justify;
      o.hyphenator = &english();
      gw::LineBreaker breaker(o);
      std::size_t changing = 0;
      for (const auto& paragraph : paragraphs) {
        const std::vector<std::u32string_view> words(paragraph.begin(), paragraph.end());
        std::vector<gw::LineBreaker::Candidate> pool;
        gw::LineBreaker::Gathered gathered;
        breaker.gather(words, 0, pool, gathered);
        std::vector<std::vector<gw::LineBreaker::Span>> at(tried.size());
        for (std::size_t k = 0; k < tried.size(); ++k)
          breaker.breakGathered(pool, gathered, tried[k], false, at[k]);
        bool changes = false;
        for (std::size_t k = 1; k < tried.size(); ++k) {
          changes |= !sameLines(at[k - 1], at[k]);
          EXPECT_LE(breaker.hyphenEnds(words, at[k]), breaker.hyphenEnds(words, at[k - 1]));
        }
        changing += changes ? 1 : 0;
        // Each lines' prices make one run.
        for (std::size_t k = 0; k < tried.size(); ++k) {
          std::size_t last = k;
          for (std::size_t j = k + 1; j < tried.size(); ++j)
            if (sameLines(at[k], at[j])) last = j;
          for (std::size_t j = k + 1; j < last; ++j) {
            ASSERT_TRUE(sameLines(at[k], at[j]))
                << "width " << width << (justify ? " justified" : " ragged") << ", prices "
                << tried[k] << " and " << tried[last] << " agree, " << tried[j] << " differs";
          }
        }
      }
      // The prices do move lines: the check is not an empty one.
      EXPECT_GT(changing, 10u) << width << (justify ? " justified" : " ragged");
    }
  }
}

// A text's lines as the filler sets them.
std::vector<std::u32string> setText(const std::string& text, const gw::FillOptions& o) {
  gw::ParagraphFiller filler(o);
  std::vector<std::u32string> out;
  std::size_t from = 0;
  while (from < text.size()) {
    std::size_t lf = text.find('\n', from);
    if (lf == std::string::npos) lf = text.size();
    filler.addLine(std::string_view(text).substr(from, lf - from));
    from = lf + 1;
  }
  filler.endText();
  for (gw::FilledLine line; filler.takeLine(line);) out.push_back(line.text);
  return out;
}

// Batches set with the settings reused across prices give the lines of
// batches set afresh at every price, on the documents and on prose made of
// long words, whatever the weights (some whose sums are not exact).
TEST(LineBreaker, SettingsReusedAcrossPricesChangeNoLine) {
  std::string documents;
  for (const char* name : {"GPL-3", "Apache-2.0", "Artistic"})
    documents += readSome(fs::path("/usr/share/common-licenses") / name, 16 * 1024) + "\n";
  std::vector<fs::path> found;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/usr/share/doc", ec)) {
    const fs::path file = entry.path() / "changelog.Debian.gz";
    if (fs::is_regular_file(file, ec)) found.push_back(file);
  }
  std::sort(found.begin(), found.end());
  const std::size_t step = std::max<std::size_t>(1, found.size() / 8);
  for (std::size_t k = 0; k < found.size(); k += step)
    documents += readSome(found[k], 8 * 1024) + "\n";
  std::string prose;
  const char* const kWords[] = {"Administrative",
                                "responsibilities",
                                "notwithstanding,",
                                "the",
                                "interdepartmental",
                                "self-evidently",
                                "of",
                                "a",
                                "https://salsa.debian.org/debian/gnome-shell-extensions",
                                "and"};
  std::mt19937 random(3);
  for (int i = 0; i < 3000; ++i)
    prose += std::string(kWords[random() % std::size(kWords)]) + (i % 70 == 69 ? "\n\n" : " ");
  struct Weights {
    double hyphen, run;
  };
  for (const std::string* text : {&documents, &prose}) {
    for (const int width : {20, 28, 34}) {
      for (const bool justify : {true, false}) {
        for (const Weights w : {Weights{2, 3}, Weights{0.3, 1.7}}) {
          SCOPED_TRACE(testing::Message()
                       << width << (justify ? " justified" : " ragged") << ", hyphen " << w.hyphen);
          gw::FillOptions o;
          o.width = width;
          o.justify = justify;
          o.hyphenator = &english();
          o.hyphenPenalty = w.hyphen;
          o.hyphenRunPenalty = w.run;
          gw::FillOptions afresh = o;
          afresh.reuseSettings = false;
          EXPECT_EQ(setText(*text, o), setText(*text, afresh));
        }
      }
    }
  }
}

}  // namespace
