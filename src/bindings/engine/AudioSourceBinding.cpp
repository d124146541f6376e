/*
 * Binds audio sources for scripts: the clip and its playback settings as properties, and the
 * playback controls as methods.
 */
#include "bindings/Binding.h"
#include "bindings/detail/EngineBindings.h"
#include "engine/audio/AudioClip.h"
#include "engine/audio/AudioSource.h"

namespace moon::bindings {

namespace {

using engine::AudioClip;
using engine::AudioSource;

// PlayOneShot is bound through two free functions, one for each argument count, so a script can
// leave out the volume scale; the engine's own one-argument call then applies.
void PlayOneShot(AudioSource& source, const std::shared_ptr<AudioClip>& clip) { source.PlayOneShot(clip); }
void PlayOneShotScaled(AudioSource& source, const std::shared_ptr<AudioClip>& clip, float volumeScale) {
  source.PlayOneShot(clip, volumeScale);
}

}  // namespace

void BindAudioSource(lua::Registrar& registrar) {
  // The time property can be set as well as read, while isPlaying has no setter: scripts change it
  // through the playback methods.
  ClassBinder<AudioSource>(registrar)
      .Property<&AudioSource::clip, &AudioSource::SetClip>("clip")
      .Property<&AudioSource::volume, &AudioSource::SetVolume>("volume")
      .Property<&AudioSource::pitch, &AudioSource::SetPitch>("pitch")
      .Property<&AudioSource::loop, &AudioSource::SetLoop>("loop")
      .Property<&AudioSource::mute, &AudioSource::SetMute>("mute")
      .Property<&AudioSource::time, &AudioSource::SetTime>("time")
      .Property<&AudioSource::isPlaying>("isPlaying")
      .Method<&AudioSource::Play>("Play")
      .Method<&PlayOneShot, &PlayOneShotScaled>("PlayOneShot")
      .Method<&AudioSource::Stop>("Stop")
      .Method<&AudioSource::Pause>("Pause")
      .Method<&AudioSource::UnPause>("UnPause");
}

}  // namespace moon::bindings
