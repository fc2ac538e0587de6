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
static_assert(numberedInOrder() && usaIsAscii());
}  // namespace national_checks

}  // namespace gw
