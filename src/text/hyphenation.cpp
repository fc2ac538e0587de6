#include "text/hyphenation.hpp"

#include <hyphen.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <cstring>

namespace gw {

namespace {

// libhyphen's answers for runs of letters are dropped when there are this
// many: some ten bytes each, on every thread that sets paragraphs. Prose
// uses fewer distinct words at a time; a changelog's names, versions and
// addresses are mostly made of runs met before.
constexpr std::size_t kRememberedRuns = 1 << 13;
// Longer runs are no words a dictionary knows (and libhyphen's own buffers
// are sized for words).
constexpr std::size_t kLongestRun = 64;

// Characters outside the ranges below come back unchanged. One character gives one character, so
// positions in the lowered run are positions in the word.
char32_t lowerLetter(char32_t c) {
  if (c >= 'A' && c <= 'Z') return c + 32;
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;
  if (c >= 0x100 && c <= 0x17F && c != 0x130 && c != 0x138 && c != 0x149 && c != 0x17F) {
    // Latin Extended-A pairs capital and small letter, the capital first;
    // the pairs start on an odd code from U+0139 to U+0148 and from U+0179.
    const bool oddPairs = (c >= 0x139 && c <= 0x148) || c >= 0x179;
    // U+0139 is odd and in an odd-pair range, so it becomes U+013A; U+0100 is even and becomes
    // U+0101.
    const bool capital = oddPairs ? (c % 2 == 1) : (c % 2 == 0);
    return capital ? c + 1 : c;
  }
  if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 32;  // Greek
  if (c >= 0x410 && c <= 0x42F) return c + 32;                // Cyrillic
  if (c >= 0x400 && c <= 0x40F) return c + 80;
  return c;
}

// U+00E9 takes the two-byte branch: 0xC0 | 3 gives C3, then 0x80 | 0x29 gives A9.
void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// stat follows symbolic links, so a link to a file counts; a directory or a missing path gives
// false.
bool isRegularFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A language name is letters, digits, "-" and "_": nothing that leaves the
// dictionary directory.
bool isLanguageName(std::string_view language) {
  if (language.empty() || language.size() > 32) return false;
  for (char c : language) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

std::string hyphenationPackage(std::string_view language) {
  std::string name(language);
  for (char& c : name) c = c == '_' ? '-' : static_cast<char>(std::tolower(c));
  const std::size_t cut = name.find('-');
  const std::string base = name.substr(0, cut);
  const std::string region = cut == std::string::npos ? "" : name.substr(cut + 1);
  // English and Portuguese come a region a package; English without a
  // region is the US package's (it brings hyph_en.dic).
  if (base == "en") return region == "gb" ? "hyphen-en-gb" : "hyphen-en-us";
  if (base == "pt") return region == "br" ? "hyphen-pt-br" : "hyphen-pt-pt";
  if (base == "nb" || base == "nn") return "hyphen-no";
  return "hyphen-" + base;
}

struct Hyphenator::Dictionary {
  HyphenDict* dict = nullptr;
  // Set when dict lies in the compiled form's memory, not libhyphen's.
  std::unique_ptr<CompiledPatterns> compiled;
  bool utf8 = false;
  bool latin1 = false;  // else: ASCII letters only
  ~Dictionary() {
    if (dict && !compiled) hnj_hyphen_free(dict);
  }
};

bool isWordLetter(char32_t c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  if (c < 0xC0) return false;
  if (c <= 0xFF) return c != 0xD7 && c != 0xF7;
  return (c <= 0x2AF) || (c >= 0x370 && c <= 0x3FF && c != 0x37E && c != 0x387) ||
         (c >= 0x400 && c <= 0x52F) || (c >= 0x1E00 && c <= 0x1EFF);
}

std::unique_ptr<Hyphenator> Hyphenator::loadFile(const std::string& path, std::string& error,
                                                 const HyphenCacheSettings& cache) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    error = path + ": no such hyphenation dictionary";
    return nullptr;
  }
  auto dictionary = std::make_unique<Dictionary>();
  const bool cached = static_cast<std::size_t>(st.st_size) >= cache.smallestBytes;
  if (cached) dictionary->compiled = CompiledPatterns::read(path, cache);
  if (dictionary->compiled) {
    dictionary->dict = dictionary->compiled->dict();
  } else {
    dictionary->dict = hnj_hyphen_load(path.c_str());
    if (!dictionary->dict) {
      error = path + ": the hyphenation dictionary does not load";
      return nullptr;
    }
    // A cache that cannot be written costs only the next run's time.
    if (cached) CompiledPatterns::write(path, dictionary->dict, cache);
  }
  dictionary->utf8 = dictionary->dict->utf8 != 0;
  dictionary->latin1 = !dictionary->utf8 && (std::strcmp(dictionary->dict->cset, "ISO8859-1") == 0);
  return std::unique_ptr<Hyphenator>(new Hyphenator(std::move(dictionary), path));
}

std::unique_ptr<Hyphenator> Hyphenator::load(std::string_view language, std::string& error,
                                             std::string_view directory,
                                             const HyphenCacheSettings& cache) {
  if (!isLanguageName(language)) {
    error = "\"" + std::string(language) +
            "\" is no language name (letters and a region, as en-us, de or fr)";
    return nullptr;
  }
  std::string name(language);
  for (char& c : name) c = c == '-' ? '_' : static_cast<char>(std::tolower(c));
  std::vector<std::string> names{name};
  if (const std::size_t cut = name.find('_'); cut != std::string::npos) {
    std::string regional = name;
    for (std::size_t i = cut + 1; i < regional.size(); ++i)
      regional[i] = static_cast<char>(std::toupper(regional[i]));
    names.insert(names.begin(), regional);
    names.push_back(name.substr(0, cut));
  }
  const std::string dir(directory);
  for (const std::string& n : names) {
    const std::string path = dir + "/hyph_" + n + ".dic";
    if (isRegularFile(path)) return loadFile(path, error, cache);
  }
  error = "no hyphenation patterns for \"" + std::string(language) + "\" in " + dir +
          " (install the " + hyphenationPackage(language) + " package)";
  return nullptr;
}

Hyphenator::Hyphenator(std::unique_ptr<Dictionary> dictionary, std::string path)
    : dictionary_(std::move(dictionary)), path_(std::move(path)) {
  static std::atomic<std::uint64_t> last{0};
  id_ = ++last;
}

Hyphenator::Memory& Hyphenator::memory() const {
  thread_local Memory m;
  if (m.owner != id_) {
    // Another hyphenator asked last on this thread: its answers go.
    m.owner = id_;
    m.runs.clear();
    m.recent.assign(kRecent, Recent{});
  }
  return m;
}

// Defined here because the unique_ptr member needs the complete Dictionary to delete it.
Hyphenator::~Hyphenator() = default;

bool Hyphenator::fromCache() const { return dictionary_->compiled != nullptr; }

std::span<const std::uint16_t> Hyphenator::points(std::u32string_view word) const {
  Memory& m = memory();
  const std::size_t n = word.size();
  const bool held = n <= kRecentLetters;
  Recent* slot = nullptr;
  std::uint64_t hash = 0;
  if (held) {
    hash = hashOf(word);
    slot = &m.recent[slotOf(hash)];
    if (slot->hash == hash && slot->length == n) {
      bool same = true;
      for (std::size_t k = 0; k < n; ++k) same &= word[k] == static_cast<char32_t>(slot->word[k]);
      if (same) return {slot->points, slot->count};
    }
  }

  // Else found afresh, from the runs of letters remembered: a word not
  // among the recent ones is mostly one met once.
  m.unremembered.clear();
  find(m, word, m.unremembered);
  const std::vector<std::uint16_t>& found = m.unremembered;
  if (slot && n > 0 && found.size() <= kRecentPoints &&
      std::all_of(word.begin(), word.end(), [](char32_t c) { return c <= 0xFFFF; })) {
    slot->hash = hash;
    slot->length = static_cast<std::uint8_t>(n);
    slot->count = static_cast<std::uint8_t>(found.size());
    std::copy(found.begin(), found.end(), slot->points);
    for (std::size_t k = 0; k < n; ++k) slot->word[k] = static_cast<char16_t>(word[k]);
    return {slot->points, slot->count};
  }
  return found;
}

void Hyphenator::find(Memory& m, std::u32string_view word, std::vector<std::uint16_t>& out) const {
  std::size_t i = 0;
  while (i < word.size()) {
    if (!isWordLetter(word[i])) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < word.size() && isWordLetter(word[end])) ++end;
    // Points are counted in 16 bits; a longer word is no prose.
    if (end > 0xFFFF) break;
    findInRun(m, word.substr(i, end - i), i, out);
    i = end;
  }
}

