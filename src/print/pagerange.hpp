#pragma once
// Pages of a job sent on and pages only laid out: a reprint of the pages a
// paper jam spoilt. Every page is read and laid out as in the whole job, so
// the printer stream's column and width run as they would, and the pages
// sent are the very bytes they were in the whole job.
#include <climits>
#include <optional>
#include <string>
#include <vector>

#include "ports/printerport.hpp"

namespace gw {

// One span of pages, first to last.
struct PageSpan {
  int first = 1;
  int last = INT_MAX;
};

// The pages of a job to send: a list of spans, as lp -P gives them.
struct PageRange {
  std::vector<PageSpan> spans;
  PageRange() = default;
  PageRange(int first, int last) : spans{{first, last}} {}
  bool contains(int page) const {
    for (const PageSpan& s : spans) {
      if (page >= s.first && page <= s.last) return true;
    }
    return false;
  }
};

// A list of "N", "N-M" or "N-" (N to the end) parted by commas, from page 1,
// as `lp -P 1,3,5-6` takes it; empty with the reason in `error` otherwise.
std::optional<PageRange> parsePageRange(const std::string& text, std::string& error);

// Passes the pages of the range on to `inner` and takes the others in
// without sending a byte. The page is the job's page number as the heading
// counts it, read at the page's open. It never says the bytes go into a
// regular file or the null device: bytes held past a page end would be sent
// or dropped by the page open when they leave.
class PageRangePort final : public PrinterPort {
 public:
  PageRangePort(PrinterPort& inner, PageRange range, const int& pageNumber)
      : inner_(inner), range_(range), pageNumber_(pageNumber) {}
  std::string_view name() const override { return inner_.name(); }
  PortStatus open() override;
  PortStatus write(std::string_view bytes) override;
  PortStatus pageEnd() override;
  void close() override;
  PortStatus endJob() override { return inner_.endJob(); }

  int pagesSent() const { return sent_; }
  int pagesSeen() const { return seen_; }
  int lastPageSeen() const { return lastSeen_; }

 private:
  PrinterPort& inner_;
  PageRange range_;
  const int& pageNumber_;
  bool sending_ = false;
  int sent_ = 0;
  int seen_ = 0;
  int lastSeen_ = 0;
};

}  // namespace gw
