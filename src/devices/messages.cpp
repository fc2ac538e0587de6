/*
 * Turns names and free text into printable form and delivers messages to an installed sink or to
 * standard error. Both shownName and safeText step through their input with printableAt; a byte it
 * rejects is escaped alone and the scan resumes at the next byte. complain and warn go through
 * say, which prefers the process-wide sink and hands it the text unescaped; only the standard
 * error path applies messageText and the prefix.
 */
#include "devices/messages.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <utility>

namespace gw {

namespace {

// The length of the UTF-8 sequence at `at` when it is well formed and not a
// control character (C1, U+0080 to U+009F), else 0.
std::size_t printableUtf8(std::string_view s, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char lead = byte(at);
  std::size_t length = 0;
  unsigned long code = 0;
  // 0xc0 and 0xc1 could only begin overlong forms, and leads above 0xf4 only code points beyond
  // U+10FFFF.
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2;
    code = lead & 0x1f;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3;
    code = lead & 0x0f;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4;
    code = lead & 0x07;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text is rejected before its missing bytes are read.
  if (at + length > s.size()) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xc0) != 0x80) return 0;
    // Each continuation byte adds six bits: for c3 a9, 3 becomes (3 << 6) | 0x29 = 0xe9.
    code = (code << 6) | (byte(at + i) & 0x3f);
  }
  // Overlong forms, surrogates, beyond U+10FFFF, and the C1 controls.
  if ((length == 3 && code < 0x800) || (length == 4 && code < 0x10000)) return 0;
  if ((code >= 0xd800 && code <= 0xdfff) || code > 0x10ffff) return 0;
  if (code >= 0x80 && code <= 0x9f) return 0;
  return length;
}

bool printableAscii(unsigned char c) { return c >= 32 && c < 127; }

// The bytes of `s` from `at` that print as themselves: 1 or more, or 0 when
// the byte at `at` would not.
std::size_t printableAt(std::string_view s, std::size_t at) {
  const auto c = static_cast<unsigned char>(s[at]);
  if (printableAscii(c)) return 1;
  if (c < 0x80) return 0;
  return printableUtf8(s, at);
}

// Three digits, zero-padded, so a digit that follows in the text is not read as part of the
// escape: ESC (27) gives \033.
void octal(std::string& out, unsigned char c) {
  out += '\\';
  out += static_cast<char>('0' + ((c >> 6) & 7));
  out += static_cast<char>('0' + ((c >> 3) & 7));
  out += static_cast<char>('0' + (c & 7));
}

}  // namespace

std::string shownName(std::string_view name) {
  bool plain = !name.empty();
  for (std::size_t at = 0; plain && at < name.size();) {
    const std::size_t n = printableAt(name, at);
    // Clearing `plain` also ends the loop, which would otherwise stay at this byte, since n is 0.
    if (n == 0) plain = false;
    at += n;
  }
  if (plain) return std::string(name);
  if (name.empty()) return "''";

  std::string out = "$'";
  for (std::size_t at = 0; at < name.size();) {
    const auto c = static_cast<unsigned char>(name[at]);
    // Tested before printableAt, which would pass both as plain ASCII and let a quote end the
    // $'...' early.
    if (c == '\\' || c == '\'') {
      out += '\\';
      out += static_cast<char>(c);
      ++at;
      continue;
    }
    if (const std::size_t n = printableAt(name, at); n > 0) {
      out.append(name.substr(at, n));
      at += n;
      continue;
    }
    switch (c) {
      case '\a':
        out += "\\a";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\v':
        out += "\\v";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        octal(out, c);
        break;
    }
    ++at;
  }
  out += '\'';
  return out;
}

std::string safeText(std::string_view text, bool keepLineEnds) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    if (const std::size_t n = printableAt(text, at); n > 0) {
      out.append(text.substr(at, n));
      at += n;
      continue;
    }
    const auto c = static_cast<unsigned char>(text[at]);
    // A kept line end must be caught here, as printableAt rejects it like other control
    // characters.
    if (keepLineEnds && c == '\n') {
      out += '\n';
    } else {
      octal(out, c);
    }
    ++at;
  }
  return out;
}

namespace {

MessageSink& messageSink() {
  // Built on first use, so a call during static initialisation elsewhere still finds a constructed
  // sink.
  static MessageSink sink;
  return sink;
}

}  // namespace

void setMessageSink(MessageSink sink) { messageSink() = std::move(sink); }

std::string messageText(std::string_view text) { return safeText(text, true); }

void say(MessageLevel level, std::string_view text) {
  // An empty function tests false, which is how resetting the sink restores standard error.
  if (const MessageSink& sink = messageSink()) {
    sink(level, text);
    return;
  }
  writeStandardError("gridweaver: " + messageText(text) + "\n");
}

void complain(std::string_view text) { say(MessageLevel::error, text); }

void warn(std::string_view text) { say(MessageLevel::warning, text); }

void writeStandardError(std::string_view line) {
  // One write, so that messages of two programs sharing the terminal do not
  // interleave within a line; standard error may be closed, which changes
  // nothing.
  std::size_t done = 0;
  while (done < line.size()) {
    const ssize_t n = ::write(STDERR_FILENO, line.data() + done, line.size() - done);
    if (n > 0) {
      // A short write goes on with the bytes still left.
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
}

}  // namespace gw
