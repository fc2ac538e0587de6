#include "text/conditioning.hpp"

#include <iconv.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "devices/dosline.hpp"
#include "devices/textinput.hpp"
#include "devices/vectorbytes.hpp"
#include "text/conditionstages.hpp"

namespace gw {

namespace {

using namespace stage;

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
// The Greek and Cyrillic letters (and signs), of two bytes in UTF-8: none
// is a combining mark or takes no room, each goes into a run for the
// transliterator as it is.
constexpr char32_t kRunLetters = 0x370;
constexpr char32_t kRunLettersEnd = 0x482;
const iconv_t kNoIconv = reinterpret_cast<iconv_t>(-1);

bool isUtf8Name(std::string_view name) {
  std::string n;
  for (char c : name)
    if (c != '-' && c != '_')
      n.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
  return n == "UTF8";
}

// iconv's conversion of `in` whole, into `out`; false when it stops short.
bool convertsWhole(iconv_t cd, std::string in, std::string& out) {
  char buffer[64];
  char* from = in.data();
  std::size_t fromLeft = in.size();
  char* to = buffer;
  std::size_t toLeft = sizeof buffer;
  const std::size_t r = ::iconv(cd, &from, &fromLeft, &to, &toLeft);
  out.assign(buffer, to);
  return r != static_cast<std::size_t>(-1) && fromLeft == 0;
}

// Whether the conversion of a line is the same whatever came before it:
// no byte or shift sequence converts to nothing yet (a shift into another
// set, a letter held back to see whether an accent follows), and after
// each, ASCII still converts as ASCII (no base64 run left open).
bool keepsNoState(iconv_t cd) {
  std::vector<std::string> probes;
  for (int b = 1; b < 256; ++b) probes.emplace_back(1, static_cast<char>(b));
  for (const char* shift : {"\x1B$B", "\x1B$)C", "\x1B$A", "~{", "+AGE", "+AGE-"})
    probes.emplace_back(shift);
  bool none = true;
  std::string got;
  for (const std::string& probe : probes) {
    ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
    // Not a character alone (invalid, or the start of a longer one).
    if (!convertsWhole(cd, probe, got)) continue;
    if (got.empty() || !convertsWhole(cd, "Az", got) || got != "Az") {
      none = false;
      break;
    }
  }
  ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
  return none;
}

}  // namespace

std::string checkEncoding(const std::string& name) {
  if (name == "auto" || name == "raw" || isUtf8Name(name)) return {};
  if (name.empty()) return "an encoding needs a name";
  const iconv_t cd = ::iconv_open("UTF-8", name.c_str());
  if (cd == kNoIconv) return "iconv does not know the encoding \"" + name + "\"";
  // Lines are found by their bytes before they are decoded, so the
  // encoding must write line ends, tabs and letters as ASCII does.
  std::string probe = "\t\n\f\r !09AZaz~";
  std::string got(64, '\0');
  char* in = probe.data();
  std::size_t inLeft = probe.size();
  char* out = got.data();
  std::size_t outLeft = got.size();
  const std::size_t r = ::iconv(cd, &in, &inLeft, &out, &outLeft);
  ::iconv_close(cd);
  got.resize(got.size() - outLeft);
  if (r == static_cast<std::size_t>(-1) || inLeft != 0 || got != probe)
    return "the encoding \"" + name +
           "\" does not write line ends and letters as ASCII does; convert the file to UTF-8 "
           "first (iconv -f " +
           name + " -t UTF-8)";
  return {};
}

TextPlan planText(std::string_view start, bool whole, const TextOptions& o) {
  TextPlan plan;
  switch (o.reading) {
    case TextReading::dos:
      break;
    case TextReading::unix:
      plan.unixReading = true;
      break;
    case TextReading::automatic:
      // A file with no line end at all is read as the printer's files are.
      plan.unixReading =
          start.find('\r') == std::string_view::npos && start.find('\n') != std::string_view::npos;
      break;
  }
  if (o.encoding == "auto") {
    // A byte order mark of UTF-32 first: it starts as UTF-16's does.
    struct Mark {
      std::string_view bytes;
      const char* encoding;
    };
    static constexpr Mark kWideMarks[] = {{std::string_view("\xFF\xFE\0\0", 4), "UTF-32LE"},
                                          {std::string_view("\0\0\xFE\xFF", 4), "UTF-32BE"},
                                          {"\xFF\xFE", "UTF-16LE"},
                                          {"\xFE\xFF", "UTF-16BE"}};
    for (const Mark& mark : kWideMarks) {
      if (start.starts_with(mark.bytes)) {
        plan.unixReading = true;
        plan.decoding = Decoding::utf8;
        plan.encoding = plan.wide = mark.encoding;
        plan.markBytes = mark.bytes.size();
        return plan;
      }
    }
  }
  if (o.encoding == "raw") {
    plan.decoding = Decoding::none;
  } else if (o.encoding == "auto") {
    if (firstHighByte(start) == start.size()) {
      // ASCII so far: a file as made today is UTF-8 should a letter beyond
      // ASCII come later; a DOS file keeps its bytes.
      plan.decoding = plan.unixReading ? Decoding::utf8 : Decoding::none;
    } else if (isValidUtf8(start, whole)) {
      plan.decoding = Decoding::utf8;
    } else if (plan.unixReading) {
      plan.decoding = Decoding::named;
      plan.encoding = "CP1252";
      plan.guessed = true;
    }
  } else {
    plan.decoding = isUtf8Name(o.encoding) ? Decoding::utf8 : Decoding::named;
  }
  if (plan.decoding == Decoding::utf8) plan.encoding = "UTF-8";
  if (plan.decoding == Decoding::named && !plan.guessed) plan.encoding = o.encoding;
  plan.byteOrderMark = plan.decoding == Decoding::utf8 && start.starts_with(kByteOrderMark);
  return plan;
}

struct LineConditioner::Decoder {
  // A UTF-8 sequence under way: continuation bytes still to come, the bits
  // so far and the range the next byte must lie in.
  int more = 0;
  char32_t bits = 0;
  unsigned char low = 0x80, high = 0xBF;
  iconv_t cd = kNoIconv;
  std::string openFor;    // the encoding cd converts from
  std::string carry;      // bytes iconv could not yet convert: a sequence cut short
  std::string wideCarry;  // the same for a UTF-16 or UTF-32 file
  std::string converted;

