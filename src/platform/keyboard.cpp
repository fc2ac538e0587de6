/*
 * Sorts key presses from the source into a buffer, except that an intercepted left or right key
 * only sets a pending flag. waitKey(), idleCount() and checkPoint() fetch through look(); handlers
 * run from checkPoint() alone, so an intercepted press waits until the program calls it.
 */
#include "platform/keyboard.hpp"

#include "platform/display.hpp"

namespace gw {

void KeyboardInput::look() {
  if (!source_) return;
  if (display_) display_->present(false);
  arrived_.clear();
  source_->takePresses(arrived_);
  for (auto& press : arrived_) route(std::move(press));
}

void KeyboardInput::route(std::string press) {
  for (int k = 0; k < 2; ++k) {
    const std::string& key = k == 0 ? keys::left : keys::right;
    if (cursor_[k].enabled && press == key) {
      // A second press before the first was handled is not counted.
      cursor_[k].pending = true;
      return;
    }
  }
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
  // A press already buffered skips the count altogether.
  if (!buffer_.empty() || !source_) return;
  if (display_) display_->present(true);
  source_->sleepUntilInput(count);
}

void KeyboardInput::setCursorKeyInterception(CursorKey key, bool on) {
  Interception& i = cursor_[static_cast<int>(key)];
  i.enabled = on;
  // Drops an unhandled press, so that switching interception on again does not run the handler for
  // it.
  if (!on) i.pending = false;
}

void KeyboardInput::setCursorKeyHandler(CursorKey key, std::function<void()> handler) {
  cursor_[static_cast<int>(key)].handler = std::move(handler);
}

void KeyboardInput::checkPoint() {
  look();
  for (auto& i : cursor_) {
    // While a handler runs, a nested checkPoint() does not start it again; a new press stays
    // pending for a later call.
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
