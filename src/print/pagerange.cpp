/*
 * Turns a page list such as 1,3,5-6 into spans and filters a job's pages by them. open() decides
 * from the current page number whether a page is sent; write(), pageEnd() and close() follow that
 * decision until the next open(), so it must come first for each page.
 */
#include "print/pagerange.hpp"

#include <charconv>

namespace gw {

namespace {

// A page number from 1; false for anything else.
bool pageNumberFrom(std::string_view text, int& page) {
  if (text.empty()) return false;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), page);
  // A number too big for int sets ec, "3x" leaves end short, and the "-3" of "1--3" parses but is
  // below 1.
  return ec == std::errc() && end == text.data() + text.size() && page >= 1;
}

}  // namespace

std::optional<PageRange> parsePageRange(const std::string& text, std::string& error) {
  PageRange range;
  const std::string_view all(text);
  std::size_t at = 0;
  for (;;) {
    const std::size_t comma = all.find(',', at);
    const std::string_view item =
        all.substr(at, comma == std::string_view::npos ? all.npos : comma - at);
    PageSpan span;
    const std::size_t dash = item.find('-');
    const std::string_view from = item.substr(0, dash);
    const std::string_view to = dash == std::string_view::npos ? from : item.substr(dash + 1);
    if (!pageNumberFrom(from, span.first) || (!to.empty() && !pageNumberFrom(to, span.last)) ||
        (to.empty() && dash == std::string_view::npos)) {
      error =
          "a page range is N, N-M or N- with page numbers from 1, or a list of them parted by "
          "commas (1,3,5-6), not \"" +
          text + "\"";
      return std::nullopt;
    }
    // "3" becomes 3 to 3, while "3-" keeps INT_MAX as its last page.
    if (dash == std::string_view::npos) span.last = span.first;
    if (span.last < span.first) {
      error = "the range " + std::string(item) + " ends before it begins";
      return std::nullopt;
    }
    range.spans.push_back(span);
    if (comma == std::string_view::npos) break;
    // After a trailing comma this is the text's length: the next item is empty and refused.
    at = comma + 1;
  }
  return range;
}

PortStatus PageRangePort::open() {
  ++seen_;
  lastSeen_ = pageNumber_;
  sending_ = range_.contains(pageNumber_);
  if (!sending_) return {};
  ++sent_;
  return inner_.open();
}

PortStatus PageRangePort::write(std::string_view bytes) {
  if (sending_) return inner_.write(bytes);
  // Reports the full size, as if the bytes had been written.
  return PortStatus{bytes.size(), {}, {}, 0};
}

PortStatus PageRangePort::pageEnd() { return sending_ ? inner_.pageEnd() : PortStatus{}; }

void PageRangePort::close() {
  if (sending_) inner_.close();
}

}  // namespace gw