  ~Decoder() { close(); }
  void close() {
    if (cd != kNoIconv) ::iconv_close(cd);
    cd = kNoIconv;
    openFor.clear();
  }
  // Opens cd for `from` (kept open when it is already), in its first
  // state; false when iconv cannot.
  bool open(const std::string& from) {
    if (cd != kNoIconv && openFor == from) {
      ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
      return true;
    }
    close();
    cd = ::iconv_open("UTF-8", from.c_str());
    if (cd == kNoIconv) return false;
    openFor = from;
    return true;
  }
};

LineConditioner::LineConditioner() : decoder_(new Decoder) {}

LineConditioner::~LineConditioner() { delete decoder_; }

void LineConditioner::end() {
  decoder_->close();
  clearReading();
}

void LineConditioner::clearReading() {
  active_ = false;
  decoder_->more = 0;
  decoder_->carry.clear();
  decoder_->wideCarry.clear();
  runBytes_.clear();
  runChars_ = 0;
  bytes_ = {};
  swallowLineFeed_ = swallowLineEnd_ = breakPending_ = false;
  pieceFull_ = goesOn_ = false;
  padding_ = 0;
  backspacePending_ = false;
  marks_.clear();
}

bool LineConditioner::begin(TextInputFile& input, const TextOptions& options,
                            PrinterModel printer) {
  end();
  printer_ = printer;
  setPieces(false);
  input_ = &input;
  options_ = options;
  if (options_.tabSize < 1) options_.tabSize = 1;
  counts_ = {};
  longLine = {};
  longLines_ = LongLines::stop;
  error_.clear();
  nextLine_ = 1;
  lastLine_ = 0;
  lastLength_ = 0;
  atStart_ = true;
  plan_ = {};
  namedStateless_ = false;
  if (std::string why = checkEncoding(options.encoding); !why.empty()) {
    error_ = std::move(why);
    return false;
  }
  const std::optional<std::string_view> start = input.peekStart();
  if (!start) {
    error_ = input.errorText();
    return false;
  }
  plan_ = planText(*start, start->size() < TextInputFile::kBufferSize, options_);
  // The national sets' letters go into lines of decoded text read the unix
  // way only: a DOS file's own printer commands, and bytes read as they
  // are, must reach the printer untouched, with no set switched between
  // their bytes.
  if (options_.charset == PrinterCharset::national &&
      (!plan_.unixReading || plan_.decoding == Decoding::none))
    options_.charset = PrinterCharset::ascii;
  transliterator_.setCharset(options_.charset, printer_);
  longLines_ = options_.longLines != LongLines::automatic ? options_.longLines
               : plan_.unixReading                        ? LongLines::fold
                                                          : LongLines::stop;
  if (plan_.passesThrough()) return true;
  if (plan_.decoding == Decoding::named || !plan_.wide.empty()) {
    const std::string& from = plan_.wide.empty() ? plan_.encoding : plan_.wide;
    if (!decoder_->open(from)) {
      error_ = "iconv cannot open the encoding \"" + from + "\"";
      return false;
    }
    wideSkip_ = plan_.markBytes;
    // A byte 26 in UTF-16 or UTF-32 is part of a character (U+011A, say),
    // no Ctrl-Z: the file goes on past it.
    if (!plan_.wide.empty()) input.readCtrlZAsText();
    namedStateless_ = plan_.wide.empty() && keepsNoState(decoder_->cd);
  }
  active_ = true;
  // A long line is folded or cut whole: the reader hands it over in pieces.
  if (longLines_ != LongLines::stop) setPieces(true);
  return true;
}

bool LineConditioner::takesSlices() const {
  const bool decodes = plan_.decoding == Decoding::utf8 || plan_.decoding == Decoding::none ||
                       (plan_.decoding == Decoding::named && namedStateless_);
  return active_ && decodes && atStart_ && bytes_.empty();
}

void LineConditioner::beginSlice(const LineConditioner& model, std::string_view bytes,
                                 bool fileStart) {
  // As end(), but a converter open for the model's encoding stays open.
  clearReading();
  Decoder& d = *decoder_;
  input_ = nullptr;
  slice_ = bytes;
  plan_ = model.plan_;
  options_ = model.options_;
  printer_ = model.printer_;
  namedStateless_ = model.namedStateless_;
  if (plan_.decoding == Decoding::named || !plan_.wide.empty()) {
    if (!d.open(plan_.wide.empty() ? plan_.encoding : plan_.wide))
      slice_ = {};  // the one thread road reads it
  } else {
    d.close();
  }
  // A wide file's byte order mark, on its first page.
  wideSkip_ = fileStart ? plan_.markBytes : 0;
  transliterator_.setCharset(options_.charset, printer_);
  longLines_ = model.longLines_;
  setPieces(model.pieces_);
  counts_ = {};
  longLine = {};
  error_.clear();
  nextLine_ = 1;
  lastLine_ = 0;
  lastLength_ = 0;
  // Only the file's first bytes may start with its byte order mark.
  atStart_ = fileStart;
  escape_.reset();
  formFeedMet_ = lineHadText_ = false;
  column_ = 0;
  active_ = true;
}

void LineConditioner::pageReadElsewhere(const SliceNotes& page) {
  const long before = nextLine_ - 1;
  const ConditioningCounts& slice = page.counts;
  if (page.cutLines > 0) {
    if (longLine.count == 0) longLine.firstLine = before + page.firstCutLine;
    longLine.count += page.cutLines;
  }
  ConditioningCounts& c = counts_;
  if (slice.controlsDropped > 0) {
    if (c.controlsDropped == 0) c.firstControlLine = before + slice.firstControlLine;
    c.controlsDropped += slice.controlsDropped;
  }
  if (slice.invalidSequences > 0) {
    if (c.invalidSequences == 0) c.firstInvalidLine = before + slice.firstInvalidLine;
    c.invalidSequences += slice.invalidSequences;
  }
  if (slice.unknownCharacters > 0) {
    if (c.unknownCharacters == 0) c.firstUnknownLine = before + slice.firstUnknownLine;
    c.unknownCharacters += slice.unknownCharacters;
  }
  if (c.icuMissing.empty() && !slice.icuMissing.empty()) c.icuMissing = slice.icuMissing;
  nextLine_ += page.lines;
  // The file's start, and its byte order mark, were read there.
  atStart_ = false;
  wideSkip_ = 0;
}

bool LineConditioner::saidNothing() const {
  return counts_.controlsDropped == 0 && counts_.invalidSequences == 0 &&
         counts_.unknownCharacters == 0 && counts_.icuMissing.empty();
}

bool LineConditioner::more() {
  if (!plan_.wide.empty()) return moreWide();
  if (!input_) {
    // A slice is handed over whole, then it is at its end: an empty view
    // that, as the file's, is readable past its end (a slice used up has
    // no bytes of its own left to point at).
    static constexpr char kNoBytes[TextInputFile::kViewSlack] = {};
    bytes_ = slice_.empty() ? std::string_view(kNoBytes, 0) : slice_;
    slice_ = {};
    if (atStart_) {
      atStart_ = false;
      if (plan_.byteOrderMark && bytes_.starts_with(kByteOrderMark)) bytes_.remove_prefix(3);
    }
    return true;
  }
  if (!input_->takeBytes(bytes_)) {
    error_ = input_->errorText();
    return false;
  }
  if (atStart_) {
    atStart_ = false;
    if (plan_.byteOrderMark && bytes_.starts_with(kByteOrderMark)) bytes_.remove_prefix(3);
  }
  return true;
}

void LineConditioner::convertWide() {
  Decoder& d = *decoder_;
  const std::size_t unit = plan_.wide.starts_with("UTF-32") ? 4 : 2;
  // UTF-8 takes at most twice the bytes of UTF-16 and no more than
  // UTF-32.
  wideBytes_.resize(2 * d.wideCarry.size() + 16);
  char* in = d.wideCarry.data();
  std::size_t inLeft = d.wideCarry.size();
  char* out = wideBytes_.data();
  std::size_t outLeft = wideBytes_.size();
  while (inLeft >= unit) {
    if (::iconv(d.cd, &in, &inLeft, &out, &outLeft) != static_cast<std::size_t>(-1)) break;
    if (errno != EILSEQ) break;  // a character cut short: the rest comes later
    // Not a character (a lone surrogate, a code beyond Unicode).
    *out++ = '\xFF';
    --outLeft;
    in += unit;
    inLeft -= unit;
  }
  wideBytes_.resize(wideBytes_.size() - outLeft);
  d.wideCarry.erase(0, d.wideCarry.size() - inLeft);
}

bool LineConditioner::moreWide() {
  Decoder& d = *decoder_;
  for (;;) {
    std::string_view raw;
    if (input_) {
      if (!input_->takeBytes(raw)) {
        error_ = input_->errorText();
        return false;
      }
    } else {
      // A slice is converted whole: its last unit is a line feed's.
      raw = slice_;
      slice_ = {};
    }
    const std::size_t skipped = std::min(wideSkip_, raw.size());
    raw.remove_prefix(skipped);
    wideSkip_ -= skipped;
    wideBytes_.clear();
    if (raw.empty() && skipped == 0) {
      // The end of the input: a character cut short by it is invalid, a
      // byte that is not UTF-8 to the reader after. (A slice's end cuts
      // none: its rest would be the next page's.)
      if (!input_ && !d.wideCarry.empty()) return false;
      if (!d.wideCarry.empty()) wideBytes_.push_back('\xFF');
      d.wideCarry.clear();
    } else {
      d.wideCarry.append(raw);
      convertWide();
      if (wideBytes_.empty()) continue;  // more bytes are needed for a character
    }
    const std::size_t n = wideBytes_.size();
    wideBytes_.append(TextInputFile::kViewSlack, '\0');
    bytes_ = std::string_view(wideBytes_.data(), n);
    return true;
  }
}

bool LineConditioner::settleSwallowsSlow() {
  while (swallowLineFeed_ || swallowLineEnd_) {
    if (bytes_.empty()) {
      if (!more()) return false;
      if (bytes_.empty()) {
        swallowLineFeed_ = swallowLineEnd_ = false;
        return true;
      }
    }
    const auto b = static_cast<unsigned char>(bytes_.front());
    if (swallowLineFeed_) {
      swallowLineFeed_ = false;
      if (b == kLineFeed) bytes_.remove_prefix(1);
      continue;
    }
    // The line end right after a form feed ends the form feed's line, not
    // a line of its own.
    swallowLineEnd_ = false;
    if (b == kLineFeed || b == kCarriageReturn) {
      bytes_.remove_prefix(1);
      ++nextLine_;
      swallowLineFeed_ = b == kCarriageReturn;
    }
  }
  return true;
}

std::optional<bool> LineConditioner::atEnd() {
  if (!plan_.unixReading) return input_ ? input_->atEnd() : std::optional<bool>(slice_.empty());
  if (!settleSwallows()) return std::nullopt;
  if (bytes_.empty() && !more()) return std::nullopt;
  // The empty places a form feed still owes the page need no page of their
  // own at the end: the last chunk is closed with fill lines anyway. A
  // piece may have left converted bytes for the next.
  return bytes_.empty() && !(goesOn_ && !decoder_->carry.empty());
}

bool LineConditioner::readLine(std::string_view& line, int position, int chunkLines) {
  for (;;) {
    if (breakPending_) {
      breakPending_ = false;
      // A page with nothing on it yet is not ended again.
      if (position > 1) padding_ = chunkLines - position + 1;
    }
    if (padding_ > 0) {
      --padding_;
      line = {};
      lastLength_ = 0;
      return true;
    }
    if (!plan_.unixReading) return readDosLine(line);
    if (!settleSwallows() || !readUnixLine(line)) return false;
    if (!formFeedMet_) return true;
    formFeedMet_ = false;
    breakPending_ = true;
    swallowLineEnd_ = true;
    // Text before the form feed is a line of the page it ends; a form feed
    // at the start of a line only ends the page.
    if (!lineHadText_) continue;
    return true;
  }
}

bool LineConditioner::sliceDosLine(std::string_view& line) {
  // The common line from one look at 32 bytes, as the text input takes it
  // (a slice stays readable past its end).
  std::size_t length = 0;
  std::size_t next = 0;
  if (dosline::shortLine(slice_.data(), slice_.size(), length, next)) {
    line = slice_.substr(0, length);
    if (next == 32) next += dosline::lineFeedsAt(slice_.data() + 32, slice_.size() - 32);
    slice_.remove_prefix(next);
    return true;
  }
  // A page's lines all end within it; one of kMaxLine bytes or more goes on
  // in pieces, as the text input hands it over: the one thread road's.
  const std::size_t room = std::min(slice_.size(), TextInputFile::kMaxLine);
  const std::size_t n = dosline::findEnd(slice_.data(), room);
  if (n == room) return false;
  line = slice_.substr(0, n);
  slice_.remove_prefix(n + 1);
  slice_.remove_prefix(dosline::lineFeedsAt(slice_.data(), slice_.size()));
  return true;
}

bool LineConditioner::readDosLine(std::string_view& line) {
  std::string_view raw;
  if (!input_) {
    if (!sliceDosLine(raw)) return false;
  } else if (!input_->readLineView(raw, spare_)) {
    error_ = input_->errorText();
    return false;
  }
  // A piece of a line goes on with the line's number and its decoding
  // under way: a character may be cut by the end of a piece.
  const bool continuing = goesOn_;
  // More of the line follows in the input: the reader stops a line at
  // kMaxLine bytes, which may be far fewer characters.
  bool rest = input_ && input_->lineGoesOn();
  goesOn_ = pieces_ && rest;
  if (!continuing) {
    lastLine_ = nextLine_++;
    column_ = 0;
  }
  if (atStart_) {
    atStart_ = false;
    if (plan_.byteOrderMark && raw.starts_with(kByteOrderMark)) raw.remove_prefix(3);
  }
  // Most lines of a text in a Latin script are ASCII all through.
  const std::size_t high = firstHighBytePadded(raw);
  if (high == raw.size() && decoder_->more == 0 && (pieces_ || !rest)) {
    line = raw;
    column_ += raw.size();
    lastLength_ = column_;
    return true;
  }
  used_ = 0;
  baseEnd_ = 0;
  // Before the first byte above 127 every byte stands for itself, controls
  // too under this reading.
  appendRun(raw.data(), high);
  if (high > 0 && !isSpecial(static_cast<unsigned char>(raw[high - 1])))
    noteBase(static_cast<unsigned char>(raw[high - 1]), high - 1, 1);
  feed(raw.substr(high), false);
  // Without pieces the line is read to its end and kept to kMaxLine
  // characters, as a line of the unix reading is.
  while (!pieces_ && rest) {
    if (!input_->readLineView(raw, spare_)) {
      error_ = input_->errorText();
      return false;
    }
    rest = input_->lineGoesOn();
    feed(raw, false);
  }
  flushRun();
  if (!goesOn_) finishLine();
  line = std::string_view(out_, used_);
  lastLength_ = column_;
  return true;
}

bool LineConditioner::readUnixLine(std::string_view& line) {
  lastLine_ = nextLine_;
  // A piece of a line goes on from where the last one stopped: its
  // columns, its character or escape sequence under way.
  const bool continuing = goesOn_;
  goesOn_ = false;
  if (!continuing) {
    lineHadText_ = false;
    column_ = 0;
  }
  // A BS left at the end of a piece overstrikes nothing in this one.
  if (backspacePending_) dropPendingBackspace();
  marks_.clear();
  if (bytes_.empty() && !more()) return false;
  used_ = 0;
  Decoder& d = *decoder_;
  const bool clean = !escape_.active() && d.more == 0 && d.carry.empty();
  // The common line: printable ASCII, lying whole in the buffer, ended by
  // LF or CR. Handed over where it lies.
  std::size_t plain = 0;
  if (clean) {
    // One look at 32 bytes finds the end of most lines (the buffer stays
    // readable past its end).
    const std::uint64_t m = vec::special32(bytes_.data());
    plain =
        m != 0 ? std::min<std::size_t>(static_cast<std::size_t>(std::countr_zero(m)), bytes_.size())
               : findSpecialPadded(bytes_.data(), 32, bytes_.size());
  }
  if (clean && plain < bytes_.size()) {
    const auto b = static_cast<unsigned char>(bytes_[plain]);
    if (b == kLineFeed || b == kCarriageReturn) {
      line = bytes_.substr(0, plain);
      bytes_.remove_prefix(plain + 1);
      swallowLineFeed_ = b == kCarriageReturn;
      ++nextLine_;
      column_ += plain;
      lastLength_ = column_;
      lineHadText_ = lineHadText_ || plain > 0;
      return true;
    }
  }
  if (plan_.decoding == Decoding::named) plain = 0;
  if (pieces_ && plain >= kMaxLine) {
    // A long plain stretch of a line that goes on: a piece where it lies.
    line = bytes_.substr(0, plain);
    bytes_.remove_prefix(plain);
    column_ += plain;
    lastLength_ = column_;
    lineHadText_ = true;
    goesOn_ = true;
    return true;
  }
  // Otherwise the line is put together: its plain start as it is, the rest
  // decoded and conditioned up to the line end, across refills.
  baseEnd_ = 0;
  appendRun(bytes_.data(), plain);
  if (plain > 0) noteBase(static_cast<unsigned char>(bytes_[plain - 1]), plain - 1, 1);
  bytes_.remove_prefix(plain);
  for (;;) {
    // What iconv had no room for in the last piece comes first.
    if (!d.carry.empty() && pieces_) {
      feedNamed({}, true);
      if (pieceFull_) break;
    }
    if (bytes_.empty()) {
      if (!more()) return false;
      if (bytes_.empty()) break;  // the last line, without a line end
    }
    std::size_t k;
    if (plan_.decoding == Decoding::named) {
      // iconv sees the line's bytes first: only then are they characters.
      k = findLineStop(bytes_.data(), 0, bytes_.size());
      feedNamed(bytes_.substr(0, k), pieces_);
    } else {
      k = feed(bytes_, true);
    }
    if (pieceFull_) {
      bytes_.remove_prefix(k);
      break;
    }
    if (k == bytes_.size()) {
      bytes_ = {};
      continue;
    }
    const auto b = static_cast<unsigned char>(bytes_[k]);
    bytes_.remove_prefix(k + 1);
    if (b == kFormFeed) {
      formFeedMet_ = true;
    } else {
      ++nextLine_;
      swallowLineFeed_ = b == kCarriageReturn;
    }
    break;
  }
  flushRun();
  if (pieceFull_) {
    pieceFull_ = false;
    goesOn_ = true;
  } else {
    finishLine();
  }
  if (backspacePending_) dropPendingBackspace();
  line = std::string_view(out_, used_);
  lastLength_ = column_;
  lineHadText_ = column_ > 0;
  return true;
}

void LineConditioner::putControl(unsigned char c) {
  flushRun();
  if (!plan_.unixReading) {
    // Read as the printer's files are: a control byte is a character of the
    // line like any other.
    const char b = static_cast<char>(c);
    appendRun(&b, 1);
    return;
  }
  // A BS after a BS backs up past the letter: neither overstrikes it.
  const bool afterBackspace = backspacePending_;
  if (backspacePending_) dropPendingBackspace();
  if (c == kBackspace && !afterBackspace && baseEnd_ != 0 && baseEnd_ == used_) {
    backspacePending_ = true;
    return;
  }
  if (c == kTab) {
    static constexpr char kBlanks[] = "                                ";
    std::size_t n = tabBlanks(column_, options_.tabSize);
    while (n > 0) {
      const std::size_t piece = std::min(n, sizeof kBlanks - 1);
      appendRun(kBlanks, piece);
      n -= piece;
    }
    return;
  }
  if (c == kEscape) escape_.start();
  if (counts_.controlsDropped++ == 0) counts_.firstControlLine = lastLine_;
}

void LineConditioner::dropPendingBackspace() {
  backspacePending_ = false;
  if (counts_.controlsDropped++ == 0) counts_.firstControlLine = lastLine_;
}

LineConditioner::Overstruck LineConditioner::resolveOverstrike(char32_t c) {
  backspacePending_ = false;
  if (baseEnd_ == 0 || baseEnd_ != used_) {
    if (counts_.controlsDropped++ == 0) counts_.firstControlLine = lastLine_;
    return Overstruck::no;
  }
  if (c == base_) {
    mark(baseAt_, baseEnd_ - baseAt_, OverstrikeMark::bold);
    return Overstruck::taken;
  }
  // A blank struck over a letter leaves the letter as it is.
  if (c == ' ') return Overstruck::taken;
  if (base_ == '_' && baseEnd_ == baseAt_ + 1) {
    // The underscore gives its place to the letter.
    used_ = baseAt_;
    column_ -= 1;
    baseEnd_ = 0;
    std::erase_if(marks_, [this](const OverstrikeMark& m) { return m.at >= used_; });
    return Overstruck::underline;
  }
  if (counts_.controlsDropped++ == 0) counts_.firstControlLine = lastLine_;
  return Overstruck::no;
}

bool LineConditioner::takeOverstruckByte(const char* s, std::size_t& i) {
  flushRun();
  const auto b = static_cast<unsigned char>(s[i]);
  switch (resolveOverstrike(b)) {
    case Overstruck::taken:
      ++i;
      return true;
    case Overstruck::underline: {
      const std::size_t at = used_;
      appendRun(s + i, 1);
      noteBase(b, at, 1);
      mark(at, 1, OverstrikeMark::underline);
      ++i;
      return true;
    }
    case Overstruck::no:
      break;
  }
  return false;
}

void LineConditioner::put(char32_t c) {
  if (backspacePending_) {
    flushRun();
    switch (resolveOverstrike(c)) {
      case Overstruck::taken:
        return;
      case Overstruck::underline: {
        const std::size_t at = used_;
        putPlain(c);
        flushRun();
        mark(at, used_ - at, OverstrikeMark::underline);
        return;
      }
      case Overstruck::no:
        break;
    }
  }
  putPlain(c);
}

void LineConditioner::putPlain(char32_t c) {
  if (c < 0x80) {
    flushRun();
    const auto b = static_cast<unsigned char>(c);
    if (isSpecial(b)) {
      putControl(b);
    } else {
      const char ch = static_cast<char>(b);
      putLetter(c, {&ch, 1});
    }
    return;
  }
  if (c < 0xA0) {
    // The second set of control characters: nothing any printer here obeys.
    if (counts_.controlsDropped++ == 0) counts_.firstControlLine = lastLine_;
    return;
  }
  if (c < 0x180 && options_.charset == PrinterCharset::ascii) {
    putLetter(c, kLatinAscii[c - 0xA0]);
    return;
  }
  if (options_.charset != PrinterCharset::ascii) {
    if (const unsigned char byte = ownLineByte(c, options_.charset, printer_); byte != 0) {
      const char ch = static_cast<char>(byte);
      putLetter(c, {&ch, 1});
      return;
    }
    if (c < 0x180) {
      putLetter(c, kLatinAscii[c - 0xA0]);
      return;
    }
  }
  if (takesNoRoom(c)) return;
  if (runBytes_.empty() && baseEnd_ != 0 && baseEnd_ == used_ && isCombiningMark(c)) {
    // An accent typed after its letter joins it before the letter is
    // printed: with code page 437, e and an acute print as its e-acute.
    column_ -= used_ - baseAt_;
    used_ = baseAt_;
    baseEnd_ = 0;
    appendUtf8(runBytes_, base_);
    ++runChars_;
  }
  appendUtf8(runBytes_, c);
  if (++runChars_ >= kRunMost) flushRunStart();
}

void LineConditioner::flushRunSlow() {
  const Transliterator::Printed& printed = transliterator_.printedRun(runBytes_);
  runBytes_.clear();
  runChars_ = 0;
  noteRun(printed.unknown, printed.bytes);
}

void LineConditioner::noteRun(long unknown, std::string_view printed) {
  if (counts_.icuMissing.empty())
    if (const std::string* why = transliterator_.icuMissing()) counts_.icuMissing = *why;
  if (unknown > 0) {
    if (counts_.unknownCharacters == 0) counts_.firstUnknownLine = lastLine_;
    counts_.unknownCharacters += unknown;
  }
  appendRun(printed.data(), printed.size());
}

void LineConditioner::flushRunStart() {
  // A run this long has no end in sight: its start goes out where what
  // follows cannot change it, the rest waits for the characters after it.
  wideRun_.clear();
  decodeUtf8(runBytes_, wideRun_);
  printed_.clear();
  long unknown = 0;
  const std::size_t cut = transliterator_.appendRunStart(printed_, wideRun_, unknown);
  runBytes_.erase(0, utf8Offset(runBytes_, cut));
  runChars_ -= cut;
  noteRun(unknown, printed_);
}

void LineConditioner::invalid() {
  flushRun();
  if (counts_.invalidSequences++ == 0) counts_.firstInvalidLine = lastLine_;
  appendRun("?", 1);
}

std::size_t LineConditioner::feedUtf8(std::string_view bytes, bool lineEnds) {
  Decoder& d = *decoder_;
  const char* s = bytes.data();
  const std::size_t n = bytes.size();
  const std::size_t stop = lineEnds ? pieceStop() : kNoStop;
  std::size_t i = 0;
  while (i < n) {
    if (used_ >= stop) {
      pieceFull_ = true;
      return i;
    }
    if (escape_.active()) {
      i = escape_.skip(s, i, n);
      if (i == n) break;
    }
    if (d.more == 0) {
      const std::size_t k = findSpecialPadded(s, i, n);
      if (k > i && backspacePending_ && takeOverstruckByte(s, i)) continue;
      if (k > i) {
        flushRun();
        const std::size_t take = std::min(k - i, stop - used_);
        const std::size_t at = used_;
        appendRun(s + i, take);
        if (take > 0) noteBase(static_cast<unsigned char>(s[i + take - 1]), at + take - 1, 1);
        i += take;
        if (i == n) break;
        if (i < k) continue;  // the piece is full
      }
      const auto b = static_cast<unsigned char>(s[i]);
      if (b < 0x80) {
        if (lineEnds && isLineStop(b)) return i;
        ++i;
        putControl(b);
        continue;
      }
      ++i;
      const Lead& lead = leadOf(b);
      if (lead.more == 0) {
        invalid();
        continue;
      }
      // A two-byte character lying whole in the bytes, the most common
      // by far (Latin letters with accents), goes straight through.
      if (lead.more == 1 && i < n) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c >= 0x80 && c <= 0xBF) {
          ++i;
          put((lead.bits << 6) | (c & 0x3Fu));
          // A word of them is decoded as a run, while the piece has room.
          while (i + 1 < n && used_ < stop) {
            const auto l = static_cast<unsigned char>(s[i]);
            const auto t = static_cast<unsigned char>(s[i + 1]);
            if (l < 0xC2 || l > 0xDF || t < 0x80 || t > 0xBF) break;
            i += 2;
            const char32_t c = (static_cast<char32_t>(l & 0x1Fu) << 6) | (t & 0x3Fu);
            if (c >= kRunLetters && c <= kRunLettersEnd && !backspacePending_ &&
                options_.charset == PrinterCharset::ascii) {
              // A Greek or Cyrillic letter printed in ASCII: as put() puts
              // it (no mark, nothing without room), its bytes as they came.
              runBytes_.append(s + i - 2, 2);
              if (++runChars_ >= kRunMost) flushRunStart();
              continue;
            }
            put(c);
          }
          continue;
        }
      }
      d.more = lead.more;
      d.bits = lead.bits;
      d.low = lead.low;
      d.high = lead.high;
      continue;
    }
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < d.low || b > d.high) {
      // The sequence is cut short; the byte that cut it starts afresh.
      d.more = 0;
      invalid();
      continue;
    }
    ++i;
    d.bits = (d.bits << 6) | (b & 0x3Fu);
    d.low = 0x80;
    d.high = 0xBF;
    if (--d.more == 0) put(d.bits);
  }
  return n;
}

