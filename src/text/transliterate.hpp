#pragma once
// What a decoded character becomes on paper. The printers' upper half is not
// a dependable set of accented letters, so by default every character is
// put into plain ASCII: the accented letters of Latin-1 and Latin
// Extended-A by a fixed table, every other script by ICU's "Any-Latin;
// Latin-ASCII" after NFC normalisation, and what ICU leaves outside ASCII
// by a short table of signs ("EUR", "TM", "%o"), else "?". Printers
// switched to code page 437 get its byte wherever it has one. With the
// national sets, a letter one of the printer's sets holds is put as its
// line byte (core/nationalsets.hpp), which the printer stream prints in
// that set.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/readingchoices.hpp"
#include "core/settingstables.hpp"

namespace gw {

// What appendPrinted did with a character beyond ASCII.
enum class Rendering { exact, approximated, unknown, dropped };

// Characters that print as nothing: zero-width spaces and joiners, the
// byte order mark inside a text, the soft hyphen.
bool takesNoRoom(char32_t c);
// A mark that sits on the letter before it (an accent typed after it).
bool isCombiningMark(char32_t c);
// Code page 437's byte for `c`, or 0 when it has none (the no-break space
// is left out: a printer in that set may print byte 255 as anything).
unsigned char cp437Byte(char32_t c);

// Turns runs of decoded characters into printer bytes. The first run that
// needs ICU opens its transliterator, loading the ICU module (a DOS file or
// ASCII text never does);
// results are kept, so a word or letter met again costs a lookup.
class Transliterator {
 public:
  explicit Transliterator(PrinterCharset charset = PrinterCharset::ascii,
                          PrinterModel printer = kDefaultPrinterModel);
  ~Transliterator();
  Transliterator(const Transliterator&) = delete;
  Transliterator& operator=(const Transliterator&) = delete;

  // The printer matters to the national sets only: which letters it has.
  void setCharset(PrinterCharset charset, PrinterModel printer = kDefaultPrinterModel);
  PrinterCharset charset() const { return charset_; }

  // Appends what `run` prints as: characters beyond ASCII, none of them a
  // control character, as the text holds them side by side (a word, a line
  // of ideographs), so that ICU sees each in its context. Combining marks
  // at the start of a run belong to a letter before it and print as
  // nothing. Returns how many "?" were put for characters with no form.
  long appendRun(std::string& out, std::u32string_view run);

  // For a run too long to be held whole (a line of Thai or Korean has no
  // blanks to end its runs): appends what the start of `run` prints as, up
  // to a place where ICU reads the characters before it the same whatever
  // follows, and returns how many characters that start holds (all of the
  // run when it has no such place). The rest is the caller's to give
  // again with what comes after it, so that the pieces print as the whole
  // run would. `unknown` counts the "?" put.
  static constexpr std::size_t kRunContext = 8;
  // Places tried, from the latest back, and how far back from each the
  // characters are looked at.
  static constexpr int kCutTries = 16;
  static constexpr std::size_t kCutWindow = 24;
  std::size_t appendRunStart(std::string& out, std::u32string_view run, long& unknown);

  // Why ICU could not be had, once a run has asked for it and found its
  // module missing (such runs print as if ICU had left them as they are);
  // else null.
  const std::string* icuMissing() const;

  // What a run prints as, and how many "?" it holds.
  struct Printed {
    std::string bytes;
    long unknown = 0;
  };
  // appendRun's result for the run whose characters are the UTF-8 `run`
  // (valid UTF-8, as the reader puts it together), kept by those bytes: a
  // word met again costs one hash of its bytes. Valid until the next call.
  const Printed& printedRun(std::string_view run);

 private:
  struct Icu;
  struct BytesHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  Printed convert(std::u32string_view run);
  long appendPiece(std::string& out, std::u32string_view run);

  // The line byte of a character put as itself: code page 437's or a
  // national letter's; 0 when it has none.
  unsigned char ownByte(char32_t c) const;

  PrinterCharset charset_;
  PrinterModel printer_;
  std::unique_ptr<Icu> icu_;
  std::unordered_map<char32_t, Printed> letters_;
  std::unordered_map<std::u32string, Printed> runs_;
  std::unordered_map<std::string, Printed, BytesHash, std::equal_to<>> printedRuns_;
  // In front of printedRuns_: a run's entry by a quick hash of its bytes,
  // one a slot, the last run that fell there (the words of a text come
  // again and again). Its pointers are into printedRuns_'s nodes, which
  // stay where they are until it is cleared; cleared with it.
  struct Recent {
    std::uint64_t hash = 0;
    const std::string* run = nullptr;
    const Printed* printed = nullptr;
  };
  static constexpr std::size_t kRecent = 4096;
  std::vector<Recent> recent_;
  void forgetPrintedRuns();
  Printed fresh_;           // a run too long to keep
  std::u32string decoded_;  // a run not yet kept, as characters
};

// UTF-8 of a valid code point, appended.
inline void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    const char b[2] = {static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))};
    out.append(b, 2);
  } else if (c < 0x10000) {
    const char b[3] = {static_cast<char>(0xE0 | (c >> 12)),
                       static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
                       static_cast<char>(0x80 | (c & 0x3F))};
    out.append(b, 3);
  } else {
    const char b[4] = {
        static_cast<char>(0xF0 | (c >> 18)), static_cast<char>(0x80 | ((c >> 12) & 0x3F)),
        static_cast<char>(0x80 | ((c >> 6) & 0x3F)), static_cast<char>(0x80 | (c & 0x3F))};
    out.append(b, 4);
  }
}
// The characters of valid UTF-8, appended.
void decodeUtf8(std::string_view utf8, std::u32string& out);
// Where the character `count` of valid UTF-8 begins (its size past the end).
std::size_t utf8Offset(std::string_view utf8, std::size_t count);

// Appends the bytes `c` prints as, on its own: ASCII as it is, the others
// as Transliterator makes them. Control characters are the caller's
// business and are not passed here.
Rendering appendPrinted(std::string& out, char32_t c, PrinterCharset charset,
                        PrinterModel printer = kDefaultPrinterModel);

// A whole text given as UTF-8 (a title) as it prints: each character as in
// a file's line; bytes that are not UTF-8 print as "?". `unknown`, when
// given, counts the "?" put for characters with no form and for such bytes.
std::string printedText(std::string_view utf8, PrinterCharset charset, long* unknown = nullptr,
                        PrinterModel printer = kDefaultPrinterModel);

// Printed bytes shown in a message, in UTF-8: a byte above 127 as the
// letter it stands for in `charset` (code page 437's, a national set's).
std::string shownPrinted(std::string_view bytes, PrinterCharset charset);

// The line byte that stands for `c` in a line read for `charset` on
// `printer`, when it prints as itself: code page 437's byte, or the line
// byte of a letter of one of the printer's national sets; 0 otherwise (and
// for ASCII).
unsigned char ownLineByte(char32_t c, PrinterCharset charset, PrinterModel printer);

// The ascii forms of U+00A0 to U+017F (Latin-1 and Latin Extended-A), the
// accented letters of most texts in a Latin script: ICU's where it gives
// ASCII, ours for the signs it leaves as they are; empty for the soft
// hyphen, which prints as nothing.
extern const std::string_view kLatinAscii[0x180 - 0xA0];

}  // namespace gw
