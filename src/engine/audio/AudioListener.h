// AudioListener: the ears of the scene. Sounds here are not placed in
// space, so the component itself only marks where the listener is; its
// static volume scales the whole mix, and pause holds every source where
// it is (the mix is silent meanwhile).
#pragma once

#include "engine/scene/Behaviour.h"

namespace moon::engine {

class AudioListener final : public Behaviour {
  MOON_OBJECT(AudioListener)

 public:
  AudioListener() = default;

  static float volume();
  // Clamped to [0, 1]; NaN is an ArgumentError.
  static void SetVolume(float volume);
  static bool pause();
  static void SetPause(bool pause);
};

}  // namespace moon::engine
