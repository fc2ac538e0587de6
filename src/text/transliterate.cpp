#include "text/transliterate.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>

#include "devices/cp437.hpp"
#include "text/icuentries.hpp"

namespace gw {

// U+00A0 to U+017F: Latin-1 and Latin Extended-A.
const std::string_view kLatinAscii[0x180 - 0xA0] = {
    " ", "!",  "c",   "GBP", "?",    "JPY",  "|",    "S", "\"", "(C)", "a",  "<<",  // U+00A0
    "-", "",   "(R)", "-",   "o",    "+/-",  "2",    "3", "'",  "u",   "P",  ".",   // U+00AC
    ",", "1",  "o",   ">>",  " 1/4", " 1/2", " 3/4", "?", "A",  "A",   "A",  "A",   // U+00B8
    "A", "A",  "AE",  "C",   "E",    "E",    "E",    "E", "I",  "I",   "I",  "I",   // U+00C4
    "D", "N",  "O",   "O",   "O",    "O",    "O",    "*", "O",  "U",   "U",  "U",   // U+00D0
    "U", "Y",  "TH",  "ss",  "a",    "a",    "a",    "a", "a",  "a",   "ae", "c",   // U+00DC
    "e", "e",  "e",   "e",   "i",    "i",    "i",    "i", "d",  "n",   "o",  "o",   // U+00E8
    "o", "o",  "o",   "/",   "o",    "u",    "u",    "u", "u",  "y",   "th", "y",   // U+00F4
    "A", "a",  "A",   "a",   "A",    "a",    "C",    "c", "C",  "c",   "C",  "c",   // U+0100
    "C", "c",  "D",   "d",   "D",    "d",    "E",    "e", "E",  "e",   "E",  "e",   // U+010C
    "E", "e",  "E",   "e",   "G",    "g",    "G",    "g", "G",  "g",   "G",  "g",   // U+0118
    "H", "h",  "H",   "h",   "I",    "i",    "I",    "i", "I",  "i",   "I",  "i",   // U+0124
    "I", "i",  "IJ",  "ij",  "J",    "j",    "K",    "k", "q",  "L",   "l",  "L",   // U+0130
    "l", "L",  "l",   "L",   "l",    "L",    "l",    "N", "n",  "N",   "n",  "N",   // U+013C
    "n", "'n", "N",   "n",   "O",    "o",    "O",    "o", "O",  "o",   "OE", "oe",  // U+0148
    "R", "r",  "R",   "r",   "R",    "r",    "S",    "s", "S",  "s",   "S",  "s",   // U+0154
    "S", "s",  "T",   "t",   "T",    "t",    "T",    "t", "U",  "u",   "U",  "u",   // U+0160
    "U", "u",  "U",   "u",   "U",    "u",    "U",    "u", "W",  "w",   "Y",  "y",   // U+016C
    "Y", "Z",  "z",   "Z",   "z",    "Z",    "z",    "s",                           // U+0178
};

namespace {

// What ICU leaves outside ASCII, in code point order: punctuation and signs
// beyond Latin-1, the Arabic and Hebrew letters' marks of ayin and alef.
constexpr std::pair<char32_t, std::string_view> kSigns[] = {
    {0x0192, "f"},  {0x02BE, "'"},  {0x02BF, "'"},  {0x02C6, "^"},   {0x02DC, "~"},
    {0x2002, " "},  {0x2003, " "},  {0x2004, " "},  {0x2005, " "},   {0x2006, " "},
    {0x2007, " "},  {0x2008, " "},  {0x2009, " "},  {0x200A, " "},   {0x2010, "-"},
    {0x2011, "-"},  {0x2012, "-"},  {0x2013, "-"},  {0x2014, "-"},   {0x2015, "-"},
    {0x2016, "||"}, {0x2018, "'"},  {0x2019, "'"},  {0x201A, "'"},   {0x201B, "'"},
    {0x201C, "\""}, {0x201D, "\""}, {0x201E, "\""}, {0x201F, "\""},  {0x2020, "+"},
    {0x2022, "o"},  {0x2024, "."},  {0x2025, ".."}, {0x2026, "..."}, {0x2027, "-"},
    {0x202F, " "},  {0x2030, "%o"}, {0x2032, "'"},  {0x2033, "\""},  {0x2039, "<"},
    {0x203A, ">"},  {0x2044, "/"},  {0x205F, " "},  {0x20AC, "EUR"}, {0x2116, "No"},
    {0x2122, "TM"}, {0x2190, "<-"}, {0x2192, "->"}, {0x2212, "-"},   {0x2215, "/"},
    {0x2217, "*"},  {0x2264, "<="}, {0x2265, ">="}, {0x2500, "-"},   {0x2502, "|"},
    {0x3000, " "},  {0xFF01, "!"},
};

std::string_view signForm(char32_t c) {
  if (c >= 0xA0 && c < 0x180) return kLatinAscii[c - 0xA0];
  const auto* end = std::end(kSigns);
  const auto* at = std::lower_bound(std::begin(kSigns), end, c,
                                    [](const auto& sign, char32_t v) { return sign.first < v; });
  if (at != end && at->first == c) return at->second;
  return {};
}

// The combining marks, as ranges in code point order: what the ICU the
// program was built with calls non-spacing and enclosing marks.
struct MarkRange {
  char32_t first;
  char32_t last;
};
constexpr MarkRange kMarks[] = {
#include "combiningmarks.inc"
};

// The same for the Basic Multilingual Plane as one bit a code point (8 KiB,
// of which a text touches the pages of its scripts): asked of every run.
using MarkBits = std::array<std::uint64_t, 0x10000 / 64>;
constexpr MarkBits makeMarkBits() {
  MarkBits bits{};
  for (const MarkRange& r : kMarks)
    for (char32_t c = r.first; c <= r.last && c < 0x10000; ++c) bits[c / 64] |= 1ull << (c % 64);
  return bits;
}
constexpr MarkBits kMarkBits = makeMarkBits();

// A mark that sits on the letter before it. None comes before U+0300.
bool isMark(char32_t c) {
  if (c < 0x300) return false;
  if (c < 0x10000) return (kMarkBits[c / 64] >> (c % 64)) & 1;
  const auto* end = std::end(kMarks);
  const auto* at = std::lower_bound(std::begin(kMarks), end, c,
                                    [](const MarkRange& r, char32_t v) { return r.last < v; });
  return at != end && at->first <= c;
}

// The CJK unified ideographs, with their extensions and compatibility forms.
bool isIdeograph(char32_t c) {
  return (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF) ||
         (c >= 0xF900 && c <= 0xFAFF) || (c >= 0x20000 && c <= 0x2FA1F);
}

// The first code point of a short UTF-8 text.
constexpr char32_t firstCodePoint(std::string_view s) {
  const auto b0 = static_cast<unsigned char>(s[0]);
  if (b0 < 0x80) return b0;
  auto more = [&](std::size_t i) { return static_cast<char32_t>(s[i] & 0x3F); };
  if (b0 < 0xE0) return (static_cast<char32_t>(b0 & 0x1F) << 6) | more(1);
  if (b0 < 0xF0) return (static_cast<char32_t>(b0 & 0x0F) << 12) | (more(1) << 6) | more(2);
  return (static_cast<char32_t>(b0 & 0x07) << 18) | (more(1) << 12) | (more(2) << 6) | more(3);
}

// Code page 437's upper half by the characters it holds, sorted.
struct Cp437Entry {
  char32_t c;
  unsigned char byte;
};
constexpr std::array<Cp437Entry, 128> makeCp437Index() {
  std::array<Cp437Entry, 128> index{};
  for (int b = 128; b < 256; ++b)
    index[static_cast<std::size_t>(b - 128)] = {
        firstCodePoint(kCp437Utf8[static_cast<std::size_t>(b)]), static_cast<unsigned char>(b)};
  std::sort(index.begin(), index.end(), [](const auto& x, const auto& y) { return x.c < y.c; });
  return index;
}
constexpr std::array<Cp437Entry, 128> kCp437Index = makeCp437Index();

// Runs kept before the store is emptied and filled afresh, and the longest
// run kept: a word comes again, a long line of one script seldom does.
constexpr std::size_t kRunsKept = 1 << 14;
constexpr std::size_t kLongestKept = 48;

}  // namespace

bool isCombiningMark(char32_t c) { return isMark(c); }

bool takesNoRoom(char32_t c) {
  return (c >= 0x200B && c <= 0x200F) || c == 0x2060 || c == 0xFEFF || c == 0x00AD;
}

unsigned char cp437Byte(char32_t c) {
  if (c < 0x80 || c == 0xA0) return 0;
  const auto* at = std::lower_bound(kCp437Index.begin(), kCp437Index.end(), c,
                                    [](const Cp437Entry& e, char32_t v) { return e.c < v; });
  return at != kCp437Index.end() && at->c == c ? at->byte : 0;
}

// ICU, from its module: opened the first time a run needs it. Without the
// module, runs print as if ICU had left them as they are.
struct Transliterator::Icu {
  std::unique_ptr<IcuLatin> latin;
  std::string missing;

