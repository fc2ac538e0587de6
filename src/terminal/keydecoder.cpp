#include "terminal/keydecoder.hpp"

#include <cstdlib>

#include "devices/cp437.hpp"
#include "devices/keyboard.hpp"

namespace gw {

namespace {

using Phase = KeyDecoderState::Phase;

void reset(KeyDecoderState& s) {
  s.phase = Phase::ground;
  s.params.clear();
  s.overlong = false;
  s.utf8Left = 0;
}

// The first number of the parameters, or `fallback` when there is none
// ("1;5" gives 1, "" gives the fallback).
int firstNumber(const std::string& params, int fallback) {
  if (params.empty() || params[0] < '0' || params[0] > '9') return fallback;
  return std::atoi(params.c_str());
}

// Keys named by a final letter, in CSI and SS3 alike (CSI A, SS3 A, CSI 1;5A).
std::string letterKey(unsigned char final) {
  switch (final) {
    case 'A':
    case 'a':  // rxvt Shift/Ctrl arrows
      return keys::up;
    case 'B':
    case 'b':
      return keys::down;
    case 'C':
    case 'c':
      return keys::right;
    case 'D':
    case 'd':
      return keys::left;
    case 'H':
      return keys::home;
    case 'F':
      return keys::end;
    case 'P':
      return keys::function(1);
    case 'Q':
      return keys::function(2);
    case 'R':
      return keys::function(3);
    case 'S':
      return keys::function(4);
    case 'Z':
      return keys::shiftTab;
    default:
      return {};
  }
}

// VT220 and rxvt numbered keys: CSI n ~ (rxvt also ends them with $ ^ @).
std::string numberedKey(int n) {
  switch (n) {
    case 1:
    case 7:
      return keys::home;
    case 2:
      return keys::insert;
    case 3:
      return keys::del;
    case 4:
    case 8:
      return keys::end;
    case 5:
      return keys::pageUp;
    case 6:
      return keys::pageDown;
    default:
      break;
  }
  if (n >= 11 && n <= 15) return keys::function(n - 10);  // F1..F5
  if (n >= 17 && n <= 21) return keys::function(n - 11);  // F6..F10
  if (n == 23 || n == 24) return keys::function(n - 12);  // F11, F12
  return {};
}

// A key the PC has no value for is still a key.
void emit(std::vector<std::string>& out, std::string key) {
  out.push_back(key.empty() ? keys::other : std::move(key));
}

void finishCsi(KeyDecoderState& s, unsigned char final, std::vector<std::string>& out) {
  // Private sequences (mouse reports, replies) begin with < = > ?; CSI I and
  // CSI O report focus. No key sends them.
  const bool privateParams = !s.params.empty() && s.params[0] >= '<' && s.params[0] <= '?';
  const bool focus = s.params.empty() && (final == 'I' || final == 'O');
  if (!s.overlong && !privateParams && !focus) {
    if (final == '~' || final == '$' || final == '^' || final == '@') {
      emit(out, numberedKey(firstNumber(s.params, 0)));
    } else {
      emit(out, letterKey(final));
    }
  }
  reset(s);
}

// SS3 keys: the letters above, and the keypad in application mode.
void finishSs3(KeyDecoderState& s, unsigned char final, std::vector<std::string>& out) {
  if (!s.overlong) {
    if (final == 'M') {
      out.push_back(keys::enter);
    } else if (final == 't') {
      out.push_back(keys::keypad4);
    } else if (final == 'v') {
      out.push_back(keys::keypad6);
    } else if (final >= 'j' && final <= 'y') {
      // Keypad * + , - . / 0..9
      static constexpr std::string_view pad = "*+,-./0123456789";
      out.push_back(std::string(1, pad[final - 'j']));
    } else if (final == 'X') {
      out.push_back("=");
    } else {
      emit(out, letterKey(final));
    }
  }
  reset(s);
}

void addParam(KeyDecoderState& s, unsigned char byte) {
  if (s.params.size() < KeyDecoderState::kMaxParams) {
    s.params += static_cast<char>(byte);
  } else {
    s.overlong = true;
  }
}

// The key value of a whole UTF-8 character: its code page 437 byte, or
// keys::other for a character the code page does not hold (and for the
// pictures it shows for the control bytes, which are no keys).
std::string utf8Key(const std::string& bytes) {
  for (int b = 128; b < 256; ++b) {
    if (kCp437Utf8[static_cast<std::size_t>(b)] == bytes)
      return std::string(1, static_cast<char>(b));
  }
  return keys::other;
}

void ground(KeyDecoderState& s, unsigned char byte, std::vector<std::string>& out) {
  if (byte == 27) {
    s.phase = Phase::escape;
  } else if (byte == 13 || byte == 10) {
    out.push_back(keys::enter);
  } else if (byte == 127 || byte == 8) {
    out.push_back("\b");
  } else if (byte == 0) {
    out.push_back(keys::ctrlTwo);
  } else if (byte < 128) {
    out.push_back(std::string(1, static_cast<char>(byte)));
  } else if (byte >= 0xC2 && byte <= 0xF4) {
    s.phase = Phase::utf8;
    s.params.assign(1, static_cast<char>(byte));
    s.utf8Left = byte < 0xE0 ? 1 : byte < 0xF0 ? 2 : 3;
  } else {
    out.push_back(keys::other);  // a byte no UTF-8 character begins with
  }
}

}  // namespace

void decodeByte(KeyDecoderState& s, unsigned char byte, std::vector<std::string>& out) {
  switch (s.phase) {
    case Phase::ground:
      ground(s, byte, out);
      return;
    case Phase::escape:
      if (byte == '[') {
        s.phase = Phase::csi;
      } else if (byte == 'O') {
        s.phase = Phase::ss3;
      } else if (byte == 27) {
        // Escape pressed twice: the first is a key, the second may begin a
        // sequence.
        out.push_back(keys::escape);
      } else if (byte < 32 || byte == 127) {
        // Escape, then a control key typed at once: keep both.
        out.push_back(keys::escape);
        reset(s);
        ground(s, byte, out);
      } else if (byte < 128) {
        out.push_back(keys::alt(static_cast<char>(byte)));
        reset(s);
      } else {
        // Alt with a character beyond ASCII: the character.
        reset(s);
        ground(s, byte, out);
      }
      return;
    case Phase::csi:
      if (byte == '[' && s.params.empty()) {
        s.phase = Phase::linuxFunction;
      } else if (byte == '$' && !s.params.empty()) {
        finishCsi(s, byte, out);  // rxvt Shift+key ends with '$'
      } else if (byte >= 0x20 && byte <= 0x3F) {
        addParam(s, byte);
      } else if (byte >= 0x40 && byte <= 0x7E) {
        finishCsi(s, byte, out);
      } else {
        // A control byte breaks the sequence off; it is a key of its own.
        reset(s);
        ground(s, byte, out);
      }
      return;
    case Phase::ss3:
      if (byte >= 0x20 && byte <= 0x3F) {
        addParam(s, byte);
      } else if (byte >= 0x40 && byte <= 0x7E) {
        finishSs3(s, byte, out);
      } else {
        reset(s);
        ground(s, byte, out);
      }
      return;
    case Phase::linuxFunction:
      if (byte < 32) {
        reset(s);
        ground(s, byte, out);
        return;
      }
      emit(out, byte >= 'A' && byte <= 'E' ? keys::function(byte - 'A' + 1) : std::string{});
      reset(s);
      return;
    case Phase::utf8:
      if ((byte & 0xC0) != 0x80) {
        // Broken off: what came was a key all the same, and this byte begins
        // the next.
        out.push_back(keys::other);
        reset(s);
        decodeByte(s, byte, out);
        return;
      }
      s.params += static_cast<char>(byte);
      if (--s.utf8Left == 0) {
        out.push_back(utf8Key(s.params));
        reset(s);
      }
      return;
  }
}

void decodeBytes(KeyDecoderState& s, std::string_view bytes, std::vector<std::string>& out) {
  for (char c : bytes) decodeByte(s, static_cast<unsigned char>(c), out);
}

void decodeTimeout(KeyDecoderState& s, std::vector<std::string>& out) {
  if (s.phase == Phase::escape) out.push_back(keys::escape);
  if ((s.phase == Phase::csi || s.phase == Phase::ss3) && s.params.empty())
    out.push_back(keys::alt(s.phase == Phase::csi ? '[' : 'O'));
  if (s.phase == Phase::utf8) out.push_back(keys::other);
  reset(s);
}

}  // namespace gw
