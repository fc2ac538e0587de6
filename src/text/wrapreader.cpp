#include "text/wrapreader.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "devices/cp437.hpp"
#include "devices/dosline.hpp"
#include "devices/textinput.hpp"
#include "devices/vectorbytes.hpp"
#include "text/conditioning.hpp"

namespace gw {

namespace {

// A line without any line end in it goes to the filler in pieces once this
// much of it waits, so a file without line ends does not fill memory.
constexpr std::size_t kCarryLimit = 1 << 12;

constexpr char32_t decodeGlyph(std::string_view s) {
  const auto b = [&](std::size_t i) {
    return static_cast<char32_t>(static_cast<unsigned char>(s[i]));
  };
  if (s.size() == 1) return b(0);
  if (s.size() == 2) return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
  if (s.size() == 3) return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
  return ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
}

constexpr std::array<char32_t, 128> kUpperHalf = [] {
  std::array<char32_t, 128> table{};
  for (std::size_t i = 0; i < 128; ++i) table[i] = decodeGlyph(kCp437Utf8[128 + i]);
  return table;
}();

// The upper half by character, for the way back.
const std::array<std::pair<char32_t, unsigned char>, 128>& upperHalfByCharacter() {
  static const auto table = [] {
    std::array<std::pair<char32_t, unsigned char>, 128> t{};
    for (std::size_t i = 0; i < 128; ++i)
      t[i] = {kUpperHalf[i], static_cast<unsigned char>(128 + i)};
    std::sort(t.begin(), t.end());
    return t;
  }();
  return table;
}

}  // namespace

void decodeColumns(std::string_view bytes, std::u32string& out) {
  out.resize(bytes.size());
  std::size_t i = 0;
  // Sixteen ASCII bytes at a time, widened as they are.
  for (; i + 16 <= bytes.size(); i += 16) {
    if (vec::high16(bytes.data() + i) != 0) break;
    vec::widen16(bytes.data() + i, out.data() + i);
  }
  for (; i < bytes.size(); ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    out[i] = b < 128 ? char32_t{b} : kUpperHalf[b - 128];
  }
}

void encodeColumns(std::u32string_view text, std::string& out) {
  out.resize(text.size());
  char32_t any = 0;
  for (const char32_t c : text) any |= c;
  if (any < 128) {
    // Plain ASCII, the common line: a straight narrowing copy.
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) vec::narrow8(text.data() + i, out.data() + i);
    for (; i < text.size(); ++i) out[i] = static_cast<char>(text[i]);
    return;
  }
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char32_t c = text[i];
    if (c < 128) {
      out[i] = static_cast<char>(c);
      continue;
    }
    const auto& table = upperHalfByCharacter();
    const auto it =
        std::lower_bound(table.begin(), table.end(), std::pair<char32_t, unsigned char>{c, 0});
    // Every character here came from a byte; another one cannot occur.
    out[i] = it != table.end() && it->first == c ? static_cast<char>(it->second) : '?';
  }
}

void WrapReader::startJob(int columnWidth, bool rightJustify, int threads, FilledLineStore store) {
  FillOptions options;
  options.width = columnWidth;
  options.justify = rightJustify;
  options.hyphenator = hyphenator_;
  // Paragraphs are set on threads of their own while the file is read.
  options.threads = std::max(threads, 1);
  filler_.emplace(options);
  // A line is made the bytes the reader stores on the thread that set it.
  if (store) store_ = store;
  filler_->setStore(
      [columnWidth, rightJustify, store = store_](const FilledLine& line, std::string& out) {
        thread_local std::string bytes;
        encodeColumns(line.text, bytes);
        if (store)
          store(out, bytes, line.widen() && rightJustify, columnWidth);
        else
          out.assign(bytes);
      });
  columnWidth_ = columnWidth;
  rightJustify_ = rightJustify;
  threads_ = options.threads;
  fileEnded_ = false;
  carry_.clear();
}

