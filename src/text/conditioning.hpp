#pragma once
// The conditioning of modern text in front of the line reader: a file with
// LF line ends, in UTF-8 or another encoding, with tabs, form feeds and
// stray control bytes, handed to the chunk reader as the lines a DOS text
// file would have held. A DOS file in ASCII or a code page does not pass
// through here at all: the reader reads it itself, byte for byte.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/readingchoices.hpp"
#include "devices/dosline.hpp"
#include "text/conditionstages.hpp"
#include "text/transliterate.hpp"

namespace gw {

class TextInputFile;

// TextReading and LongLines: core/readingchoices.hpp.
struct TextOptions {
  TextReading reading = TextReading::automatic;
  LongLines longLines = LongLines::automatic;
  // "auto" (UTF-8 when the start of the file is valid UTF-8 with a byte
  // above 127, else the bytes as they are), "raw" (never decoded), or a
  // name iconv knows.
  std::string encoding{kEncodings.defaultRow().word};
  // ascii, cp437 (a printer switched to code page 437) or national (the
  // letters the printer's national sets hold, in those sets).
  PrinterCharset charset = PrinterCharset::ascii;
  int tabSize = kTabSizes.defaultRow().value;
};

// Empty when `name` can be given as an encoding; else why it cannot. Only
// encodings in which the bytes of ASCII (line ends, tabs, letters) stand
// for themselves can be read line by line.
std::string checkEncoding(const std::string& name);

enum class Decoding { none, utf8, named };

// How a file is read, as its first bytes decide.
struct TextPlan {
  bool unixReading = false;
  Decoding decoding = Decoding::none;
  bool byteOrderMark = false;  // three bytes to skip
  // The encoding the text is read in, as messages name it ("UTF-8",
  // "CP1252", the name given); empty when the bytes are taken as they are.
  std::string encoding;
  // Under the unix reading a file that is not valid UTF-8 is read as
  // CP1252, the most common encoding of such files: said in a warning.
  bool guessed = false;
  // A UTF-16 or UTF-32 file, known by its byte order mark (of markBytes
  // bytes): converted to UTF-8 as it is read, then read as UTF-8 under the
  // unix reading.
  std::string wide;
  std::size_t markBytes = 0;
  // A DOS file read as it is: nothing for the conditioning to do.
  bool passesThrough() const { return !unixReading && decoding == Decoding::none; }
};

// `start` is the start of the file, all of it when `whole`.
TextPlan planText(std::string_view start, bool whole, const TextOptions& options);

// What a file held that does not print as written, for the warnings after
// it. Line numbers are the file's, from 1.
struct ConditioningCounts {
  long controlsDropped = 0;
  long firstControlLine = 0;
  long invalidSequences = 0;
  long firstInvalidLine = 0;
  long unknownCharacters = 0;  // decoded, but printed as "?"
  long firstUnknownLine = 0;
  // Why ICU could not be had, when a character needed it (its module is
  // missing): such characters printed as if ICU had left them as they are.
  std::string icuMissing;
};

// A letter of a line made bold (X BS X) or underlined (_ BS X) by
// backspace overstrike: its bytes' place in the line handed over.
struct OverstrikeMark {
  enum Kind : unsigned char { bold = 1, underline = 2 };
  std::uint16_t at;
  std::uint16_t length;
  Kind kind;
};

class LineConditioner {
 public:
  // Lines are kept to this many characters; a longer one is too long for
  // any column anyway and is reported by its whole length. Unless it is
  // asked for in pieces (the paragraph filler, which takes lines of any
  // length): then a piece holds at most kPieceRoom characters, what a
  // DOS line of kMaxLine bytes may print as.
  static constexpr std::size_t kMaxLine = 255;
  static constexpr std::size_t kPieceRoom = 4 * kMaxLine + 8;

  LineConditioner();
  ~LineConditioner();
  LineConditioner(const LineConditioner&) = delete;
  LineConditioner& operator=(const LineConditioner&) = delete;

