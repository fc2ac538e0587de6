#pragma once
// The printers' national character sets. Each set prints its own letters in
// place of twelve of ASCII's signs; the other codes are the same in every
// set. The sets are numbered as Epson numbers them (ESC "R" n); a printer
// that numbers them otherwise gives its own numbers in its row of the
// settings tables (core/settingstables.hpp).
#include <array>
#include <optional>
#include <string_view>

namespace gw {

// The code points a national set may change, in order.
inline constexpr std::array<unsigned char, 12> kNationalCodePoints{
    0x23, 0x24, 0x40, 0x5B, 0x5C, 0x5D, 0x5E, 0x60, 0x7B, 0x7C, 0x7D, 0x7E};

inline constexpr int kNationalSetCount = 9;

struct NationalSet {
  int epsonNumber;  // n of ESC "R" n, and the set's index in kNationalSets
  std::string_view name;
  // What the set prints at each of kNationalCodePoints.
  std::array<char32_t, 12> characters;
};

// Epson's numbering: 0 USA (plain ASCII) to 8 Japan.
inline constexpr std::array<NationalSet, kNationalSetCount> kNationalSets{{
    //           #      $      @      [      backslash ]      ^      `      {      |      }      ~
    {0, "USA", {U'#', U'$', U'@', U'[', U'\\', U']', U'^', U'`', U'{', U'|', U'}', U'~'}},
    {1, "France", {U'#', U'$', U'à', U'°', U'ç', U'§', U'^', U'`', U'é', U'ù', U'è', U'¨'}},
    {2, "Germany", {U'#', U'$', U'§', U'Ä', U'Ö', U'Ü', U'^', U'`', U'ä', U'ö', U'ü', U'ß'}},
    {3, "UK", {U'£', U'$', U'@', U'[', U'\\', U']', U'^', U'`', U'{', U'|', U'}', U'~'}},
    {4, "Denmark I", {U'#', U'$', U'@', U'Æ', U'Ø', U'Å', U'^', U'`', U'æ', U'ø', U'å', U'~'}},
    {5, "Sweden", {U'#', U'¤', U'É', U'Ä', U'Ö', U'Å', U'Ü', U'é', U'ä', U'ö', U'å', U'ü'}},
    {6, "Italy", {U'#', U'$', U'@', U'°', U'\\', U'é', U'^', U'ù', U'à', U'ò', U'è', U'ì'}},
    {7, "Spain I", {U'₧', U'$', U'@', U'¡', U'Ñ', U'¿', U'^', U'`', U'¨', U'ñ', U'}', U'~'}},
    {8, "Japan", {U'#', U'$', U'@', U'[', U'¥', U']', U'^', U'`', U'{', U'|', U'}', U'~'}},
}};

inline constexpr int kUsaSet = 0;

// The code point at which Epson set `set` prints `c`, if it holds it.
constexpr std::optional<unsigned char> nationalCodeFor(int set, char32_t c) {
  const NationalSet& s = kNationalSets[static_cast<std::size_t>(set)];
  for (std::size_t i = 0; i < kNationalCodePoints.size(); ++i)
    if (s.characters[i] == c) return kNationalCodePoints[i];
  // A code no set changes prints as itself in every set.
  if (c >= 0x20 && c < 0x7F) {
    for (unsigned char code : kNationalCodePoints)
      if (code == c) return std::nullopt;
    return static_cast<unsigned char>(c);
  }
  return std::nullopt;
}

// What Epson set `set` prints at byte `code` (32 to 126).
constexpr char32_t nationalCharacterAt(int set, unsigned char code) {
  const NationalSet& s = kNationalSets[static_cast<std::size_t>(set)];
  for (std::size_t i = 0; i < kNationalCodePoints.size(); ++i)
    if (kNationalCodePoints[i] == code) return s.characters[i];
  return code;
}

// The letters the sets print beyond ASCII, each with the byte that stands
// for it in a line of text read for the national sets: its byte in code
// page 437 where that has it (so that the screen shows it), else a byte of
// a look-alike there. The printer stream turns the byte into a set and a
// code point as it sends the line.
struct NationalLetter {
  char32_t letter;
  unsigned char lineByte;
};
inline constexpr std::array<NationalLetter, 32> kNationalLetters{{
    {U'£', 0x9C}, {U'¤', 0xFE}, {U'¥', 0x9D}, {U'§', 0xF5}, {U'¨', 0xF9}, {U'°', 0xF8},
    {U'¡', 0xAD}, {U'¿', 0xA8}, {U'Ä', 0x8E}, {U'Å', 0x8F}, {U'Æ', 0x92}, {U'É', 0x90},
    {U'Ñ', 0xA5}, {U'Ö', 0x99}, {U'Ø', 0xE9}, {U'Ü', 0x9A}, {U'ß', 0xE1}, {U'à', 0x85},
    {U'ä', 0x84}, {U'å', 0x86}, {U'æ', 0x91}, {U'ç', 0x87}, {U'è', 0x8A}, {U'é', 0x82},
    {U'ì', 0x8D}, {U'ñ', 0xA4}, {U'ò', 0x95}, {U'ö', 0x94}, {U'ø', 0xED}, {U'ù', 0x97},
    {U'ü', 0x81}, {U'₧', 0x9E},
}};

// The line byte of a letter some set holds; 0 for any other character.
constexpr unsigned char nationalLineByte(char32_t c) {
  for (const NationalLetter& l : kNationalLetters)
    if (l.letter == c) return l.lineByte;
  return 0;
}
// The letter a line byte stands for; 0 for a byte that stands for none.
constexpr char32_t nationalLetterOf(unsigned char lineByte) {
  for (const NationalLetter& l : kNationalLetters)
    if (l.lineByte == lineByte) return l.letter;
  return 0;
}

namespace national_checks {
constexpr bool numberedInOrder() {
  for (int i = 0; i < kNationalSetCount; ++i)
    if (kNationalSets[static_cast<std::size_t>(i)].epsonNumber != i) return false;
  return true;
}
// Set 0 is ASCII itself.
constexpr bool usaIsAscii() {
  for (std::size_t i = 0; i < kNationalCodePoints.size(); ++i)
    if (kNationalSets[0].characters[i] != kNationalCodePoints[i]) return false;
  return true;
}
// Every letter of every set is in kNationalLetters, each once, its byte in
// the upper half and its own.
constexpr bool lettersComplete() {
  for (const NationalSet& set : kNationalSets)
    for (char32_t c : set.characters)
      if (c >= 0x80 && nationalLineByte(c) == 0) return false;
  for (std::size_t i = 0; i < kNationalLetters.size(); ++i) {
    if (kNationalLetters[i].lineByte < 0x80) return false;
    for (std::size_t j = i + 1; j < kNationalLetters.size(); ++j)
      if (kNationalLetters[i].lineByte == kNationalLetters[j].lineByte ||
          kNationalLetters[i].letter == kNationalLetters[j].letter)
        return false;
  }
  return true;
}
static_assert(numberedInOrder() && usaIsAscii() && lettersComplete());
}  // namespace national_checks

}  // namespace gw
