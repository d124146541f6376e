/*
 * Mixes all playing sources into memory through one OpenAL loopback device and passes the result
 * to an output callback. EndFrame drives it: it works out how many sample frames real time calls
 * for, advances the microphones by that span, then renders in chunks. The first Get opens the
 * device and makes its context current, which the direct OpenAL calls made by audio sources rely
 * on. Frame bookkeeping lives apart from the mixer, so an output can be set and time counted
 * before any device is open.
 */
#include "engine/audio/AudioMixer.h"

#define AL_ALEXT_PROTOTYPES
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include <atomic>
#include <cmath>
#include <cstdlib>

#include "core/Exception.h"
#include "engine/audio/AudioListener.h"
#include "engine/audio/Microphone.h"

namespace moon::engine {

namespace {

// Open from first use until the process exits; AL objects let go after
// that (statics torn down late) are simply forgotten.
std::atomic<AudioMixer*> openMixer{nullptr};

struct FrameState {
  std::mutex mutex;
  AudioMixer::Output output;
  int lastFrame = 0;
  std::int64_t rendered = 0;  // sample frames of this run so far
};

// Never deleted, so it stays valid for calls made while statics are torn down.
FrameState& Frames() {
  static FrameState* state = new FrameState;
  return *state;
}

}  // namespace

AudioBuffer::~AudioBuffer() {
  if (AudioMixer* mixer = openMixer.load()) mixer->DeleteBuffer(id_);
}

AudioMixer::AudioMixer() {
  auto* device = alcLoopbackOpenDeviceSOFT(nullptr);
  if (!device) throw core::InvalidOperationError("OpenAL: the loopback device cannot be opened");
  const ALCint attributes[] = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_FLOAT_SOFT,
                               ALC_FREQUENCY, kSampleRate, ALC_HRTF_SOFT, ALC_FALSE, 0};
  if (!alcIsRenderFormatSupportedSOFT(device, kSampleRate, ALC_STEREO_SOFT, ALC_FLOAT_SOFT)) {
    // A constructor that throws gets no destructor call, so each failure path closes by hand what
    // is already open.
    alcCloseDevice(device);
    throw core::InvalidOperationError("OpenAL: the loopback device cannot mix stereo float");
  }
  auto* context = alcCreateContext(device, attributes);
  if (!context || !alcMakeContextCurrent(context)) {
    if (context) alcDestroyContext(context);
    alcCloseDevice(device);
    throw core::InvalidOperationError("OpenAL: no context on the loopback device");
  }
  device_ = device;
  context_ = context;
  // Takes over a volume set before the mixer was open.
  alListenerf(AL_GAIN, AudioListener::volume());
}

AudioMixer::~AudioMixer() {
  // The context must stop being current before it is destroyed, and the device can close only once
  // its context is gone.
  alcMakeContextCurrent(nullptr);
  alcDestroyContext(static_cast<ALCcontext*>(context_));
  alcCloseDevice(static_cast<ALCdevice*>(device_));
}

// The pointer is cleared before the mixer is destroyed, so buffers and sources released from then
// on see no mixer and make no OpenAL calls.
void AudioMixer::CloseAtExit() { delete openMixer.exchange(nullptr); }

AudioMixer& AudioMixer::Get() {
  // Runs once, even with concurrent callers. If the constructor throws, the static stays unset and
  // the next call tries again.
  static AudioMixer* mixer = [] {
    auto* m = new AudioMixer;
    openMixer.store(m);
    std::atexit(&AudioMixer::CloseAtExit);
    return m;
  }();
  return *mixer;
}

bool AudioMixer::IsOpen() { return openMixer.load() != nullptr; }

void AudioMixer::Render(std::span<float> out) {
  const std::size_t frames = out.size() / kChannels;
  if (frames == 0) return;
  // Skipping the OpenAL render is what holds the sources: their positions move only as samples are
  // rendered.
  if (AudioListener::pause()) {
    std::fill(out.begin(), out.end(), 0.0f);
    return;
  }
  alcRenderSamplesSOFT(static_cast<ALCdevice*>(device_), out.data(), static_cast<ALCsizei>(frames));
}

void AudioMixer::SetOutput(Output output) {
  FrameState& f = Frames();
  std::lock_guard lock(f.mutex);
  f.output = std::move(output);
}