  // Looks at the start of the file just opened and settles how it is read.
  // False on a read error or an encoding that cannot be used (errorText).
  // `printer` is the one the job prints on: the national sets' letters are
  // its sets'.
  bool begin(TextInputFile& input, const TextOptions& options,
             PrinterModel printer = kDefaultPrinterModel);
  // The file is done with; the reader reads the next one itself unless
  // begin says otherwise.
  void end();

  // Slices: the parallel road's workers read the lines of a page of a
  // file as `model` reads that file, from the page's bytes (which start
  // right after a line end and stay readable 64 bytes past their end);
  // `fileStart` when they are the file's first (a byte order mark is
  // skipped there). A file takes slices when its bytes alone say how they
  // read, wherever a page starts: LF or CR LF lines, in UTF-8, as its
  // bytes, or in an encoding that keeps no state from one line to the next,
  // printed in ASCII or code page 437, and not yet read from.
  bool takesSlices() const;
  void beginSlice(const LineConditioner& model, std::string_view bytes, bool fileStart = false);
  // Nothing of the slice read so far is for a message: no control dropped,
  // no sequence invalid, no "?" put, ICU had when needed.
  bool saidNothing() const;
  // `lines` lines of the file were read elsewhere (on the parallel road):
  // the next line read is that many further on.
  void linesReadElsewhere(long lines) { nextLine_ += lines; }
  // The file's lines passed so far (a slice's, from its start).
  long linesPassed() const { return nextLine_ - 1; }
  // The same for a page a worker read, with what its reading met (its line
  // numbers from 1 at the page's first line): counted as if read here, so
  // that the notes and the first line each names are the same whichever
  // thread read the page. Pages are given in the file's order.
  struct SliceNotes {
    long lines = 0;  // the file's lines it took
    ConditioningCounts counts;
    long cutLines = 0;  // lines cut to their column (--long-lines cut)
    long firstCutLine = 0;
  };
  void pageReadElsewhere(const SliceNotes& page);
  // True while a file is read through the conditioning.
  bool active() const { return active_; }
  const TextPlan& plan() const { return plan_; }
  // Whether the lines hold the national sets' letters (--charset national,
  // text decoded under the unix reading).
  bool readsNational() const { return active_ && options_.charset == PrinterCharset::national; }
  // The long-line rule for the file begun: fold, cut or stop.
  LongLines longLines() const { return longLines_; }
  // The chunk reader's hold on a line longer than its column (fold or
  // cut): the characters not yet stored, whether more of the line is still
  // to be read, and how many such lines the file had.
  struct LongLine {
    std::string rest;
    std::vector<OverstrikeMark> marks;  // in `rest`
    bool goesOn = false;
    long count = 0;
    long firstLine = 0;
  } longLine;
  // Bytes taken from the input and not yet handed over as lines: the next
  // line need not wait for the input.
  bool holdsBytes() const { return !bytes_.empty(); }

  // As the input file's own: the end test consumes nothing; a line is
  // valid until the next call and readable 64 bytes past its end.
  // `position` is the place in the chunk the line goes to (from 1) and
  // `chunkLines` the places a page has: a form feed fills the rest of the
  // page with empty lines.
  std::optional<bool> atEnd();
  bool readLine(std::string_view& line, int position, int chunkLines);
  // The chunk reader's trimming. A decoded character above 127 is a letter
  // of the text, never dropped.
  void trim(std::string_view& line) const {
    if (plan_.decoding == Decoding::none) {
      trimLine(line);
      return;
    }
    // A decoded character above 127 is a letter of the text, not a mark.
    if (!line.empty() && static_cast<unsigned char>(line.back()) < 32) line.remove_suffix(1);
  }
  // A line longer than kMaxLine is handed over whole, a piece at a time,
  // rather than cut short. Off again at begin().
  void setPieces(bool on) {
    pieces_ = on;
    limit_ = on ? kPieceRoom : kMaxLine;
  }
  // True when the line just handed over is a piece that the rest of its
  // line follows (with pieces only).
  bool lineGoesOn() const { return goesOn_; }
  // A form feed read ends the page: the empty lines it owes are still to
  // come.
  bool formFeedOwed() const { return breakPending_ || padding_ > 0; }