  Icu() {
    const IcuEntries& entries = icuEntries();
    if (entries.open) latin.reset(entries.open());
    if (!latin) missing = entries.missing.empty() ? "no ICU" : entries.missing;
  }
};

namespace {

// The line bytes of the national letters each printer holds, for U+0080 to
// U+00FF (all but one of the sets' letters) and the one beyond, the peseta.
struct NationalBytes {
  std::array<std::array<unsigned char, 0x80>, kPrinterModels.size()> latin1{};
  std::array<unsigned char, kPrinterModels.size()> peseta{};
};
constexpr NationalBytes makeNationalBytes() {
  NationalBytes t;
  for (const PrinterModelRow& row : kPrinterModels) {
    const auto m = static_cast<std::size_t>(row.value);
    for (char32_t c = 0x80; c < 0x100; ++c)
      if (printerHoldsNational(row.value, c)) t.latin1[m][c - 0x80] = nationalLineByte(c);
    if (printerHoldsNational(row.value, U'₧')) t.peseta[m] = nationalLineByte(U'₧');
  }
  return t;
}
constexpr NationalBytes kNationalBytes = makeNationalBytes();
static_assert(std::all_of(kNationalLetters.begin(), kNationalLetters.end(),
                          [](const NationalLetter& l) {
                            return l.letter < 0x100 || l.letter == U'₧';
                          }));

}  // namespace

std::string shownPrinted(std::string_view bytes, PrinterCharset charset) {
  std::string out;
  for (const char ch : bytes) {
    const auto b = static_cast<unsigned char>(ch);
    const char32_t national = charset == PrinterCharset::national ? nationalLetterOf(b) : 0;
    if (b < 0x80 || (charset == PrinterCharset::ascii)) {
      out += b < 0x80 ? ch : '?';
    } else if (charset == PrinterCharset::cp437 || national == 0) {
      out.append(kCp437Utf8[b]);
    } else {
      // The sets' letters are all below U+0800 but the peseta.
      if (national < 0x800) {
        out += static_cast<char>(0xC0 | (national >> 6));
      } else {
        out += static_cast<char>(0xE0 | (national >> 12));
        out += static_cast<char>(0x80 | ((national >> 6) & 0x3F));
      }
      out += static_cast<char>(0x80 | (national & 0x3F));
    }
  }
  return out;
}

unsigned char ownLineByte(char32_t c, PrinterCharset charset, PrinterModel printer) {
  if (charset == PrinterCharset::cp437) return cp437Byte(c);
  if (charset != PrinterCharset::national || c < 0x80) return 0;
  const auto m = static_cast<std::size_t>(printer);
  if (c < 0x100) return kNationalBytes.latin1[m][c - 0x80];
  return c == U'₧' ? kNationalBytes.peseta[m] : 0;
}

Transliterator::Transliterator(PrinterCharset charset, PrinterModel printer)
    : charset_(charset), printer_(printer) {}

unsigned char Transliterator::ownByte(char32_t c) const {
  return ownLineByte(c, charset_, printer_);
}

Transliterator::~Transliterator() = default;

void Transliterator::setCharset(PrinterCharset charset, PrinterModel printer) {
  if (charset == charset_ && (charset != PrinterCharset::national || printer == printer_)) return;
  charset_ = charset;
  printer_ = printer;
  letters_.clear();
  runs_.clear();
  forgetPrintedRuns();
}

void Transliterator::forgetPrintedRuns() {
  printedRuns_.clear();
  recent_.assign(kRecent, Recent{});
}

namespace {

// A quick hash of a run's bytes, eight at a time.
std::uint64_t quickHash(std::string_view s) {
  std::uint64_t h = 0x9E3779B97F4A7C15u * (s.size() + 1);
  std::size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    std::uint64_t v;
    std::memcpy(&v, s.data() + i, 8);
    h = (h ^ v) * 0xFF51AFD7ED558CCDu;
    h ^= h >> 32;
  }
  if (i < s.size()) {
    std::uint64_t v = 0;
    std::memcpy(&v, s.data() + i, s.size() - i);
    h = (h ^ v) * 0xC4CEB9FE1A85EC53u;
  }
  return h ^ (h >> 29);
}

}  // namespace

