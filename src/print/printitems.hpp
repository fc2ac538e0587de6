#pragma once
// A page's printer items as one chain: heading, rows, page-number line.
#include <string_view>

#include "devices/printerstream.hpp"

namespace gw {

// Printer operations in order; after the first failure nothing more is sent
// and the failure is kept for the caller.
class Items {
 public:
  explicit Items(PrinterStream& stream) : s_(stream) {}
  Items& text(std::string_view item) {
    if (!failed_) failed_ = s_.sendText(item);
    return *this;
  }
  // Text that goes through the printer's national sets when in use.
  Items& nationalText(std::string_view item) {
    if (!failed_) failed_ = s_.sendNationalText(item);
    return *this;
  }
  Items& number(long n) {
    if (!failed_) failed_ = s_.sendNumber(n);
    return *this;
  }
  Items& tab(int column) {
    if (!failed_) failed_ = s_.tabTo(column);
    return *this;
  }
  Items& lineEnd() {
    if (!failed_) failed_ = s_.sendLineEnd();
    return *this;
  }
  Items& width(int w) {
    if (!failed_) s_.setWidth(w);
    return *this;
  }
  SendResult result() const { return failed_; }

 private:
  PrinterStream& s_;
  SendResult failed_;
};

}  // namespace gw
