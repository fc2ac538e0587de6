#pragma once
// Turns the bytes a terminal sends into the program's key values (see
// platform/keyboard.hpp): one byte at a time through one explicit state
// record, so the same decoder serves the terminal and the tests.
//
// Understood: the printable bytes 32 to 126; CR and LF as Enter (13); BS and
// DEL as Backspace (8); Tab (9); a lone ESC as Escape (27) once the caller
// says no further byte came in time (decodeTimeout); other control bytes as
// themselves; and the cursor, editing and function keys of xterm, VT220,
// rxvt and the Linux console (CSI n ~, CSI A.., CSI 1;mod X, SS3 P.., CSI [ A..)
// as 0 followed by the PC scan code. Modifiers are ignored, so Shift+Left is
// Left. Every other sequence, Alt+key (ESC key) and every byte from 128 on
// (which includes each byte of a UTF-8 character) is dropped.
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
  };
  Phase phase = Phase::ground;
  // Parameter and intermediate bytes of the sequence being read, at most
  // kMaxParams of them; a longer sequence is dropped whole.
  std::string params;
  bool overlong = false;

  static constexpr std::size_t kMaxParams = 16;
  // True while a sequence has begun and is not finished: the caller settles
  // it with decodeTimeout when no byte follows in time.
  bool inSequence() const { return phase != Phase::ground; }
};

// Feeds one byte; appends any key it completes to `out`.
void decodeByte(KeyDecoderState& state, unsigned char byte, std::vector<std::string>& out);
void decodeBytes(KeyDecoderState& state, std::string_view bytes, std::vector<std::string>& out);
// No byte came in time after an unfinished sequence: a lone ESC is Escape;
// any longer unfinished sequence is dropped.
void decodeTimeout(KeyDecoderState& state, std::vector<std::string>& out);

}  // namespace gw
