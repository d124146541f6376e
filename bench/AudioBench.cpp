// One frame of sound (1/60 s, 735 sample frames) with 32 looping sources:
// the engine's frame step of the mixer, against the same 32 sources set up
// with OpenAL by hand on a loopback device of their own and rendered by one
// alcRenderSamplesSOFT call.
#define AL_ALEXT_PROTOTYPES
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <span>
#include <vector>

#include "engine/audio/AudioClip.h"
#include "engine/audio/AudioMixer.h"
#include "engine/audio/AudioSource.h"
#include "engine/runtime/Player.h"
#include "engine/scene/GameObject.h"
#include "engine/time/ManualClock.h"

namespace {

using namespace moon::engine;

// Times the mixing of one frame of looping tones, once through AudioMixer::EndFrame and once
// through OpenAL alone. Both sides take their samples from Tone and do all setup before the timed
// loop, which then only renders. Each render adds one sample to a sink, so the output is used at
// little cost.
constexpr int kSources = 32;
constexpr int kFrameSamples = AudioMixer::kSampleRate / 60;

// A second of a tone per source, each at its own pitch of the scale.
std::vector<float> Tone(int source) {
  std::vector<float> samples(AudioMixer::kSampleRate);
  // Equal-tempered steps up from 220 Hz: source 12 gets 440 Hz, and source 31, the last, about
  // 1318.5 Hz.
  const double hz = 220.0 * std::pow(2.0, source / 12.0);
  for (std::size_t i = 0; i < samples.size(); ++i)
    samples[i] = 0.05f * static_cast<float>(std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / AudioMixer::kSampleRate));
  return samples;
}

void AudioFrame(benchmark::State& state) {
  ManualClock clock;
  Player player(clock);
  std::vector<std::shared_ptr<AudioSource>> sources;
  for (int s = 0; s < kSources; ++s) {
    auto clip = AudioClip::Create("tone", AudioMixer::kSampleRate, 1, AudioMixer::kSampleRate, false);
    clip->SetData(Tone(s), 0);
    auto source = GameObject::Create("speaker")->AddComponent<AudioSource>();
    source->SetClip(clip);
    source->SetLoop(true);
    source->SetVolume(0.5f);
    source->Play();
    sources.push_back(source);
  }
  float sink = 0;
  // The callback holds a reference to the local sink, so the output must be reset before this
  // function returns.
  AudioMixer::SetOutput([&](std::span<const float> mix) { sink += mix[mix.size() / 2]; });
  int frame = 0;
  for (auto _ : state) {
    ++frame;
    // The frame number and the time advance together: frame 60 is passed with time 1.0.
    AudioMixer::EndFrame(frame, frame / 60.0);
  }
  benchmark::DoNotOptimize(sink);
  AudioMixer::SetOutput(nullptr);
}
BENCHMARK(AudioFrame);

void AudioFrame_Baseline(benchmark::State& state) {
  // Kept so that the context current before this benchmark can be put back at the end.
  ALCcontext* previous = alcGetCurrentContext();
  ALCdevice* device = alcLoopbackOpenDeviceSOFT(nullptr);
  const ALCint attributes[] = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_FLOAT_SOFT,
                               ALC_FREQUENCY, AudioMixer::kSampleRate, ALC_HRTF_SOFT, ALC_FALSE, 0};
  ALCcontext* context = alcCreateContext(device, attributes);
  alcMakeContextCurrent(context);
  ALuint buffers[kSources], sources[kSources];
  alGenBuffers(kSources, buffers);
  alGenSources(kSources, sources);
  for (int s = 0; s < kSources; ++s) {
    // Stereo, as the engine uploads every clip.
    const std::vector<float> mono = Tone(s);
    std::vector<float> stereo(mono.size() * 2);
    for (std::size_t i = 0; i < mono.size(); ++i) stereo[2 * i] = stereo[2 * i + 1] = mono[i];
    // The size is in bytes, 4 per float. alBufferData copies the samples, so stereo may go out of
    // scope after this pass.
    alBufferData(buffers[s], AL_FORMAT_STEREO_FLOAT32, stereo.data(), static_cast<ALsizei>(stereo.size() * 4),
                 AudioMixer::kSampleRate);
    // A relative source at the default position sits on the listener, and direct channels send
    // left and right straight to the matching outputs.
    alSourcei(sources[s], AL_SOURCE_RELATIVE, AL_TRUE);
    alSourcei(sources[s], AL_DIRECT_CHANNELS_SOFT, AL_TRUE);
    alSourcei(sources[s], AL_BUFFER, static_cast<ALint>(buffers[s]));
    alSourcei(sources[s], AL_LOOPING, AL_TRUE);
    alSourcef(sources[s], AL_GAIN, 0.5f);
    alSourcePlay(sources[s]);
  }
  std::vector<float> out(2 * kFrameSamples);
  float sink = 0;
  for (auto _ : state) {
    // The length counts sample frames, not floats: 735 frames fill the 1470 floats of out.
    alcRenderSamplesSOFT(device, out.data(), kFrameSamples);
    sink += out[out.size() / 2];
  }
  benchmark::DoNotOptimize(sink);
  // Teardown order matters: a buffer still attached to a source cannot be deleted, a context
  // should not be current when destroyed, and a device cannot be closed while it has contexts.
  alDeleteSources(kSources, sources);
  alDeleteBuffers(kSources, buffers);
  alcMakeContextCurrent(previous);
  alcDestroyContext(context);
  alcCloseDevice(device);
}
BENCHMARK(AudioFrame_Baseline);

}  // namespace