Transliterator::Printed Transliterator::convert(std::u32string_view run) {
  if (!icu_) icu_ = std::make_unique<Icu>();
  IcuLatin* const icu = icu_->latin.get();
  std::u32string text(run);
  if (icu) icu->compose(text);
  Printed printed;
  // ICU's letters, and what it leaves outside ASCII from our table.
  auto latin = [&](std::u32string& piece) {
    if (piece.empty()) return;
    if (icu) icu->toLatin(piece);
    for (const char32_t c : piece) {
      if (c < 0x80) {
        // A control character cannot come out of letters; should one, it
        // is left out.
        if (c >= 0x20 && c != 0x7F) printed.bytes.push_back(static_cast<char>(c));
        continue;
      }
      if (takesNoRoom(c) || isMark(c)) continue;
      if (const unsigned char byte = ownByte(c); byte != 0) {
        printed.bytes.push_back(static_cast<char>(byte));
        continue;
      }
      const std::string_view sign = signForm(c);
      if (sign.empty() && c != 0xAD) {
        printed.bytes.push_back('?');
        ++printed.unknown;
      } else {
        printed.bytes.append(sign);
      }
    }
    piece.clear();
  };
  if (charset_ == PrinterCharset::ascii) {
    latin(text);
    return printed;
  }
  // Code page 437's or the national sets' own letters first, as composed:
  // the rest around them goes through ICU.
  std::u32string piece;
  for (const char32_t c : text) {
    if (const unsigned char byte = ownByte(c); byte != 0) {
      latin(piece);
      printed.bytes.push_back(static_cast<char>(byte));
    } else {
      piece.push_back(c);
    }
  }
  latin(piece);
  return printed;
}

