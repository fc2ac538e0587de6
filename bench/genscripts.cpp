// Writes N MiB of UTF-8 text in one script for the transliteration
// benchmark, LF line ends: latin (French-looking words with accents),
// cyrillic (Russian-looking words) or cjk (lines of ideographs, no blanks).
// Words are drawn from a small vocabulary, as in prose; the ideographs from
// 3000, so most of a CJK line is new to the transliterator. The same
// arguments give the same bytes on every run.
//
//   genscripts latin|cyrillic|cjk MIB > file
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "random.hpp"

namespace {

void putUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

const char* const kLatin[] = {
    "été",     "café",   "crème", "élève",    "garçon",   "très", "déjà",
    "où",      "forêt",  "naïve", "le",       "la",       "de",   "et",
    "un",      "une",    "les",   "des",      "pour",     "dans", "imprimé",
    "colonne", "papier", "ligne", "première", "dernière", "côté", "même",
};
const char* const kCyrillic[] = {
    "и",       "в",       "не",       "на",     "я",      "что",    "тот",   "быть",
    "с",       "он",      "а",        "весь",   "это",    "как",    "она",   "по",
    "но",      "они",     "к",        "у",      "ты",     "из",     "мы",    "за",
    "принтер", "колонка", "страница", "бумага", "строка", "газета", "точка", "лента",
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: genscripts latin|cyrillic|cjk MIB\n");
    return 2;
  }
  const std::string script = argv[1];
  const std::size_t total = static_cast<std::size_t>(std::atol(argv[2])) << 20;
  Random random;
  std::string out;
  std::string line;
  while (out.size() < total) {
    line.clear();
    if (script == "cjk") {
      const std::uint32_t n = 4 + random.below(8);
      for (std::uint32_t i = 0; i < n; ++i) putUtf8(line, 0x4E00 + random.below(3000));
      if (random.below(3) == 0) putUtf8(line, 0x3002);  // an ideographic full stop
    } else {
      const bool latin = script == "latin";
      const std::size_t words =
          latin ? sizeof kLatin / sizeof *kLatin : sizeof kCyrillic / sizeof *kCyrillic;
      // At most 28 characters: they fit every column.
      std::size_t columns = 0;
      for (;;) {
        const char* w =
            (latin ? kLatin : kCyrillic)[random.below(static_cast<std::uint32_t>(words))];
        std::size_t chars = 0;
        for (const char* p = w; *p; ++p) chars += (static_cast<unsigned char>(*p) & 0xC0) != 0x80;
        if (columns + chars + (columns ? 1 : 0) > 28) break;
        if (columns) line += ' ';
        line += w;
        columns += chars + (columns ? 1 : 0);
      }
    }
    out += line;
    out += '\n';
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}
