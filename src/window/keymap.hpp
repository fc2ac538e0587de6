#pragma once
// SDL's keyboard events as the program's key values (devices/keyboard.hpp).
//
// Printable characters come from the text events, which know the layout and
// Shift; every other key from its key-down, by scan code: Enter, Backspace,
// Tab, Escape, Insert, Delete, the arrows, Home, End, Page Up and Down, F1
// to F12, Ctrl with a letter. A key gives its value once, from one of the
// two events, never both. Keypad 4 and 6 are Left and Right whatever Num
// Lock says, as the keyboard's scan codes made them; the "4" or "6" text
// that follows them with Num Lock on is dropped. The other keypad keys are
// digits with Num Lock on and cursor keys with it off. A modifier alone
// (Shift, Ctrl, Alt, Num Lock, Caps Lock) is no key press.
#include <SDL.h>

#include <string>
#include <vector>

namespace gw {

class SdlKeyMapper {
 public:
  enum class Action {
    none,
    quit,              // the window was closed or Ctrl-C pressed: end as Ctrl-C would
    toggleFullScreen,  // Alt-Enter
  };
  // Appends the key values `event` makes to `out`.
  Action feed(const SDL_Event& event, std::vector<std::string>& out);

 private:
  Action keyDown(const SDL_KeyboardEvent& key, std::vector<std::string>& out);
  void text(const char* utf8, std::vector<std::string>& out);

  // The text a keypad 4 or 6 key-down leaves behind with Num Lock on.
  char dropText_ = 0;
};

}  // namespace gw
