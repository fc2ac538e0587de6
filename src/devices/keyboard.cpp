#include "devices/keyboard.hpp"

#include <algorithm>
#include <string_view>

#include "devices/display.hpp"

namespace gw {

std::string keys::alt(char c) {
  // The PC's scan codes of the letter rows, Q to P, A to L and Z to M.
  static constexpr std::string_view rows[] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
  static constexpr int firstScan[] = {16, 30, 44};
  const char lower = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  for (int r = 0; r < 3; ++r) {
    if (const auto at = rows[r].find(lower); at != std::string_view::npos)
      return extended(static_cast<char>(firstScan[r] + static_cast<int>(at)));
  }
  // Alt+1 .. Alt+9, Alt+0, Alt+- and Alt+= are 120 to 131.
  if (c >= '1' && c <= '9') return extended(static_cast<char>(120 + (c - '1')));
  if (c == '0') return extended(static_cast<char>(129));
  if (c == '-') return extended(static_cast<char>(130));
  if (c == '=') return extended(static_cast<char>(131));
  return other;
}

void KeyboardInput::look() {
  if (!source_) return;
  if (display_) display_->present(false);
  arrived_.clear();
  source_->takePresses(arrived_);
  for (auto& press : arrived_) route(std::move(press));
}

void KeyboardInput::route(std::string press) {
  // An intercepted key is recognised by its scan code alone, so the keypad
  // keys that share it are taken too.
  if (press.size() >= 2 && press[0] == '\0') {
    for (int k = 0; k < 2; ++k) {
      const char scan = (k == 0 ? keys::left : keys::right)[1];
      if (cursor_[k].enabled && press[1] == scan) {
        // A second press before the first was handled is not counted.
        cursor_[k].pending = true;
        return;
      }
    }
  }
  if (press.size() == 3) press.erase(0, 2);  // a keypad key's digit
  buffer_.push_back(std::move(press));
}

std::string KeyboardInput::waitKey() {
  for (;;) {
    if (buffer_.empty()) look();
    if (!buffer_.empty()) return pollKey();
    if (!source_) return {};  // no keyboard: nothing will ever arrive
    if (display_) display_->present(true);
    source_->sleepUntilInput(std::chrono::milliseconds(-1));
  }
}

void KeyboardInput::idleCount(std::chrono::milliseconds count) {
  look();
  if (!buffer_.empty() || !source_) return;
  if (display_) display_->present(true);
  source_->sleepUntilInput(count);
}

bool KeyboardInput::cursorKeyReady() const {
  for (const auto& i : cursor_) {
    if (i.pending && i.enabled && !i.running && i.handler) return true;
  }
  return false;
}

void KeyboardInput::waitCounts(int counts, std::chrono::milliseconds count) {
  int left = counts;
  while (left > 0) {
    checkPoint();
    // The handler of a second cursor key runs at the next count's check
    // point, a count later, as before; without a clock every count sleeps.
    if (!clock_ || cursorKeyReady()) {
      idleCount(count);
      --left;
      continue;
    }
    look();
    if (!buffer_.empty() || !source_) {  // a typed key: the counts run through
      --left;
      continue;
    }
    // Until input arrives, the check points of the counts left would find
    // nothing: one sleep for all of them. Input that arrives ends the count
    // it arrives in; at a count's boundary the next count has begun, and its
    // check point is the next one made.
    if (display_) display_->present(true);
    const Duration start = clock_->now();
    source_->sleepUntilInput(count * left);
    const Duration slept = clock_->now() - start;
    const Duration unit = count;
    const auto passed = std::max<Duration::rep>(1, (slept + unit - Duration{1}) / unit);
    left = passed >= left ? 0 : left - static_cast<int>(passed);
  }
}

void KeyboardInput::setCursorKeyInterception(CursorKey key, bool on) {
  Interception& i = cursor_[static_cast<int>(key)];
  i.enabled = on;
  if (!on) i.pending = false;
}

void KeyboardInput::setCursorKeyHandler(CursorKey key, std::function<void()> handler) {
  cursor_[static_cast<int>(key)].handler = std::move(handler);
}

void KeyboardInput::checkPoint() {
  look();
  for (auto& i : cursor_) {
    if (i.pending && i.enabled && !i.running && i.handler) {
      i.pending = false;
      i.running = true;
      // Copy: the handler may assign a new handler to its own key.
      auto handler = i.handler;
      handler();
      i.running = false;
      return;
    }
  }
}

}  // namespace gw