  // The file's line number of the last line handed over, and how many
  // characters that line had (all of them, also beyond kMaxLine).
  long lineNumber() const { return lastLine_; }
  std::size_t lineLength() const { return lastLength_; }
  const ConditioningCounts& counts() const { return counts_; }
  // The overstruck letters of the line just handed over (under the unix
  // reading), in the order of their places.
  const std::vector<OverstrikeMark>& lineMarks() const { return marks_; }
  const std::string& errorText() const { return error_; }

 private:
  // Forgets the line under way and what was read ahead of it, the
  // converter's state with it (the converter stays open).
  void clearReading();
  struct Decoder;

  bool readUnixLine(std::string_view& line);
  bool readDosLine(std::string_view& line);
  // Refills the bytes when they are used up; false on a read error.
  bool more();
  // The same for a UTF-16 or UTF-32 file: its next bytes in UTF-8.
  bool moreWide();
  // Converts the wide bytes waiting (Decoder::wideCarry) into wideBytes_,
  // as far as they hold whole characters.
  void convertWide();
  // Skips what a line end or form feed left to be swallowed.
  bool settleSwallows() { return (!swallowLineFeed_ && !swallowLineEnd_) || settleSwallowsSlow(); }
  bool settleSwallowsSlow();
  // Bytes of a line, decoded and conditioned onto out_. With `lineEnds`
  // they stop at the first LF, CR or form feed: its index, else the size.
  std::size_t feed(std::string_view bytes, bool lineEnds);
  std::size_t feedUtf8(std::string_view bytes, bool lineEnds);
  // With `pieces`, stops once the piece is full (pieceFull_), keeping the
  // bytes not yet converted.
  void feedNamed(std::string_view bytes, bool pieces);
  static constexpr std::size_t kNoStop = static_cast<std::size_t>(-1);
  // Where a line's conditioning stops for a piece, as fed up to a line end.
  std::size_t pieceStop() const { return pieces_ ? kMaxLine : kNoStop; }
  // A sequence still open at the end of a line is invalid.
  void finishLine();
  // Appends to the line, counting every character and keeping limit_.
  void appendRun(const char* bytes, std::size_t n) {
    const std::size_t room = limit_ - used_;
    const std::size_t kept = n < room ? n : room;
    // Short pieces (a letter, its ascii form) are copied without a call.
    if (kept <= 4) {
      for (std::size_t i = 0; i < kept; ++i) out_[used_ + i] = bytes[i];
    } else {
      std::memcpy(out_ + used_, bytes, kept);
    }
    used_ += kept;
    column_ += n;
  }
  void put(char32_t c);
  void putPlain(char32_t c);
  // Backspace overstrike: a BS after a letter waits for the character
  // after it. The same letter again makes it bold and is not put (a blank
  // is not put either, and changes nothing); after an underscore, the
  // character takes the underscore's place, underlined;
  // anything else, and a BS that comes after no letter, drops the BS as a
  // control character.
  // taken: the character was struck over the letter before (made it bold,
  // or a blank) and is not put.
  enum class Overstruck { no, taken, underline };
  Overstruck resolveOverstrike(char32_t c);
  void dropPendingBackspace();
  void mark(std::size_t at, std::size_t length, OverstrikeMark::Kind kind) {
    if (length > 0 && at + length <= used_)
      marks_.push_back({static_cast<std::uint16_t>(at), static_cast<std::uint16_t>(length), kind});
  }
  // A stretch of plain bytes from s[i] on, the first of them after a BS.
  // True when it took s[i] (the index moved past it).
  bool takeOverstruckByte(const char* s, std::size_t& i);
  // Puts character `c` as `bytes` after any pending run, the base an accent
  // typed after it joins.
  void putLetter(char32_t c, std::string_view bytes) {
    flushRun();
    const std::size_t at = used_;
    appendRun(bytes.data(), bytes.size());
    noteBase(c, at, bytes.size());
  }
  // The character just put, `n` bytes from `at`: an accent after it joins
  // it. Unless the line's room cut it short.
  void noteBase(char32_t c, std::size_t at, std::size_t n) {
    if (used_ == at + n) {
      base_ = c;
      baseAt_ = at;
      baseEnd_ = used_;
    } else {
      baseEnd_ = 0;
    }
  }
  // The characters put together for the transliterator go out as one run
  // before anything else reaches the line.
  void flushRun() {
    if (!runBytes_.empty()) flushRunSlow();
  }
  void flushRunSlow();
  void flushRunStart();
  // What a run's printed form (printed_) brought: counted, then put on the line.
  void noteRun(long unknown, std::string_view printed);
  void putControl(unsigned char c);
  void invalid();