const std::string* Transliterator::icuMissing() const {
  return icu_ && !icu_->latin ? &icu_->missing : nullptr;
}

long Transliterator::appendPiece(std::string& out, std::u32string_view run) {
  if (run.size() == 1) {
    auto [at, fresh] = letters_.try_emplace(run.front());
    if (fresh) at->second = convert(run);
    out.append(at->second.bytes);
    return at->second.unknown;
  }
  if (run.size() > kLongestKept) {
    const Printed printed = convert(run);
    out.append(printed.bytes);
    return printed.unknown;
  }
  const auto found = runs_.find(std::u32string(run));
  if (found != runs_.end()) {
    out.append(found->second.bytes);
    return found->second.unknown;
  }
  if (runs_.size() >= kRunsKept) runs_.clear();
  const auto at = runs_.emplace(std::u32string(run), convert(run)).first;
  out.append(at->second.bytes);
  return at->second.unknown;
}

const Transliterator::Printed& Transliterator::printedRun(std::string_view run) {
  const std::uint64_t hash = quickHash(run);
  if (recent_.empty()) recent_.assign(kRecent, Recent{});
  Recent& recent = recent_[hash & (kRecent - 1)];
  if (recent.hash == hash && recent.printed && *recent.run == run) return *recent.printed;
  if (const auto found = printedRuns_.find(run); found != printedRuns_.end()) {
    recent = {hash, &found->first, &found->second};
    return found->second;
  }
  decoded_.clear();
  decodeUtf8(run, decoded_);
  Printed printed;
  printed.unknown = appendRun(printed.bytes, decoded_);
  if (run.size() > 4 * kLongestKept) {
    fresh_ = std::move(printed);
    return fresh_;
  }
  if (printedRuns_.size() >= kRunsKept) forgetPrintedRuns();
  const auto kept = printedRuns_.emplace(std::string(run), std::move(printed)).first;
  recent_[hash & (kRecent - 1)] = {hash, &kept->first, &kept->second};
  return kept->second;
}

