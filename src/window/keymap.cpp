/*
 * Turns SDL events into the program's key strings and a few window actions. feed sends key-downs
 * to keyDown, which handles keys known by scan code, and text events to text, which passes
 * printable ASCII. The two share dropText_: a keypad 4 or 6 key-down sets it so that the digit
 * arriving afterwards as text is not taken as a second key. Events must therefore be fed in the
 * order SDL delivers them.
 */
#include "window/keymap.hpp"

#include "devices/keyboard.hpp"

namespace gw {

namespace {

bool isModifier(SDL_Scancode sc) {
  switch (sc) {
    case SDL_SCANCODE_LCTRL:
    case SDL_SCANCODE_RCTRL:
    case SDL_SCANCODE_LSHIFT:
    case SDL_SCANCODE_RSHIFT:
    case SDL_SCANCODE_LALT:
    case SDL_SCANCODE_RALT:
    case SDL_SCANCODE_LGUI:
    case SDL_SCANCODE_RGUI:
    case SDL_SCANCODE_NUMLOCKCLEAR:
    case SDL_SCANCODE_CAPSLOCK:
    case SDL_SCANCODE_SCROLLLOCK:
    case SDL_SCANCODE_MODE:
      return true;
    default:
      return false;
  }
}

// Keys that are the same whatever Num Lock says; "" for the others.
std::string fixedKey(SDL_Scancode sc) {
  switch (sc) {
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_KP_ENTER:
      return keys::enter;
    case SDL_SCANCODE_BACKSPACE:
      return "\b";
    case SDL_SCANCODE_TAB:
      return "\t";
    case SDL_SCANCODE_ESCAPE:
      return keys::escape;
    case SDL_SCANCODE_INSERT:
      return keys::insert;
    case SDL_SCANCODE_DELETE:
      return keys::del;
    case SDL_SCANCODE_LEFT:
    case SDL_SCANCODE_KP_4:
      return keys::left;
    case SDL_SCANCODE_RIGHT:
    case SDL_SCANCODE_KP_6:
      return keys::right;
    case SDL_SCANCODE_UP:
      return keys::up;
    case SDL_SCANCODE_DOWN:
      return keys::down;
    case SDL_SCANCODE_HOME:
      return keys::home;
    case SDL_SCANCODE_END:
      return keys::end;
    case SDL_SCANCODE_PAGEUP:
      return keys::pageUp;
    case SDL_SCANCODE_PAGEDOWN:
      return keys::pageDown;
    case SDL_SCANCODE_F11:
      return keys::extended(static_cast<char>(133));
    case SDL_SCANCODE_F12:
      return keys::extended(static_cast<char>(134));
    default:
      // F1 to F10 have consecutive scan codes, so the distance from F1 gives the number: F3 is 2 +
      // 1 = 3. F11 and F12 have codes of their own above.
      if (sc >= SDL_SCANCODE_F1 && sc <= SDL_SCANCODE_F10)
        return keys::function(sc - SDL_SCANCODE_F1 + 1);
      return {};
  }
}

// The keypad's cursor keys, with Num Lock off.
std::string keypadCursorKey(SDL_Scancode sc) {
  switch (sc) {
    case SDL_SCANCODE_KP_7:
      return keys::home;
    case SDL_SCANCODE_KP_8:
      return keys::up;
    case SDL_SCANCODE_KP_9:
      return keys::pageUp;
    case SDL_SCANCODE_KP_1:
      return keys::end;
    case SDL_SCANCODE_KP_2:
      return keys::down;
    case SDL_SCANCODE_KP_3:
      return keys::pageDown;
    case SDL_SCANCODE_KP_0:
      return keys::insert;
    case SDL_SCANCODE_KP_PERIOD:
      return keys::del;
    default:
      return {};
  }
}

}  // namespace

SdlKeyMapper::Action SdlKeyMapper::keyDown(const SDL_KeyboardEvent& key,
                                           std::vector<std::string>& out) {
  const SDL_Scancode sc = key.keysym.scancode;
  const Uint16 mod = key.keysym.mod;
  // Returns before dropText_ is touched, so a modifier pressed between a keypad 4 and its text
  // does not lose the mark.
  if (isModifier(sc)) return Action::none;
  // Set anew by each key-down that is no modifier. With Num Lock off no digit follows to use up
  // the mark, and the next key clears it, so a "4" typed on the main row still gets through.
  dropText_ = sc == SDL_SCANCODE_KP_4 ? '4' : sc == SDL_SCANCODE_KP_6 ? '6' : 0;
  // Must come before fixedKey, which ignores modifiers and would turn Alt-Enter into a plain
  // Enter.
  if ((mod & KMOD_ALT) && (sc == SDL_SCANCODE_RETURN || sc == SDL_SCANCODE_KP_ENTER))
    return Action::toggleFullScreen;
  if (std::string k = fixedKey(sc); !k.empty()) {
    out.push_back(std::move(k));
    return Action::none;
  }
  // With Num Lock on, these keys fall through and their digits come as text events.
  if (!(mod & KMOD_NUM)) {
    if (std::string k = keypadCursorKey(sc); !k.empty()) {
      out.push_back(std::move(k));
      return Action::none;
    }
  }
  if ((mod & KMOD_CTRL) && sc >= SDL_SCANCODE_A && sc <= SDL_SCANCODE_Z) {
    if (sc == SDL_SCANCODE_C) return Action::quit;
    // A letter's place in the alphabet is its control code: Ctrl-D gives 3 + 1 = 4. Ctrl-C has
    // already left as quit.
    out.push_back(std::string(1, static_cast<char>(sc - SDL_SCANCODE_A + 1)));
  }
  // Everything else that types a character arrives as text.
  return Action::none;
}

void SdlKeyMapper::text(const char* utf8, std::vector<std::string>& out) {
  const std::string s(utf8);
  // Keypad 4 with Num Lock on has already given Left, so its "4" ends here. The mark works once;
  // any other text clears it below and is handled as usual.
  if (dropText_ != 0 && s == std::string(1, dropText_)) {
    dropText_ = 0;
    return;
  }
  dropText_ = 0;
  // The printable keys of the keyboard; characters beyond ASCII (typed with
  // a dead key or a compose sequence) are no key the program knows.
  for (unsigned char c : s)
    if (c >= 32 && c <= 126) out.push_back(std::string(1, static_cast<char>(c)));
}

SdlKeyMapper::Action SdlKeyMapper::feed(const SDL_Event& event, std::vector<std::string>& out) {
  switch (event.type) {
    case SDL_QUIT:
      return Action::quit;
    case SDL_WINDOWEVENT:
      return event.window.event == SDL_WINDOWEVENT_CLOSE ? Action::quit : Action::none;
    case SDL_KEYDOWN:
      return keyDown(event.key, out);
    case SDL_TEXTINPUT:
      text(event.text.text, out);
      return Action::none;
    default:
      return Action::none;
  }
}

}  // namespace gw