  TextInputFile* input_ = nullptr;  // null while reading a slice
  std::string_view slice_;          // a slice's bytes not yet handed over
  TextPlan plan_;
  TextOptions options_;
  PrinterModel printer_ = kDefaultPrinterModel;
  LongLines longLines_ = LongLines::stop;
  bool active_ = false;
  bool atStart_ = true;

  std::string_view bytes_;  // the unread rest of the input's buffer
  bool swallowLineFeed_ = false;
  bool swallowLineEnd_ = false;  // after a form feed
  bool breakPending_ = false;
  bool formFeedMet_ = false;  // the line just read ended at a form feed
  bool lineHadText_ = false;
  // Pieces: a line's conditioning stops once kMaxLine characters are put
  // together, and goes on at the next call.
  bool pieces_ = false;
  std::size_t limit_ = kMaxLine;
  bool pieceFull_ = false;
  bool goesOn_ = false;
  stage::EscapeSequence escape_;  // one under way, dropped whole
  int padding_ = 0;

  long nextLine_ = 1;
  long lastLine_ = 0;
  std::size_t lastLength_ = 0;
  // The line put together, with room past its end for the readers of a
  // line that look 64 bytes beyond it.
  char out_[kPieceRoom + 64 + 16] = {};
  std::size_t used_ = 0;
  std::string printed_;  // one character's or run's printed form
  // Characters beyond Latin-1 side by side, transliterated together so
  // that each is seen in its context; at most kRunMost wait (their printed
  // form must fit the room a piece has past its stop), a longer run goes
  // out a start at a time, where the rest cannot change it
  // (Transliterator::appendRunStart).
  // The run is kept as its UTF-8 bytes, the key of the transliterator's
  // store of printed runs.
  static constexpr std::size_t kRunMost = 32;
  std::string runBytes_;
  std::size_t runChars_ = 0;
  std::u32string wideRun_;  // a long run's characters, to find its start
  Transliterator transliterator_;
  // The last character put on the line and where its bytes lie, while
  // nothing else came after it (baseEnd_ is then used_; 0: none).
  char32_t base_ = 0;
  std::size_t baseAt_ = 0;
  std::size_t baseEnd_ = 0;
  std::size_t column_ = 0;  // characters of the line so far, all of them
  std::string spare_;
  // A wide file's bytes converted to UTF-8, with the slack its readers
  // look past the end into.
  std::string wideBytes_;
  std::size_t wideSkip_ = 0;  // of its byte order mark, still to skip
  Decoder* decoder_;
  // The named encoding keeps no state from one line to the next: its lines
  // convert alike wherever the conversion starts (a slice may start there).
  bool namedStateless_ = false;
  // A slice read the DOS way: its next line, by the text input's rule.
  bool sliceDosLine(std::string_view& line);
  ConditioningCounts counts_;
  std::string error_;
  bool backspacePending_ = false;
  std::vector<OverstrikeMark> marks_;
};

}  // namespace gw
