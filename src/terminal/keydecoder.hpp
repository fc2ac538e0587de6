#pragma once
// Turns the bytes a terminal sends into the program's key values (see
// devices/keyboard.hpp): one byte at a time through one explicit state
// record, so the same decoder serves the terminal and the tests.
//
// Every key a person presses yields a key value, so that any key will do
// where the program waits for one:
// the printable bytes 32 to 126; CR and LF as Enter (13); BS and DEL as
// Backspace (8); Tab (9); NUL as Ctrl+2; a lone ESC as Escape (27) once the
// caller says no further byte came in time (decodeTimeout); other control
// bytes as themselves; the cursor, editing and function keys of xterm, VT220,
// rxvt and the Linux console (CSI n ~, CSI A.., CSI 1;mod X, SS3 P.., CSI [ A..)
// as 0 followed by the PC scan code, Shift+Tab among them; Alt+key (ESC key)
// as the PC's Alt key values; a UTF-8 character as its code page 437 byte
// where it has one. The keypad in application mode gives its characters,
// except 4 and 6, which come as keys::keypad4 and keys::keypad6 for the
// keyboard to take as Left and Right in a field. Modifiers are ignored, so
// Shift+Left is Left. Any other key the terminal sends is keys::other. Only
// what no key sends is dropped: terminal replies and mouse reports (CSI with
// < = > ?), focus reports, and sequences too long to be a key.
#include <string>
#include <string_view>
#include <vector>

namespace gw {

struct KeyDecoderState {
  enum class Phase : unsigned char {
    ground,         // between keys
    escape,         // after ESC
    csi,            // after ESC [
    ss3,            // after ESC O
    linuxFunction,  // after ESC [ [ (Linux console F1..F5)
    utf8,           // inside a UTF-8 character
  };
  Phase phase = Phase::ground;
  // Parameter and intermediate bytes of the sequence being read, at most
  // kMaxParams of them; a longer sequence is dropped whole. Inside a UTF-8
  // character: its bytes so far.
  std::string params;
  bool overlong = false;
  // Continuation bytes the UTF-8 character still needs.
  int utf8Left = 0;

  static constexpr std::size_t kMaxParams = 16;
  // True while a sequence has begun and is not finished: the caller settles
  // it with decodeTimeout when no byte follows in time.
  bool inSequence() const { return phase != Phase::ground; }
};

// Feeds one byte; appends any key it completes to `out`.
void decodeByte(KeyDecoderState& state, unsigned char byte, std::vector<std::string>& out);
void decodeBytes(KeyDecoderState& state, std::string_view bytes, std::vector<std::string>& out);
// No byte came in time after an unfinished sequence: a lone ESC is Escape,
// ESC [ and ESC O are Alt+[ and Alt+O, an unfinished UTF-8 character is
// keys::other; any longer unfinished sequence is dropped.
void decodeTimeout(KeyDecoderState& state, std::vector<std::string>& out);

}  // namespace gw
