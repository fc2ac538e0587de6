#pragma once
// What a capture of the sound device holds: the stretches of square wave
// in it, by frequency (from the zero crossings) and length.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "devices/speaker.hpp"

namespace gwtest {

// A stretch of sound in the capture: its frequency from the zero crossings
// and its length; stretches are parted by silence or a change of frequency.
struct Heard {
  double hertz;
  double ticks;
  bool afterSilence = false;
};

inline std::vector<Heard> listen(const std::vector<std::int16_t>& s, int rate) {
  std::vector<Heard> out;
  // Runs of one sign (or of silence), as (sign, length).
  std::vector<std::pair<int, long>> runs;
  for (std::int16_t v : s) {
    const int sign = v > 0 ? 1 : v < 0 ? -1 : 0;
    if (!runs.empty() && runs.back().first == sign) {
      ++runs.back().second;
    } else {
      runs.push_back({sign, 1});
    }
  }
  // The stretch being heard: all its samples, and the half periods that
  // measure its frequency.
  long all = 0, measured = 0, halves = 0;
  double halfLength = -1;
  bool silenceBefore = true;
  auto close = [&] {
    if (halves > 0) {
      const double hertz = rate / (2.0 * measured / halves);
      const double ticks = all * 1.0 / rate / gw::kTickSeconds;
      // Tones of one frequency back to back sound as one, as the speaker
      // played them; silence between them keeps them apart.
      if (!out.empty() && !silenceBefore && std::abs(out.back().hertz - hertz) < 0.02 * hertz) {
        out.back().ticks += ticks;
      } else {
        out.push_back({hertz, ticks, silenceBefore});
      }
      silenceBefore = false;
    }
    all = measured = halves = 0;
    halfLength = -1;
  };
  for (const auto& [sign, length] : runs) {
    if (sign == 0) {
      // A square wave is never zero: a single silent sample parts stretches.
      close();
      silenceBefore = true;
      continue;
    }
    if (halfLength > 0 && std::abs(length - halfLength) > 0.25 * halfLength + 1) {
      // A half period far off the stretch's own: a new tone begins. Where
      // two tones meet, one half period may be cut short or run into the
      // next one's first: it counts to the new tone's length only.
      close();
      all = length;
      continue;
    }
    if (halfLength < 0) halfLength = static_cast<double>(length);
    all += length;
    measured += length;
    ++halves;
  }
  close();
  return out;
}

// The samples of a capture written by SDL's disk driver (16-bit, mono).
inline std::vector<std::int16_t> samplesOf(const std::string& raw) {
  std::vector<std::int16_t> out(raw.size() / 2);
  // An empty capture (nothing played yet) has no data to copy from.
  if (!out.empty()) std::memcpy(out.data(), raw.data(), out.size() * 2);
  return out;
}

// "1500 Hz 4.00 ticks; ..." for a failure message.
inline std::string describe(const std::vector<Heard>& heard) {
  std::string out;
  for (const Heard& h : heard)
    out +=
        " " + std::to_string(std::lround(h.hertz)) + " Hz " + std::to_string(h.ticks) + " ticks;";
  return out;
}

}  // namespace gwtest
