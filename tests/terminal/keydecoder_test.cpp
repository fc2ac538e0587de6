/*
 * Runs terminal byte sequences through the key decoder and checks which keys come out, in which
 * order. One table of cases drives two tests: the first hands over each input whole, the second a
 * byte at a time, and both must give the same list. Decoder state and output list are made anew
 * for each case, and the call that reports an elapsed wait follows the input only where the case
 * asks for it. A last test keeps one state over two reads and watches it enter and leave a
 * sequence.
 */
#include "terminal/keydecoder.hpp"

#include <gtest/gtest.h>

#include "devices/keyboard.hpp"
#include "support/rig.hpp"

namespace {

using gw::KeyDecoderState;
namespace keys = gw::keys;

// Scan codes above 127, such as 133 for F11, keep their byte (0x85) through the cast, though the
// char is negative where char is signed.
std::string pc(int scan) { return keys::extended(static_cast<char>(scan)); }

std::string show(const std::vector<std::string>& ks) {
  // The opening bracket makes the size 1, so a blank goes in only once a key has been written: "a"
  // and an escape give "[a <27>]", no keys give "[]".
  std::string out = "[";
  for (const auto& k : ks) out += (out.size() > 1 ? " " : "") + gwtest::showBytes(k);
  return out + "]";
}

// The name serves only to identify the row in a failure message.
struct Case {
  const char* name;
  // A plain literal ends at its first NUL, so an input holding one needs an explicit length, as in
  // std::string("\0a", 2). A hex escape swallows following hex digits, so "\xc3" and "a" are
  // separate literals.
  std::string input;
  // Compared whole, so order and count matter; an empty list means that no key may come out,
  // whether the bytes are still pending or were dropped.
  std::vector<std::string> expected;
  // Feed the input, then tell the decoder that nothing more came in time.
  bool timeoutAfter = false;
};

// What a person can type on the terminals we meet, byte for byte.
const std::vector<Case> kCases = {
    {"printable", "aZ 1~", {"a", "Z", " ", "1", "~"}},
    {"enter as CR", "\r", {keys::enter}},
    {"enter as LF", "\n", {keys::enter}},
    {"backspace as DEL", "\x7f", {"\b"}},
    {"backspace as BS", "\b", {"\b"}},
    {"tab", "\t", {"\t"}},
    {"control key as itself", "\x01", {"\x01"}},
    {"NUL as Ctrl+2", std::string("\0a", 2), {pc(3), "a"}},
    {"ctrl-s ctrl-q are keys", "\x13\x11", {"\x13", "\x11"}},
    {"UTF-8 character as its code page byte", "x\xc3\xa9y", {"x", "\x82", "y"}},
    {"UTF-8 characters outside the code page",
     "\xe2\x82\xac\xf0\x9f\x98\x80\xe2\x98\xba",
     {keys::other, keys::other, keys::other}},
    {"stray UTF-8 bytes",
     "\x80\xff"
     "a",
     {keys::other, keys::other, "a"}},
    {"broken UTF-8 character",
     "\xc3"
     "a\xe2\x82\x1b[A",
     {keys::other, "a", keys::other, keys::up}},
    {"unfinished UTF-8 character after the wait", "\xc3", {keys::other}, true},
    {"lone escape waits", "\x1b", {}},
    {"lone escape after the wait", "\x1b", {keys::escape}, true},
    {"escape twice", "\x1b\x1b", {keys::escape, keys::escape}, true},
    {"escape then enter", "\x1b\r", {keys::escape, keys::enter}},
    {"alt+letter", "\x1bxq\x1bQ", {pc(45), "q", pc(16)}},
    {"alt+digit",
     "\x1b"
     "1\x1b"
     "0\x1b=",
     {pc(120), pc(129), pc(131)}},
    {"alt+punctuation", "\x1b;", {keys::other}},
    {"alt+UTF-8 character", "\x1b\xc3\xa9", {"\x82"}},
    {"alt+[ after the wait", "\x1b[", {keys::other}, true},
    {"alt+O after the wait", "\x1bO", {pc(24)}, true},
    {"shift tab", "\x1b[Z", {pc(15)}},
    {"xterm arrows", "\x1b[A\x1b[B\x1b[C\x1b[D", {keys::up, keys::down, keys::right, keys::left}},
    {"application arrows",
     "\x1bOA\x1bOB\x1bOC\x1bOD",
     {keys::up, keys::down, keys::right, keys::left}},
    {"modified arrows are the arrows", "\x1b[1;5D\x1b[1;2C", {keys::left, keys::right}},
    {"rxvt shift arrows", "\x1b[d\x1b[c", {keys::left, keys::right}},
    {"xterm home end", "\x1b[H\x1b[F\x1bOH\x1bOF", {keys::home, keys::end, keys::home, keys::end}},
    {"vt220 editing keys",
     "\x1b[2~\x1b[3~\x1b[1~\x1b[4~\x1b[5~\x1b[6~",
     {keys::insert, keys::del, keys::home, keys::end, keys::pageUp, keys::pageDown}},
    {"rxvt home end", "\x1b[7~\x1b[8~", {keys::home, keys::end}},
    {"rxvt shift delete", "\x1b[3$\x1b[3^", {keys::del, keys::del}},
    {"modified delete", "\x1b[3;5~", {keys::del}},
    {"F1-F4 SS3",
     "\x1bOP\x1bOQ\x1bOR\x1bOS",
     {keys::function(1), keys::function(2), keys::function(3), keys::function(4)}},
    {"F1-F4 modified", "\x1b[1;2P\x1bO5S", {keys::function(1), keys::function(4)}},
    {"F1-F10 vt220",
     "\x1b[11~\x1b[12~\x1b[13~\x1b[14~\x1b[15~\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~",
     {keys::function(1), keys::function(2), keys::function(3), keys::function(4), keys::function(5),
      keys::function(6), keys::function(7), keys::function(8), keys::function(9),
      keys::function(10)}},
    {"F1-F5 linux console",
     "\x1b[[A\x1b[[B\x1b[[E",
     {keys::function(1), keys::function(2), keys::function(5)}},
    {"F11 F12", "\x1b[23~\x1b[24~a", {pc(133), pc(134), "a"}},
    {"unknown keys are keys",
     "\x1b[5Ya\x1b[29~\x1bOE",
     {keys::other, "a", keys::other, keys::other}},
    {"mouse report dropped", "\x1b[<0;12;7Mb", {"b"}},
    {"focus reports dropped", "\x1b[I\x1b[Oc", {"c"}},
    {"overlong sequence dropped", "\x1b[" + std::string(40, '1') + "~c", {"c"}},
    {"keypad application mode", "\x1bOM\x1bOp\x1bOy\x1bOk", {keys::enter, "0", "9", "+"}},
    {"keypad 4 and 6 carry the cursor keys' scan codes",
     "\x1bOt\x1bOv\x1bOr\x1bOx",
     {std::string("\0K4", 3), std::string("\0M6", 3), "2", "8"}},
    {"control byte breaks a sequence", "\x1b[1\r", {keys::enter}},
    {"unfinished sequence dropped on timeout", "\x1b[1;", {}, true},
    {"scan codes", "\x1b[D", {std::string{'\0', 75}}},
    {"digits after a key", "\x1b[A12", {keys::up, "1", "2"}},
};

TEST(KeyDecoder, DecodesTheTerminalsKeys) {
  for (const Case& c : kCases) {
    // A case may end with bytes pending: the escape left by "lone escape waits" would otherwise
    // give the next row two escapes instead of one.
    KeyDecoderState state;
    std::vector<std::string> out;
    gw::decodeBytes(state, c.input, out);
    // The elapsed wait settles what is pending: a lone escape becomes the escape key, while
    // "\x1b[1;" yields nothing.
    if (c.timeoutAfter) gw::decodeTimeout(state, out);
    EXPECT_EQ(out, c.expected) << c.name << ": input " << gwtest::showBytes(c.input) << " gave "
                               << show(out) << ", expected " << show(c.expected);
  }
}

// A sequence may arrive split over reads, one byte at a time: the result is
// the same as in one piece.
TEST(KeyDecoder, SequencesSplitAcrossReadsDecodeTheSame) {
  for (const Case& c : kCases) {
    // Declared outside the byte loop, since the state is what carries a half-read sequence to the
    // next byte.
    KeyDecoderState state;
    std::vector<std::string> out;
    // Where char is signed, the byte 0xC3 would read as -61; the cast makes it 195.
    for (char b : c.input) gw::decodeByte(state, static_cast<unsigned char>(b), out);
    // Called after the last byte only: a timeout between the bytes of "\x1b[A" would turn its
    // first byte into an escape key.
    if (c.timeoutAfter) gw::decodeTimeout(state, out);
    EXPECT_EQ(out, c.expected) << c.name << ": input " << gwtest::showBytes(c.input);
  }
}

TEST(KeyDecoder, InSequenceUntilFinished) {
  KeyDecoderState state;
  std::vector<std::string> out;
  // Stops short of the final byte, as a read that ends in mid-sequence would.
  gw::decodeBytes(state, "\x1b[", out);
  EXPECT_TRUE(state.inSequence());
  // The same state goes on, so "3~" completes the delete key's "\x1b[3~" instead of counting as
  // two typed characters.
  gw::decodeBytes(state, "3~", out);
  EXPECT_FALSE(state.inSequence());
  // A single key also shows that the first read put nothing into the list.
  EXPECT_EQ(out, std::vector<std::string>{keys::del});
}

}  // namespace