void decodeUtf8(std::string_view utf8, std::u32string& out) {
  for (std::size_t i = 0; i < utf8.size();) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    const int more = b < 0x80 ? 0 : b < 0xE0 ? 1 : b < 0xF0 ? 2 : 3;
    char32_t c = more == 0 ? b : more == 1 ? (b & 0x1Fu) : more == 2 ? (b & 0x0Fu) : (b & 0x07u);
    for (int k = 1; k <= more && i + static_cast<std::size_t>(k) < utf8.size(); ++k)
      c = (c << 6) | (static_cast<unsigned char>(utf8[i + static_cast<std::size_t>(k)]) & 0x3Fu);
    out.push_back(c);
    i += static_cast<std::size_t>(more) + 1;
  }
}

std::size_t utf8Offset(std::string_view utf8, std::size_t count) {
  std::size_t i = 0;
  for (; i < utf8.size() && count > 0; --count) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    i += b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
  }
  return std::min(i, utf8.size());
}

long Transliterator::appendRun(std::string& out, std::u32string_view run) {
  while (!run.empty() && isMark(run.front())) run.remove_prefix(1);
  // ICU reads ideographs one by one, a blank between two of them: a run is
  // cut there, so that each ideograph is looked up on its own and a line
  // of them costs no more than its letters.
  long unknown = 0;
  std::size_t start = 0;
  for (std::size_t i = 1; i < run.size(); ++i) {
    if (isIdeograph(run[i - 1]) && isIdeograph(run[i])) {
      unknown += appendPiece(out, run.substr(start, i - start));
      out.push_back(' ');
      start = i;
    }
  }
  if (start < run.size()) unknown += appendPiece(out, run.substr(start));
  return unknown;
}

std::size_t Transliterator::appendRunStart(std::string& out, std::u32string_view run,
                                           long& unknown) {
  if (run.size() <= kRunContext) {
    unknown += appendRun(out, run);
    return run.size();
  }
  // The latest place that leaves kRunContext characters after it where the
  // characters around it print the same cut there as whole: ICU's rules
  // look a few characters on (a Korean syllable before one that begins
  // with a vowel takes a hyphen, jamo compose into a syllable, ideographs
  // take a blank between them, Thai is broken into words), so a place they
  // do not reach is one no later character changes either. The characters
  // before it are looked at kCutWindow back, far enough for those rules and
  // short enough that each place costs little. A mark stays with the
  // letter before it.
  std::string around, before, after;
  int tries = 0;
  for (std::size_t cut = run.size() - kRunContext; cut >= 1 && tries < kCutTries; --cut) {
    if (isMark(run[cut])) continue;
    ++tries;
    const std::size_t from = cut > kCutWindow ? cut - kCutWindow : 0;
    if (from > 0 && isMark(run[from])) continue;
    around.clear();
    before.clear();
    after.clear();
    appendRun(around, run.substr(from));
    appendRun(before, run.substr(from, cut - from));
    appendRun(after, run.substr(cut));
    // ICU may put a blank between the two (between Thai words): the start
    // then takes it.
    const bool joined = before.size() + after.size() == around.size();
    const bool blank = before.size() + after.size() + 1 == around.size() &&
                       around[before.size()] == ' ' && !before.empty() && before.back() != ' ';
    if ((joined || blank) && around.compare(0, before.size(), before) == 0 &&
        around.compare(around.size() - after.size(), after.size(), after) == 0) {
      unknown += appendRun(out, run.substr(0, cut));
      if (blank) out.push_back(' ');
      return cut;
    }
  }
  // No such place near the end (a run of marks, a script whose every letter
  // leans on the next): the whole run as it stands.
  unknown += appendRun(out, run);
  return run.size();
}