void LineConditioner::feedNamed(std::string_view bytes, bool pieces) {
  Decoder& d = *decoder_;
  d.carry.append(bytes);
  char* in = d.carry.data();
  std::size_t inLeft = d.carry.size();
  // Room past the converted bytes for the padded scans.
  constexpr std::size_t kConverted = 1024;
  char buffer[kConverted + 16];
  for (;;) {
    // A piece takes what fills it and leaves the rest unconverted: a
    // character converts to at most four bytes and prints as at most
    // four characters.
    if (pieces && used_ >= kMaxLine) {
      pieceFull_ = true;
      break;
    }
    char* out = buffer;
    std::size_t outLeft = pieces ? std::min(kConverted, (kMaxLine - used_) / 2 + 4) : kConverted;
    const std::size_t r = ::iconv(d.cd, &in, &inLeft, &out, &outLeft);
    const int err = errno;
    feedUtf8(std::string_view(buffer, static_cast<std::size_t>(out - buffer)), false);
    if (r != static_cast<std::size_t>(-1)) break;
    if (err == E2BIG) continue;
    if (err == EINVAL) break;  // a sequence cut short: the rest comes with more bytes
    // Not valid in this encoding: one "?" for the byte, and on.
    invalid();
    ++in;
    --inLeft;
    ::iconv(d.cd, nullptr, nullptr, nullptr, nullptr);
  }
  d.carry.erase(0, d.carry.size() - inLeft);
}

