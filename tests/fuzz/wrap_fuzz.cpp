// libFuzzer target: the paragraph filler of --wrap, on any text, in any
// column width, justified or ragged, with or without hyphenation, the lines
// handed over in pieces of any length, gives back every character it was
// given: the characters of its lines, less the blanks and the hyphens it
// added, are the text's, less its word spaces, in order. No line is wider
// than the column, only a paragraph's last is left unwidened, and the
// lines are the same on three threads as on one.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "text/filler.hpp"
#include "text/hyphenation.hpp"
#include "text/wrapreader.hpp"

namespace {

const gw::Hyphenator* language(unsigned which) {
  static const std::vector<std::unique_ptr<gw::Hyphenator>> loaded = [] {
    std::vector<std::unique_ptr<gw::Hyphenator>> out;
    for (const char* name : {"en-us", "de", "fr"}) {
      std::string error;
      out.push_back(gw::Hyphenator::load(name, error));
    }
    return out;
  }();
  return which < loaded.size() ? loaded[which].get() : nullptr;
}

bool same(const std::vector<gw::FilledLine>& a, const std::vector<gw::FilledLine>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) {
    return x.text == y.text && x.end == y.end;
  });
}

// The text's lines, each cut into pieces whose lengths come from `cuts`.
std::vector<gw::FilledLine> fill(const gw::FillOptions& o, const std::u32string& text,
                                 const std::uint8_t* cuts, std::size_t cutCount) {
  gw::ParagraphFiller filler(o);
  std::vector<gw::FilledLine> lines;
  gw::FilledLine line;
  std::size_t cut = 0;
  std::size_t from = 0;
  while (from <= text.size()) {
    std::size_t lf = text.find(U'\n', from);
    if (lf == std::u32string::npos) lf = text.size();
    const std::u32string_view whole = std::u32string_view(text).substr(from, lf - from);
    std::size_t at = 0;
    do {
      std::size_t n = whole.size() - at;
      if (cutCount > 0) n = std::min<std::size_t>(n, cuts[cut++ % cutCount]);
      filler.addPiece(whole.substr(at, n), at + n < whole.size());
      at += n;
      while (filler.takeLine(line)) lines.push_back(line);
    } while (at < whole.size());
    from = lf + 1;
  }
  filler.endText();
  while (filler.takeLine(line)) lines.push_back(line);
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const std::uint8_t how = data[0];
  const std::uint8_t more = data[1];
  static const int widths[] = {28, 34, 60, 28, 1, 2, 5, 13};
  gw::FillOptions o;
  o.width = widths[how % 8];
  o.justify = (how & 0x08) == 0;
  o.hyphenator = language((how >> 4) % 4);
  if (how & 0x40) o.hyphenPenalty = o.hyphenRunPenalty = 0;
  if (how & 0x80) o.linesPerHyphen = 0;
  // The pieces: none (whole lines), or lengths from a few bytes of the
  // input.
  const std::size_t cutCount = more % 4 == 0 ? 0 : std::min<std::size_t>(more % 4, size - 2);
  const std::uint8_t* cuts = data + 2;
  const std::size_t textFrom = 2 + cutCount;
  std::u32string text;
  gw::decodeColumns(
      std::string_view(reinterpret_cast<const char*>(data + textFrom), size - textFrom), text);
  // A byte 0 as a piece's length would never move on.
  std::vector<std::uint8_t> lengths(cuts, cuts + cutCount);
  for (auto& n : lengths) n = n == 0 ? 1 : n;

  const std::vector<gw::FilledLine> one = fill(o, text, lengths.data(), lengths.size());

  std::u32string given, back;
  for (const char32_t c : text)
    if (!gw::isWordSpace(c)) given += c;
  const auto width = static_cast<std::size_t>(o.width);
  for (std::size_t k = 0; k < one.size(); ++k) {
    const gw::FilledLine& line = one[k];
    if (line.text.size() > width) std::abort();
    std::u32string_view t = line.text;
    if (line.end == gw::LineEnd::hyphen) {
      if (t.empty() || t.back() != U'-') std::abort();
      t.remove_suffix(1);
    }
    for (const char32_t c : t)
      if (c != U' ') back += c;
    // A paragraph's last line is followed by another paragraph's line or
    // by the end; a line that goes on is followed by one.
    if (line.widen() && k + 1 == one.size()) std::abort();
  }
  if (back != given) std::abort();

  if (more & 0x80) {
    o.threads = 3;
    if (!same(fill(o, text, lengths.data(), lengths.size()), one)) std::abort();
  }
  return 0;
}
