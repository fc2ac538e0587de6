// What a hyphenator remembers changes none of its answers: the words of
// Debian's documents, in every case, asked one after another of one
// hyphenator (which remembers words and runs of letters, and forgets them
// when it holds too many) get the places each gets from a hyphenator that
// has remembered nothing.
#include "text/hyphenation.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "text/wrapreader.hpp"

namespace {

namespace fs = std::filesystem;

std::unique_ptr<gw::Hyphenator> loaded(const std::string& language) {
  std::string error;
  auto h = gw::Hyphenator::load(language, error);
  if (!h) ADD_FAILURE() << error;
  return h;
}

// The words (blank-parted) of up to `cap` bytes of a file, gunzipped.
void addWords(const fs::path& path, std::size_t cap, std::vector<std::u32string>& out) {
  std::string text;
  gzFile f = ::gzopen(path.c_str(), "rb");
  if (!f) return;
  char buffer[8192];
  for (int n; text.size() < cap && (n = ::gzread(f, buffer, sizeof buffer)) > 0;)
    text.append(buffer, static_cast<std::size_t>(n));
  ::gzclose(f);
  std::size_t at = 0;
  while ((at = text.find_first_not_of(" \t\r\n", at)) != std::string::npos) {
    const std::size_t end = std::min(text.find_first_of(" \t\r\n", at), text.size());
    std::u32string word;
    gw::decodeColumns(text.substr(at, end - at), word);
    out.push_back(std::move(word));
    at = end;
  }
}

TEST(Hyphenation, RememberedAnswersAreTheFreshOnes) {
  std::vector<std::u32string> words;
  std::vector<fs::path> files;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/usr/share/doc", ec)) {
    const fs::path file = entry.path() / "changelog.Debian.gz";
    if (fs::is_regular_file(file, ec)) files.push_back(file);
  }
  std::sort(files.begin(), files.end());
  const std::size_t step = std::max<std::size_t>(1, files.size() / 10);
  for (std::size_t k = 0; k < files.size(); k += step) addWords(files[k], 16 * 1024, words);
  addWords("/usr/share/common-licenses/GPL-3", 64 * 1024, words);
  // The same letters in other cases, and runs met before inside new words.
  const std::size_t some = words.size();
  for (std::size_t k = 0; k < some; k += 3) {
    std::u32string upper = words[k];
    for (char32_t& c : upper)
      if (c < 128) c = static_cast<char32_t>(std::toupper(static_cast<int>(c)));
    words.push_back(upper);
    words.push_back(words[k] + U"-" + words[(k * 7) % some] + U".1");
  }
  ASSERT_GT(words.size(), 5000u);

  for (const char* language : {"en-us", "de"}) {
    SCOPED_TRACE(language);
    const auto remembering = loaded(language);
    const auto fresh = loaded(language);
    const auto other = loaded(language);
    ASSERT_TRUE(remembering && fresh && other);
    // A thread remembers the answers of the hyphenator it asked last: one
    // asked after another starts with nothing remembered.
    std::vector<std::vector<std::uint16_t>> expected;
    for (const auto& word : words) {
      (void)other->points(U"hyphenation");
      const auto p = fresh->points(word);
      expected.emplace_back(p.begin(), p.end());
    }
    // Asked twice over, the second time from what is remembered.
    for (int round = 0; round < 2; ++round) {
      for (std::size_t k = 0; k < words.size(); ++k) {
        const auto p = remembering->points(words[k]);
        ASSERT_EQ(std::vector<std::uint16_t>(p.begin(), p.end()), expected[k])
            << "round " << round << ", word " << k;
      }
    }
  }
}

}  // namespace