Rendering appendPrinted(std::string& out, char32_t c, PrinterCharset charset,
                        PrinterModel printer) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
    return Rendering::exact;
  }
  if (takesNoRoom(c) || isMark(c)) return Rendering::dropped;
  if (const unsigned char byte = ownLineByte(c, charset, printer); byte != 0) {
    out.push_back(static_cast<char>(byte));
    return Rendering::exact;
  }
  if (c < 0x180) {
    out.append(kLatinAscii[c - 0xA0]);
    return Rendering::approximated;
  }
  thread_local Transliterator ascii(PrinterCharset::ascii);
  thread_local Transliterator cp437(PrinterCharset::cp437);
  // The national sets' letters are all put above: what is left goes as in
  // ASCII.
  const char32_t run[] = {c};
  const long unknown = (charset == PrinterCharset::cp437 ? cp437 : ascii).appendRun(out, {run, 1});
  return unknown > 0 ? Rendering::unknown : Rendering::approximated;
}

std::string printedText(std::string_view utf8, PrinterCharset charset, long* unknown,
                        PrinterModel printer) {
  Transliterator t(charset, printer);
  std::string out;
  std::u32string run;
  long missing = 0;
  // The last character put out on its own, and where its bytes begin.
  char32_t base = 0;
  std::size_t baseAt = 0;
  auto flush = [&] {
    missing += t.appendRun(out, run);
    run.clear();
    base = 0;
  };
  std::size_t i = 0;
  while (i < utf8.size()) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    int more = b < 0x80                 ? 0
               : b >= 0xC2 && b <= 0xDF ? 1
               : b >= 0xE0 && b <= 0xEF ? 2
               : b >= 0xF0 && b <= 0xF4 ? 3
                                        : -1;
    char32_t c = more == 0 ? b : more == 1 ? (b & 0x1Fu) : more == 2 ? (b & 0x0Fu) : (b & 0x07u);
    std::size_t k = i + 1;
    for (int m = 0; m < more; ++m, ++k) {
      if (k >= utf8.size() || (static_cast<unsigned char>(utf8[k]) & 0xC0) != 0x80) {
        more = -1;
        break;
      }
      c = (c << 6) | (static_cast<unsigned char>(utf8[k]) & 0x3Fu);
    }
    // Overlong forms and surrogates are not characters either.
    if (more > 0 && ((more == 2 && c < 0x800) || (more == 3 && (c < 0x10000 || c > 0x10FFFF)) ||
                     (c >= 0xD800 && c <= 0xDFFF)))
      more = -1;
    if (more < 0) {
      flush();
      out.push_back('?');
      ++missing;
      i += 1;
      continue;
    }
    i = k;
    if (c < 0x80 || (c < 0xA0)) {
      flush();
      // A control character is a blank in a text of one line.
      const bool printable = c >= 0x20 && c < 0x7F;
      out.push_back(printable ? static_cast<char>(c) : ' ');
      base = printable ? c : 0;
      baseAt = out.size() - 1;
      continue;
    }
    const unsigned char byte = ownLineByte(c, charset, printer);
    if (byte != 0 || c < 0x180) {
      flush();
      baseAt = out.size();
      if (byte != 0) {
        out.push_back(static_cast<char>(byte));
      } else {
        out.append(kLatinAscii[c - 0xA0]);
      }
      base = c;
      continue;
    }
    if (takesNoRoom(c)) continue;
    // An accent typed after its letter joins it, as on a file's line.
    if (run.empty() && base != 0 && isMark(c)) {
      out.resize(baseAt);
      run.push_back(base);
    }
    base = 0;
    run.push_back(c);
  }
  flush();
  if (unknown) *unknown = missing;
  return out;
}

}  // namespace gw
