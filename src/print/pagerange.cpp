/*
 * Turns a page range's text into numbers and filters a job's pages by them: open() decides for
 * each page, and the later writes, page end and close follow that decision.
 */
#include "print/pagerange.hpp"

#include <charconv>

namespace gw {

namespace {

// A page number from 1; false for anything else.
bool pageNumberFrom(std::string_view text, int& page) {
  if (text.empty()) return false;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), page);
  // from_chars stops at the first character that is no digit, so the end check refuses "3x".
  return ec == std::errc() && end == text.data() + text.size() && page >= 1;
}

}  // namespace

std::optional<PageRange> parsePageRange(const std::string& text, std::string& error) {
  PageRange range;
  const std::size_t dash = text.find('-');
  const std::string_view all(text);
  const std::string_view from = all.substr(0, dash);
  // "5-" leaves this empty and last at INT_MAX; "2-3-4" leaves "3-4", which pageNumberFrom
  // refuses.
  const std::string_view to = dash == std::string::npos ? from : all.substr(dash + 1);
  if (!pageNumberFrom(from, range.first) || (!to.empty() && !pageNumberFrom(to, range.last)) ||
      (to.empty() && dash == std::string::npos)) {
    error = "a page range is N, N-M or N- with page numbers from 1, not \"" + text + "\"";
    return std::nullopt;
  }
  if (dash == std::string::npos) range.last = range.first;
  if (range.last < range.first) {
    error = "the range " + text + " ends before it begins";
    return std::nullopt;
  }
  return range;
}

PortStatus PageRangePort::open() {
  ++seen_;
  lastSeen_ = pageNumber_;
  // Kept until the next open, since pageNumber_ refers to a counter that lives outside this
  // object.
  sending_ = range_.contains(pageNumber_);
  if (!sending_) return {};
  ++sent_;
  return inner_.open();
}

PortStatus PageRangePort::write(std::string_view bytes) {
  if (sending_) return inner_.write(bytes);
  // Reports every byte as taken, so a skipped page doesn't look like a short write.
  return PortStatus{bytes.size(), {}, {}, 0};
}

PortStatus PageRangePort::pageEnd() { return sending_ ? inner_.pageEnd() : PortStatus{}; }

void PageRangePort::close() {
  if (sending_) inner_.close();
}

}  // namespace gw
