#include "window/tones.hpp"

#include <dlfcn.h>

#include <cmath>

#include "ports/threadsignals.hpp"
#include "window/quietstderr.hpp"

namespace gw {

namespace {

constexpr std::int16_t kAmplitude = 6000;  // about a fifth of full scale

// ALSA's error lines while tones play (an underrun on a busy machine) go
// nowhere: ALSA is loaded by SDL, and only its handler is set here.
void alsaSaysNothing(const char*, int, const char*, int, const char*, ...) {}

void silenceAlsa() {
  void* alsa = ::dlopen("libasound.so.2", RTLD_NOW | RTLD_NOLOAD);
  if (!alsa) return;
  using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
  using SetHandler = int (*)(Handler);
  if (auto set = reinterpret_cast<SetHandler>(::dlsym(alsa, "snd_lib_error_set_handler")))
    set(&alsaSaysNothing);
  ::dlclose(alsa);
}

}  // namespace

SampleSpan toneSamples(double startTicks, double ticks, int rate) {
  const auto at = [rate](double t) { return std::llround(t * kTickSeconds * rate); };
  return {at(startTicks), at(startTicks + ticks)};
}

void appendSquareWave(std::vector<std::int16_t>& out, int hertz, long long count, int rate,
                      std::int16_t amplitude) {
  out.reserve(out.size() + static_cast<std::size_t>(count));
  for (long long i = 0; i < count; ++i) {
    // Which half period sample i falls in.
    const long long half = 2LL * hertz * i / rate;
    out.push_back(half % 2 == 0 ? amplitude : static_cast<std::int16_t>(-amplitude));
  }
}

std::unique_ptr<SdlToneSink> SdlToneSink::open(std::string& error) {
  // SDL's audio thread takes no signal: they go to the thread that waits.
  const SignalsBlockedHere mask;
  const QuietStandardError quiet;
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    error = std::string("no sound: ") + SDL_GetError();
    return nullptr;
  }
  SDL_AudioSpec want{}, have{};
  want.freq = 44100;
  want.format = AUDIO_S16SYS;
  want.channels = 1;
  want.samples = 512;
  const SDL_AudioDeviceID device =
      SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
  if (device == 0) {
    error = std::string("no sound device: ") + SDL_GetError();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return nullptr;
  }
  silenceAlsa();
  SDL_PauseAudioDevice(device, 0);
  return std::unique_ptr<SdlToneSink>(new SdlToneSink(device, have.freq, have.samples));
}

SdlToneSink::SdlToneSink(SDL_AudioDeviceID device, int rate, int bufferSamples)
    : device_(device), rate_(rate) {
  // The device takes a buffer ahead of time, and the player thread may be
  // late on a busy machine: two buffers and 40 ms of lead cover both, so a
  // run's tones never wait for it.
  leadBytes_ = static_cast<std::uint32_t>((2 * bufferSamples + rate / 25) * 2);
}

SdlToneSink::~SdlToneSink() {
  for (int i = 0; i < 200 && SDL_GetQueuedAudioSize(device_) > 0; ++i) SDL_Delay(5);
  SDL_CloseAudioDevice(device_);
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void SdlToneSink::toneStarted(int hertz, double ticks) {
  samples_.clear();
  if (newRun_.exchange(false)) {
    runTicks_ = 0;
    const std::uint32_t queued = SDL_GetQueuedAudioSize(device_);
    if (queued < leadBytes_) samples_.resize((leadBytes_ - queued) / 2, 0);
  }
  const SampleSpan span = toneSamples(runTicks_, ticks, rate_);
  runTicks_ += ticks;
  appendSquareWave(samples_, hertz, span.last - span.first, rate_, kAmplitude);
  SDL_QueueAudio(device_, samples_.data(), static_cast<Uint32>(samples_.size() * 2));
}

}  // namespace gw
