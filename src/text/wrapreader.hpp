#pragma once
// --wrap: the paragraph filler between the input file and the chunk reader.
// The reader takes filled lines from here instead of the file's own lines;
// each comes with its mark, so a paragraph's last line is stored as it is
// and the others are widened exactly as the justification widens any line.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/linebuffer.hpp"
#include "text/filler.hpp"

namespace gw {

class TextInputFile;
class LineConditioner;

// A filled line as the reader stores it: `text` widened to `columnWidth`
// when `widen`, else as it is.
using FilledLineStore = void (*)(std::string& out, std::string_view text, bool widen,
                                 int columnWidth);

class WrapReader {
 public:
  // `hyphenator` (may be null) must outlive the reader.
  explicit WrapReader(const Hyphenator* hyphenator) : hyphenator_(hyphenator) {}

  // A job begins: lines of `columnWidth`, broken for widened lines or for a
  // ragged edge, paragraphs set on `threads` threads (the lines are the
  // same on any number). Whatever an earlier job left is dropped.
  // `store` makes a filled line the bytes the reader stores (the engine's
  // storeFilledLine); a job that names none keeps the one given before.
  void startJob(int columnWidth, bool rightJustify, int threads = 1,
                FilledLineStore store = nullptr);
  // True when every filled line has been taken and the file has ended.
  // Reads the file as far as it needs; empty on a read error.
  std::optional<bool> atEnd(TextInputFile& input, std::string& spare);
  // The same for a modern file, whose lines come decoded and conditioned.
  std::optional<bool> atEnd(LineConditioner& conditioning);
  // The next filled line as the reader stores it (atEnd said false).
  void takeLine(LineSlot& out);

 private:
  template <typename Source>
  std::optional<bool> fill(Source& source);
  void addRawLine(std::string_view raw, bool trimmed);
  void addTextLine(std::string_view bytes, bool goesOn);

  const Hyphenator* hyphenator_;
  std::optional<ParagraphFiller> filler_;
  bool rightJustify_ = true;
  int columnWidth_ = 28;
  int threads_ = 1;
  FilledLineStore store_ = nullptr;  // none yet: lines are stored as they are
  bool fileEnded_ = false;
  // The start of a line that goes on in the next piece the file hands over.
  std::string carry_;
};

// A byte of the text as the character it shows (code page 437 above 127,
// as on the screen), and back: the filler and the hyphenation see letters,
// the printer gets the bytes it would have had.
void decodeColumns(std::string_view bytes, std::u32string& out);
void encodeColumns(std::u32string_view text, std::string& out);

}  // namespace gw
