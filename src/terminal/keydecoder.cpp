#include "terminal/keydecoder.hpp"

#include <cstdlib>

#include "platform/keyboard.hpp"

namespace gw {

namespace {

using Phase = KeyDecoderState::Phase;

void reset(KeyDecoderState& s) {
  s.phase = Phase::ground;
  s.params.clear();
  s.overlong = false;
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
  return {};
}

void emit(std::vector<std::string>& out, std::string key) {
  if (!key.empty()) out.push_back(std::move(key));
}

void finishCsi(KeyDecoderState& s, unsigned char final, std::vector<std::string>& out) {
  // Private sequences (mouse reports, replies) begin with < = > ?.
  const bool privateParams = !s.params.empty() && s.params[0] >= '<' && s.params[0] <= '?';
  if (!s.overlong && !privateParams) {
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

void ground(KeyDecoderState& s, unsigned char byte, std::vector<std::string>& out) {
  if (byte == 27) {
    s.phase = Phase::escape;
  } else if (byte == 13 || byte == 10) {
    out.push_back(keys::enter);
  } else if (byte == 127 || byte == 8) {
    out.push_back("\b");
  } else if (byte >= 1 && byte < 128) {
    out.push_back(std::string(1, static_cast<char>(byte)));
  }
  // 0 (Ctrl+Space) and 128..255 are dropped.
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
      } else {
        reset(s);  // Alt+key: no PC key value the program uses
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
      if (byte >= 'A' && byte <= 'E') out.push_back(keys::function(byte - 'A' + 1));
      if (byte < 32) {
        reset(s);
        ground(s, byte, out);
        return;
      }
      reset(s);
      return;
  }
}

void decodeBytes(KeyDecoderState& s, std::string_view bytes, std::vector<std::string>& out) {
  for (char c : bytes) decodeByte(s, static_cast<unsigned char>(c), out);
}

void decodeTimeout(KeyDecoderState& s, std::vector<std::string>& out) {
  if (s.phase == Phase::escape) out.push_back(keys::escape);
  reset(s);
}

}  // namespace gw
