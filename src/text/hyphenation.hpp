#pragma once
// Hyphenation points of words, found with libhyphen's pattern dictionaries
// (the hyphen-* packages). A word is a sequence of Unicode characters, one
// character one column; the places it may be broken are given as counts of
// characters before the break.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace gw {

inline constexpr std::string_view kHyphenDirectory = "/usr/share/hyphen";
inline constexpr std::string_view kDefaultLanguage = "en-us";

// Letters a broken word keeps before and after the break, at least.
inline constexpr std::size_t kLettersBeforeHyphen = 2;
inline constexpr std::size_t kLettersAfterHyphen = 3;

class Hyphenator {
 public:
  // The patterns for `language` ("en-us", "en_US", "de", "fr"): the
  // dictionary hyph_<language>.dic in `directory`, the region in capitals
  // (hyph_en_US.dic) or without it (hyph_de.dic). Null with `error` set when
  // none is installed or it does not load.
  static std::unique_ptr<Hyphenator> load(std::string_view language, std::string& error,
                                          std::string_view directory = kHyphenDirectory);
  // A dictionary file by its path.
  static std::unique_ptr<Hyphenator> loadFile(const std::string& path, std::string& error);
  ~Hyphenator();
  Hyphenator(const Hyphenator&) = delete;
  Hyphenator& operator=(const Hyphenator&) = delete;

  // The places `word` may take a hyphen, ascending: k means after its k-th
  // character. Only inside runs of letters, with two letters before and
  // three after in the run; a break that changes the letters (the old
  // German "ck" to "k-k") is never offered, so a hyphen is all that a break
  // adds. Answers are remembered; the memory is bounded.
  const std::vector<std::uint16_t>& points(std::u32string_view word) const;

  const std::string& path() const { return path_; }

 private:
  struct Dictionary;
  Hyphenator(std::unique_ptr<Dictionary> dictionary, std::string path);
  void find(std::u32string_view word, std::vector<std::uint16_t>& out) const;
  void findInRun(std::u32string_view run, std::size_t at, std::vector<std::uint16_t>& out) const;

  std::unique_ptr<Dictionary> dictionary_;
  std::string path_;
  struct WordHash {
    using is_transparent = void;
    std::size_t operator()(std::u32string_view w) const noexcept {
      return std::hash<std::u32string_view>{}(w);
    }
  };
  mutable std::unordered_map<std::u32string, std::vector<std::uint16_t>, WordHash, std::equal_to<>>
      remembered_;
  // In front of the map: the words met last, by a hash of them.
  struct Recent {
    std::uint64_t hash = 0;
    const std::u32string* word = nullptr;
    const std::vector<std::uint16_t>* points = nullptr;
  };
  static constexpr std::size_t kRecent = 1 << 12;
  mutable std::vector<Recent> recent_ = std::vector<Recent>(kRecent);
  // Scratch space of find, kept from word to word.
  mutable std::string encoded_;
  mutable std::vector<std::uint16_t> charOfByte_;
  mutable std::vector<char> hyphens_;
};

// True for the characters a hyphenated run is made of: letters of the Latin
// alphabets and anything above U+00FF that is not punctuation or a symbol
// the program knows.
bool isWordLetter(char32_t c);

}  // namespace gw