std::size_t LineConditioner::feed(std::string_view bytes, bool lineEnds) {
  switch (plan_.decoding) {
    case Decoding::utf8:
      return feedUtf8(bytes, lineEnds);
    case Decoding::named:
      feedNamed(bytes, false);
      return bytes.size();
    case Decoding::none:
      break;
  }
  // Bytes as they are: the printer's own code page.
  const char* s = bytes.data();
  const std::size_t n = bytes.size();
  const std::size_t stop = lineEnds ? pieceStop() : kNoStop;
  for (std::size_t i = 0; i < n;) {
    if (used_ >= stop) {
      pieceFull_ = true;
      return i;
    }
    if (escape_.active()) {
      i = escape_.skip(s, i, n);
      if (i == n) break;
    }
    const std::size_t k = findSpecialPadded(s, i, n);
    if (k > i && backspacePending_ && takeOverstruckByte(s, i)) continue;
    const std::size_t take = std::min(k - i, stop - used_);
    const std::size_t at = used_;
    appendRun(s + i, take);
    if (take > 0) noteBase(static_cast<unsigned char>(s[i + take - 1]), at + take - 1, 1);
    i += take;
    if (i == n) break;
    if (i < k) continue;  // the piece is full
    const auto b = static_cast<unsigned char>(s[i]);
    if (lineEnds && isLineStop(b)) return i;
    ++i;
    if (b < 0x80) {
      putControl(b);
    } else {
      const char ch = static_cast<char>(b);
      appendRun(&ch, 1);
    }
  }
  return n;
}

void LineConditioner::finishLine() {
  flushRun();
  escape_.reset();
  Decoder& d = *decoder_;
  if (d.more != 0) {
    d.more = 0;
    invalid();
  }
  if (!d.carry.empty()) {
    d.carry.clear();
    invalid();
    ::iconv(d.cd, nullptr, nullptr, nullptr, nullptr);
  }
}

}  // namespace gw