void AudioMixer::EndFrame(int frameCount, double realTime) {
  FrameState& f = Frames();
  Output output;
  std::int64_t count = 0;
  {
    std::lock_guard lock(f.mutex);
    // An equal count also starts a new run, and the time already rendered is forgotten.
    if (frameCount <= f.lastFrame) f.rendered = 0;
    f.lastFrame = frameCount;
    // The target comes from the total run time, not from frame lengths, so rounding never builds
    // up. At 0.01 s the target is 441; at 0.03 s it is 1323, which leaves 882 to render.
    const auto target = static_cast<std::int64_t>(std::llround(realTime * kSampleRate));
    count = target - f.rendered;
    if (count <= 0) return;
    // Moves on even if nothing is mixed below, so an output set later gets no backlog.
    f.rendered = target;
    // Copied so that the callback runs without the lock and may itself call SetOutput.
    output = f.output;
  }
  Microphone::Advance(static_cast<double>(count) / kSampleRate);
  if (!output && !IsOpen()) return;
  AudioMixer& mixer = Get();
  // A frame of more than a few seconds (a stalled clock) renders in pieces.
  constexpr std::int64_t kChunk = kSampleRate;
  for (std::int64_t done = 0; done < count; done += kChunk) {
    // For 100000 frames the pieces are 44100, 44100 and 11800.
    const auto n = static_cast<std::size_t>(std::min(kChunk, count - done));
    mixer.scratch_.resize(n * kChannels);
    mixer.Render(mixer.scratch_);
    if (output) output(mixer.scratch_);
  }
}

std::shared_ptr<const AudioBuffer> AudioMixer::Upload(std::span<const float> interleaved, int channels,
                                                      int frequency) {
  // Needs channels of at least 1. Values that do not fill a whole frame are dropped: 7 values in 3
  // channels give 2 frames.
  const std::size_t frames = interleaved.size() / static_cast<std::size_t>(channels);
  std::vector<float> stereo(frames * 2);
  for (std::size_t i = 0; i < frames; ++i) {
    const float* in = interleaved.data() + i * static_cast<std::size_t>(channels);
    if (channels == 1) {
      stereo[2 * i] = stereo[2 * i + 1] = in[0];
    } else if (channels == 2) {
      stereo[2 * i] = in[0];
      stereo[2 * i + 1] = in[1];
    } else {
      // More channels: the even ones averaged to the left, the odd ones to the right.
      float left = 0, right = 0;
      for (int c = 0; c < channels; ++c) (c % 2 == 0 ? left : right) += in[c];
      // With 5 channels, 0, 2 and 4 are divided by 3 on the left, and 1 and 3 by 2 on the right.
      stereo[2 * i] = left / static_cast<float>((channels + 1) / 2);
      stereo[2 * i + 1] = right / static_cast<float>(channels / 2);
    }
  }
  ALuint id = 0;
  // Clears any older error, which would otherwise be taken for a failure of the next call.
  alGetError();
  alGenBuffers(1, &id);
  if (alGetError() != AL_NO_ERROR) throw core::InvalidOperationError("OpenAL: no buffer for a clip");
  alBufferData(id, AL_FORMAT_STEREO_FLOAT32, stereo.data(), static_cast<ALsizei>(stereo.size() * sizeof(float)),
               frequency);
  if (alGetError() != AL_NO_ERROR) {
    alDeleteBuffers(1, &id);
    throw core::InvalidOperationError("OpenAL: a clip's samples were refused");
  }
  return std::make_shared<const AudioBuffer>(id, static_cast<int>(frames), frequency);
}

unsigned AudioMixer::NewSource() {
  ALuint id = 0;
  alGetError();
  alGenSources(1, &id);
  if (alGetError() != AL_NO_ERROR) throw core::InvalidOperationError("OpenAL: no more sources can play at once");
  // Heard as is: no distance, no direction, gains above 1 kept (one-shot scales).
  alSourcei(id, AL_SOURCE_RELATIVE, AL_TRUE);
  alSource3f(id, AL_POSITION, 0, 0, 0);
  alSourcef(id, AL_ROLLOFF_FACTOR, 0);
  // OpenAL's default maximum gain of 1 would cut louder one-shots down.
  alSourcef(id, AL_MAX_GAIN, 16.0f);
  alSourcei(id, AL_DIRECT_CHANNELS_SOFT, AL_TRUE);
  return id;
}

void AudioMixer::DeleteSource(unsigned source) {
  ALuint id = source;
  alSourceStop(id);
  // Detaches the buffer, because OpenAL refuses to delete one that a source still uses.
  alSourcei(id, AL_BUFFER, 0);
  alDeleteSources(1, &id);
}

void AudioMixer::DeleteBuffer(unsigned buffer) {
  ALuint id = buffer;
  alDeleteBuffers(1, &id);
}

void AudioMixer::SetListenerGain(float gain) { alListenerf(AL_GAIN, gain); }

}  // namespace moon::engine
