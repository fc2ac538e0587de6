// Writes the table of combining marks (the code points ICU gives as
// non-spacing or enclosing marks) as C++ ranges, for src/text/ to include:
// the program knows a mark from the ICU it was built with, without loading
// ICU to ask.
#include <unicode/uchar.h>

#include <cstdio>

// combiningmarks OUTPUT
int main(int argc, char** argv) {
  if (argc != 2) return 2;
  std::FILE* out = std::fopen(argv[1], "w");
  if (!out) return 1;
  std::fprintf(out, "// Made by tools/combiningmarks.cpp from ICU %s (Unicode %s).\n",
               U_ICU_VERSION, U_UNICODE_VERSION);
  UChar32 start = -1;
  auto isMark = [](UChar32 c) {
    const auto type = u_charType(c);
    return type == U_NON_SPACING_MARK || type == U_ENCLOSING_MARK;
  };
  for (UChar32 c = 0; c <= 0x110000; ++c) {
    const bool mark = c <= 0x10FFFF && isMark(c);
    if (mark && start < 0) start = c;
    if (!mark && start >= 0) {
      std::fprintf(out, "{0x%04X, 0x%04X},\n", static_cast<unsigned>(start),
                   static_cast<unsigned>(c - 1));
      start = -1;
    }
  }
  return std::fclose(out) == 0 ? 0 : 1;
}