void Hyphenator::findInRun(Memory& m, std::u32string_view run, std::size_t at,
                           std::vector<std::uint16_t>& out) const {
  if (run.size() < kLettersBeforeHyphen + kLettersAfterHyphen || run.size() > kLongestRun) return;
  m.encoded.clear();
  for (std::size_t k = 0; k < run.size(); ++k) {
    const char32_t c = lowerLetter(run[k]);
    if (dictionary_->utf8) {
      appendUtf8(m.encoded, c);
    } else if (c < 0x80 || (dictionary_->latin1 && c <= 0xFF)) {
      m.encoded.push_back(static_cast<char>(c));
    } else {
      return;  // a letter the dictionary's character set does not hold
    }
  }
  // The places depend on the letters given to libhyphen alone: the run's
  // length is theirs too.
  auto known = m.runs.find(std::string_view(m.encoded));
  if (known == m.runs.end()) {
    if (m.runs.size() >= kRememberedRuns) m.runs.clear();
    std::string places;
    hyphenate(m, run.size(), places);
    known = m.runs.emplace(m.encoded, std::move(places)).first;
  }
  for (const char before : known->second)
    out.push_back(static_cast<std::uint16_t>(at + static_cast<unsigned char>(before)));
}

void Hyphenator::hyphenate(Memory& m, std::size_t letters, std::string& places) const {
  const int size = static_cast<int>(m.encoded.size());
  m.hyphens.assign(m.encoded.size() + 5, '0');
  char** rep = nullptr;
  int* pos = nullptr;
  int* cut = nullptr;
  const int failed = hnj_hyphen_hyphenate2(dictionary_->dict, m.encoded.data(), size,
                                           m.hyphens.data(), nullptr, &rep, &pos, &cut);
  // For a UTF-8 dictionary libhyphen gives its marks by character, for a
  // single-byte one by byte, which is a character too: either way the k-th
  // mark is after the k-th letter.
  const std::size_t marks = dictionary_->utf8 ? letters : m.encoded.size();
  for (std::size_t k = 0; failed == 0 && k + 1 < marks; ++k) {
    if ((m.hyphens[k] - '0') % 2 == 0) continue;
    // A break that replaces letters is not taken.
    if (rep && rep[k]) continue;
    const std::size_t before = k + 1;
    if (before < kLettersBeforeHyphen || letters - before < kLettersAfterHyphen) continue;
    places.push_back(static_cast<char>(before));
  }
  if (rep) {
    for (int b = 0; b < size; ++b) std::free(rep[b]);
    std::free(rep);
  }
  std::free(pos);
  std::free(cut);
}

}  // namespace gw
