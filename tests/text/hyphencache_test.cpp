#include "text/hyphencache.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "print/pipeline_rig.hpp"
#include "text/hyphenation.hpp"

// libhyphen's loader itself leaks a few hundred bytes of some dictionaries
// (the German one) that its free does not reach; the leak checker is told
// of that library's allocations only.
extern "C" const char* __lsan_default_suppressions() { return "leak:libhyphen.so\n"; }

namespace {

// Real words and made-up ones of the languages' letters and syllables.
std::vector<std::u32string> sampleWords(std::u32string_view letters) {
  std::vector<std::u32string> words = {U"hyphenation",
                                       U"justification",
                                       U"characteristically",
                                       U"Donaudampfschifffahrt",
                                       U"Stra\u00dfenbahnhaltestelle",
                                       U"Bundesverfassungsgericht",
                                       U"d\u00e9veloppement",
                                       U"incomprehensibilities",
                                       U"Zuckerb\u00e4ckerei",
                                       U"Schifffahrtsgesellschaft"};
  const std::vector<std::u32string> syllables = {U"ver", U"ge", U"schaft", U"ung", U"tion",
                                                 U"pro", U"ab", U"ist",    U"ent", U"lich"};
  std::mt19937 random(21);
  for (int i = 0; i < 1500; ++i) {
    std::u32string w;
    const int parts = std::uniform_int_distribution<int>(2, 6)(random);
    for (int k = 0; k < parts; ++k) {
      if (random() % 3 == 0) {
        w += letters[random() % letters.size()];
      } else {
        w += syllables[random() % syllables.size()];
      }
    }
    words.push_back(w);
  }
  return words;
}

std::vector<std::vector<std::uint16_t>> answers(const gw::Hyphenator& h,
                                                const std::vector<std::u32string>& words) {
  std::vector<std::vector<std::uint16_t>> out;
  for (const auto& w : words) {
    const auto points = h.points(w);
    out.emplace_back(points.begin(), points.end());
  }
  return out;
}

gw::HyphenCacheSettings cacheIn(const gwtest::TempDir& dir) {
  gw::HyphenCacheSettings cache;
  cache.directory = dir.path("cache");
  cache.smallestBytes = 0;
  return cache;
}

// The installed dictionaries, built by libhyphen, written out, read back:
// every answer is libhyphen's own for the dictionary built from the text.
TEST(HyphenCache, ReadBackGivesTheAnswersOfTheDictionaryItself) {
  gwtest::TempDir dir;
  const gw::HyphenCacheSettings cache = cacheIn(dir);
  for (const char* language : {"en-us", "de"}) {
    SCOPED_TRACE(language);
    std::string error;
    // Built by libhyphen from the text, and written out.
    const auto first = gw::Hyphenator::load(language, error, gw::kHyphenDirectory, cache);
    ASSERT_TRUE(first) << error;
    EXPECT_FALSE(first->fromCache());
    const std::string kept = gw::CompiledPatterns::cachePath(first->path(), cache);
    ASSERT_TRUE(std::filesystem::exists(kept)) << kept;
    const auto second = gw::Hyphenator::load(language, error, gw::kHyphenDirectory, cache);
    ASSERT_TRUE(second) << error;
    EXPECT_TRUE(second->fromCache());
    const auto words = sampleWords(U"abcdefghijklmnopqrstuvwxyz\u00e4\u00f6\u00fc\u00df\u00e9");
    const auto expected = answers(*first, words);
    EXPECT_EQ(answers(*second, words), expected);
    std::size_t hyphenated = 0;
    for (const auto& a : expected) hyphenated += a.empty() ? 0 : 1;
    EXPECT_GT(hyphenated, words.size() / 2) << "the sample is hyphenated at all";
  }
}

// A copy that is damaged, or made from the dictionary as it was, is not
// used: the dictionary is built from its text, and the copy made again.
TEST(HyphenCache, DamagedOrStaleCopiesAreNotUsed) {
  struct Case {
    const char* name;
    std::function<void(const std::string& dictionary, const std::string& copy)> damage;
    std::vector<std::uint16_t> points;  // for "abcdef" afterwards
  };
  const auto bytesOf = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const auto writeBytes = [](const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  };
  const std::vector<Case> cases = {
      {"cut short",
       [&](const std::string&, const std::string& copy) {
         const std::string b = bytesOf(copy);
         writeBytes(copy, b.substr(0, b.size() - 7));
       },
       {2}},
      {"a byte changed",
       [&](const std::string&, const std::string& copy) {
         std::string b = bytesOf(copy);
         b[b.size() - 3] ^= 0x20;
         writeBytes(copy, b);
       },
       {2}},
      {"empty", [&](const std::string&, const std::string& copy) { writeBytes(copy, ""); }, {2}},
      {"the dictionary changed since",
       [&](const std::string& dictionary, const std::string&) {
         writeBytes(dictionary, "UTF-8\nLEFTHYPHENMIN 1\nRIGHTHYPHENMIN 1\nd1e\nc1d\n");
         // Another size and time, as an upgrade of the package gives.
         struct timespec times[2] = {{0, UTIME_NOW}, {1, 0}};
         ::utimensat(AT_FDCWD, dictionary.c_str(), times, 0);
       },
       {3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gwtest::TempDir dir;
    const gw::HyphenCacheSettings cache = cacheIn(dir);
    const std::string dictionary =
        dir.write("hyph_xx.dic", "UTF-8\nLEFTHYPHENMIN 1\nRIGHTHYPHENMIN 1\nb1c\n");
    std::string error;
    ASSERT_TRUE(gw::Hyphenator::loadFile(dictionary, error, cache)) << error;
    const std::string copy = gw::CompiledPatterns::cachePath(dictionary, cache);
    ASSERT_TRUE(gw::Hyphenator::loadFile(dictionary, error, cache)->fromCache());
    c.damage(dictionary, copy);
    const auto again = gw::Hyphenator::loadFile(dictionary, error, cache);
    ASSERT_TRUE(again) << error;
    EXPECT_FALSE(again->fromCache());
    const auto points = again->points(U"abcdef");
    EXPECT_EQ(std::vector<std::uint16_t>(points.begin(), points.end()), c.points);
    const auto mended = gw::Hyphenator::loadFile(dictionary, error, cache);
    EXPECT_TRUE(mended->fromCache()) << "written again";
    const auto mendedPoints = mended->points(U"abcdef");
    EXPECT_EQ(std::vector<std::uint16_t>(mendedPoints.begin(), mendedPoints.end()), c.points);
  }
}

// Where no copy can be kept (the cache's place is a file), the patterns
// load all the same, and nothing is left behind.
TEST(HyphenCache, NoPlaceForTheCacheCostsOnlyTime) {
  gwtest::TempDir dir;
  gw::HyphenCacheSettings cache;
  cache.directory = dir.write("cache", "not a directory") + "/hyphen";
  cache.smallestBytes = 0;
  std::string error;
  const auto h = gw::Hyphenator::load("en-us", error, gw::kHyphenDirectory, cache);
  ASSERT_TRUE(h) << error;
  EXPECT_FALSE(h->fromCache());
  const auto points = h->points(U"hyphenation");
  EXPECT_EQ(std::vector<std::uint16_t>(points.begin(), points.end()),
            (std::vector<std::uint16_t>{2, 6}));
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path("")))
    ++files;
  EXPECT_EQ(files, 1u);
}

// Programs sharing one cache at once (as the tests do): while some load the
// patterns, the copy is written over in place, cut short and removed under
// them. Every load gives the dictionary's own answers, and once they are
// done one whole copy is left and no temporary file.
TEST(HyphenCache, SharedByManyAtOnceEveryLoadGivesTheSameAnswers) {
  gwtest::TempDir dir;
  const gw::HyphenCacheSettings cache = cacheIn(dir);
  // Enough patterns that a copy takes some writing.
  std::string text = "UTF-8\nLEFTHYPHENMIN 1\nRIGHTHYPHENMIN 1\n";
  std::mt19937 random(7);
  for (int i = 0; i < 3000; ++i) {
    std::string pattern;
    for (int k = 0; k < 3; ++k) pattern += static_cast<char>('a' + random() % 26);
    pattern.insert(1 + random() % 2, 1, static_cast<char>('1' + random() % 5));
    text += pattern + "\n";
  }
  const std::string dictionary = dir.write("hyph_xx.dic", text);
  const auto words = sampleWords(U"abcdefghijklmnopqrstuvwxyz");
  std::string error;
  const auto plain = gw::Hyphenator::loadFile(dictionary, error, gw::HyphenCacheSettings{});
  ASSERT_TRUE(plain) << error;
  const auto expected = answers(*plain, words);
  ASSERT_TRUE(gw::Hyphenator::loadFile(dictionary, error, cache)) << error;
  const std::string copy = gw::CompiledPatterns::cachePath(dictionary, cache);
  std::string whole;
  {
    std::ifstream in(copy, std::ios::binary);
    whole.assign(std::istreambuf_iterator<char>(in), {});
  }
  ASSERT_GT(whole.size(), 1000u);

  std::atomic<bool> loading{true};
  std::thread spoiler([&] {
    for (std::size_t round = 0; loading; ++round) {
      if (round % 3 == 2) {
        std::filesystem::remove(copy);
      } else {
        // Written in place, not renamed: a reader may see any prefix.
        std::ofstream out(copy, std::ios::binary | std::ios::trunc);
        out.write(whole.data(), static_cast<std::streamsize>(whole.size() / (2 + round % 2)));
      }
      std::this_thread::yield();
    }
  });
  constexpr int kLoaders = 6, kLoads = 15;
  std::vector<std::string> failures(kLoaders);
  std::vector<std::thread> loaders;
  for (int t = 0; t < kLoaders; ++t) {
    loaders.emplace_back([&, t] {
      for (int i = 0; i < kLoads && failures[t].empty(); ++i) {
        std::string why;
        const auto h = gw::Hyphenator::loadFile(dictionary, why, cache);
        if (!h) {
          failures[t] = "load " + std::to_string(i) + " failed: " + why;
        } else if (answers(*h, words) != expected) {
          failures[t] = "load " + std::to_string(i) + " answered otherwise";
        }
      }
    });
  }
  for (std::thread& t : loaders) t.join();
  loading = false;
  spoiler.join();
  for (int t = 0; t < kLoaders; ++t) EXPECT_EQ(failures[t], "") << "loader " << t;

  // The copy mended by the next load, and nothing else left.
  ASSERT_TRUE(gw::Hyphenator::loadFile(dictionary, error, cache)) << error;
  const auto again = gw::Hyphenator::loadFile(dictionary, error, cache);
  ASSERT_TRUE(again) << error;
  EXPECT_TRUE(again->fromCache());
  EXPECT_EQ(answers(*again, words), expected);
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(cache.directory))
    left.push_back(entry.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{std::filesystem::path(copy).filename().string()});
}

}  // namespace