namespace {

// Where the filler's lines come from: the file as it is (a DOS file), or
// the conditioning in front of it. Either hands over a long line in
// pieces, and says of each whether the line goes on after it.
struct RawLines {
  TextInputFile& input;
  std::string& spare;
  std::optional<bool> atEnd() { return input.atEnd(); }
  bool read(std::string_view& raw, bool& goesOn) {
    if (!input.readLineView(raw, spare)) return false;
    goesOn = input.lineGoesOn();
    return true;
  }
  void trim(std::string_view& raw) const { trimLine(raw); }
};

struct ConditionedLines {
  LineConditioner& conditioning;
  std::optional<bool> atEnd() { return conditioning.atEnd(); }
  // A form feed pads no page here: the filler sets paragraphs, not pages.
  bool read(std::string_view& raw, bool& goesOn) {
    conditioning.setPieces(true);
    if (!conditioning.readLine(raw, 1, 1)) return false;
    goesOn = conditioning.lineGoesOn();
    return true;
  }
  void trim(std::string_view& raw) const { conditioning.trim(raw); }
};

}  // namespace

template <typename Source>
std::optional<bool> WrapReader::fill(Source& source) {
  if (!filler_) startJob(columnWidth_, rightJustify_, threads_, store_);
  while (!filler_->lineReady()) {
    if (fileEnded_) {
      if (!filler_->pending()) return true;
      filler_->waitReady();
      continue;
    }
    const std::optional<bool> end = source.atEnd();
    if (!end) return std::nullopt;
    if (*end) {
      if (!carry_.empty()) {
        addTextLine(carry_, false);
        carry_.clear();
      }
      filler_->endText();
      fileEnded_ = true;
      continue;
    }
    std::string_view raw;
    bool goesOn = false;
    if (!source.read(raw, goesOn)) return std::nullopt;
    if (!goesOn) source.trim(raw);
    addRawLine(raw, goesOn);
  }
  return false;
}

std::optional<bool> WrapReader::atEnd(TextInputFile& input, std::string& spare) {
  RawLines source{input, spare};
  return fill(source);
}

std::optional<bool> WrapReader::atEnd(LineConditioner& conditioning) {
  ConditionedLines source{conditioning};
  return fill(source);
}

void WrapReader::takeLine(LineSlot& out) {
  std::string_view stored;
  if (!filler_ || !filler_->takeStored(stored)) {
    out.clear();
    return;
  }
  out.assign(stored);
}

// A piece of a line that goes on waits for the rest, up to a point: a
// longer line goes to the filler in pieces as it comes, so a file without
// line ends or blanks is set as it streams. A line is trimmed as the reader
// trims the lines it takes, and a line feed in it ends a line as well.
void WrapReader::addRawLine(std::string_view raw, bool goesOn) {
  std::string_view text = raw;
  if (!carry_.empty()) {
    carry_.append(raw);
    text = carry_;
  }
  std::size_t from = 0;
  for (std::size_t lf; (lf = text.find('\n', from)) != std::string_view::npos; from = lf + 1)
    addTextLine(text.substr(from, lf - from), false);
  std::string_view rest = text.substr(from);
  if (!goesOn) {
    addTextLine(rest, false);
    carry_.clear();
    return;
  }
  if (rest.size() > kCarryLimit) {
    // The last characters wait with the line's end, which the trimming
    // looks at.
    constexpr std::size_t kHeld = 2;
    addTextLine(rest.substr(0, rest.size() - kHeld), true);
    rest.remove_prefix(rest.size() - kHeld);
  }
  std::string kept(rest);
  carry_ = std::move(kept);
}

void WrapReader::addTextLine(std::string_view bytes, bool goesOn) {
  // As bytes: the threads that set the paragraphs read them as characters.
  filler_->addPiece(bytes, goesOn);
}

}  // namespace gw
