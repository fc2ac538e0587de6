#pragma once
// Hyphenation points of words, found with libhyphen's pattern dictionaries
// (the hyphen-* packages). A word is a sequence of Unicode characters, one
// character one column; the places it may be broken are given as counts of
// characters before the break.
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/readingchoices.hpp"
#include "text/hyphencache.hpp"

namespace gw {

inline constexpr std::string_view kHyphenDirectory = "/usr/share/hyphen";
inline constexpr std::string_view kDefaultLanguage = kLanguages.defaultRow().word;

// Letters a broken word keeps before and after the break, at least.
inline constexpr std::size_t kLettersBeforeHyphen = 2;
inline constexpr std::size_t kLettersAfterHyphen = 3;

// The Debian package that brings the patterns for `language` ("en-us",
// "de_CH", "pt-br"): hyphen-en-us, hyphen-de, hyphen-pt-br.
std::string hyphenationPackage(std::string_view language);

class Hyphenator {
 public:
  // The patterns for `language` ("en-us", "en_US", "de", "fr"): the
  // dictionary hyph_<language>.dic in `directory`, the region in capitals
  // (hyph_en_US.dic) or without it (hyph_de.dic). Null with `error` set when
  // none is installed or it does not load. A large dictionary's compiled
  // form is kept in `cache` and read from there while the file is as it was.
  static std::unique_ptr<Hyphenator> load(
      std::string_view language, std::string& error, std::string_view directory = kHyphenDirectory,
      const HyphenCacheSettings& cache = HyphenCacheSettings::standard());
  // A dictionary file by its path.
  static std::unique_ptr<Hyphenator> loadFile(
      const std::string& path, std::string& error,
      const HyphenCacheSettings& cache = HyphenCacheSettings::standard());
  ~Hyphenator();
  Hyphenator(const Hyphenator&) = delete;
  Hyphenator& operator=(const Hyphenator&) = delete;

  // The places `word` may take a hyphen, ascending: k means after its k-th
  // character. Only inside runs of letters, with two letters before and
  // three after in the run; a break that changes the letters (the old
  // German "ck" to "k-k") is never offered, so a hyphen is all that a break
  // adds. Answers are remembered; the memory is bounded. The answer is
  // valid until the next call.
  std::span<const std::uint16_t> points(std::u32string_view word) const;

  const std::string& path() const { return path_; }
  // True when the patterns came from the cache's compiled form.
  bool fromCache() const;

 private:
  struct Dictionary;
  Hyphenator(std::unique_ptr<Dictionary> dictionary, std::string path);
  struct Memory;
  // The calling thread's memory of this hyphenator's answers.
  Memory& memory() const;
  void find(Memory& m, std::u32string_view word, std::vector<std::uint16_t>& out) const;
  void findInRun(Memory& m, std::u32string_view run, std::size_t at,
                 std::vector<std::uint16_t>& out) const;
  // libhyphen's places for the `letters` letters in m.encoded, appended to
  // `places` as counts of letters before each.
  void hyphenate(Memory& m, std::size_t letters, std::string& places) const;

  std::unique_ptr<Dictionary> dictionary_;
  std::string path_;
  struct RunHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view run) const noexcept {
      return std::hash<std::string_view>{}(run);
    }
  };
  // What a thread remembers: each thread that asks has its own, so threads
  // that fill paragraphs at once share only the patterns, which libhyphen
  // only reads.
  // In front of the runs: the words met last, by a hash of them, each word
  // and its answer held in the slot itself, one cache line, so that the
  // common word is answered without a look anywhere else.
  static constexpr std::size_t kRecentLetters = 20;
  static constexpr std::size_t kRecentPoints = 6;
  struct alignas(64) Recent {
    std::uint64_t hash = 0;
    std::uint8_t length = 0;  // 0: an empty slot
    std::uint8_t count = 0;
    std::uint16_t points[kRecentPoints] = {};
    char16_t word[kRecentLetters] = {};
  };
  static constexpr std::size_t kRecent = 1 << 12;
  // Two characters at a step: a word's hash is on the path of every word.
  static std::uint64_t hashOf(std::u32string_view word) {
    const std::size_t n = word.size();
    std::uint64_t hash = 0xcbf29ce484222325u ^ n;
    std::size_t i = 0;
    for (; i + 2 <= n; i += 2)
      hash = (hash ^ (word[i] | static_cast<std::uint64_t>(word[i + 1]) << 32)) * 0x100000001b3u;
    if (i < n) hash = (hash ^ word[i]) * 0x100000001b3u;
    return hash;
  }
  static std::size_t slotOf(std::uint64_t hash) { return (hash ^ (hash >> 29)) & (kRecent - 1); }
  struct Memory {
    std::uint64_t owner = 0;  // the hyphenator's number; 0: none yet
    std::vector<Recent> recent;
    // Scratch space of find, kept from word to word.
    std::string encoded;
    std::vector<char> hyphens;
    std::vector<std::uint16_t> unremembered;  // the answer for a word not in `recent`
    // libhyphen's answers by the letters it was given (lower case, in the
    // dictionary's encoding), each a string of the places, counted in
    // letters of the run: words that are met once (names, versions,
    // addresses) are mostly made of runs of letters met before.
    std::unordered_map<std::string, std::string, RunHash, std::equal_to<>> runs;
  };
  // Each hyphenator its own number, never used again.
  std::uint64_t id_;
};

// True for the characters a hyphenated run is made of: letters of the Latin
// alphabets and anything above U+00FF that is not punctuation or a symbol
// the program knows.
bool isWordLetter(char32_t c);

}  // namespace gw
