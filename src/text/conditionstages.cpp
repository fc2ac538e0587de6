/*
 * Checks bytes against the UTF-8 lead table, and steps over escape sequences with a state that
 * outlasts the call.
 */
#include "text/conditionstages.hpp"

namespace gw::stage {

bool isValidUtf8(std::string_view s, bool whole) {
  std::size_t i = 0;
  const std::size_t n = s.size();
  while (i < n) {
    i = findSpecial(s.data(), i, n);
    if (i == n) break;
    const auto b = static_cast<unsigned char>(s[i]);
    ++i;
    if (b < 0x80) continue;
    const Lead& lead = leadOf(b);
    if (lead.more == 0) return false;
    for (int k = 0; k < lead.more; ++k, ++i) {
      // A lone C3 at the end passes for a file's start but fails for a whole file.
      if (i == n) return !whole;
      const auto c = static_cast<unsigned char>(s[i]);
      // Only the second byte's range depends on the lead: E0 80 fails, since E0 needs at least A0.
      const unsigned char low = k == 0 ? lead.low : 0x80;
      const unsigned char high = k == 0 ? lead.high : 0xBF;
      if (c < low || c > high) return false;
    }
  }
  return true;
}

std::size_t EscapeSequence::skip(const char* s, std::size_t i, std::size_t n) {
  for (; i < n && state_ != State::none; ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (state_ == State::start) {
      if (b == '[') {
        state_ = State::control;
      } else if (b >= 0x20 && b <= 0x2F) {
        state_ = State::intermediate;
      } else if (b >= 0x30 && b <= 0x7E) {
        state_ = State::none;
      } else {
        break;
      }
    } else if (state_ == State::control) {
      if (b >= 0x40 && b <= 0x7E) {
        state_ = State::none;
      } else if (b < 0x20 || b > 0x3F) {
        break;
      }
    } else {
      if (b >= 0x30 && b <= 0x7E) {
        state_ = State::none;
      } else if (b < 0x20 || b > 0x2F) {
        break;
      }
    }
  }
  // Stopped by a byte that does not belong, which stays unconsumed at i. When the bytes merely run
  // out, the state stays and the next call resumes.
  if (i < n && state_ != State::none) state_ = State::none;
  return i;
}

}  // namespace gw::stage
