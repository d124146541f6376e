/*
 * Keeps the listener's volume and pause flag as process-wide atomics, shared by all instances. The
 * mixer reads the pause flag on each render, while a volume change is pushed to it at once.
 */
#include "engine/audio/AudioListener.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "core/Exception.h"
#include "engine/audio/AudioMixer.h"

namespace moon::engine {

MOON_DEFINE_TYPE(AudioListener, "UnityEngine", Behaviour, Sealed)

namespace {

std::atomic<float> listenerVolume{1.0f};
std::atomic<bool> listenerPaused{false};

}  // namespace

float AudioListener::volume() { return listenerVolume.load(); }

void AudioListener::SetVolume(float volume) {
  // std::clamp would let NaN through, since its comparisons are false.
  if (std::isnan(volume)) throw core::ArgumentError("AudioListener.volume cannot be NaN");
  listenerVolume.store(std::clamp(volume, 0.0f, 1.0f));
  // Setting the volume does not open the mixer; its constructor picks up the stored value later.
  if (AudioMixer::IsOpen()) AudioMixer::Get().SetListenerGain(listenerVolume.load());
}

bool AudioListener::pause() { return listenerPaused.load(); }
void AudioListener::SetPause(bool pause) { listenerPaused.store(pause); }

}  // namespace moon::engine
