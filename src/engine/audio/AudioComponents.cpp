/*
 * Builds the list that tells the component factory how to make AudioSource and AudioListener and
 * which values to carry over. Each field pairs a name with a getter and a setter, so a value
 * written back passes through the same clamping and checks as a call from game code.
 */
#include "engine/audio/AudioComponents.h"

#include "engine/audio/AudioClip.h"
#include "engine/audio/AudioListener.h"
#include "engine/audio/AudioSource.h"

namespace moon::engine {

std::vector<ComponentDeclaration> AudioComponentDeclarations() {
  std::vector<ComponentDeclaration> out;
  out.push_back({&core::TypeOf<AudioSource>(),
                 &ComponentFactory::Attached<AudioSource>,
                 {
                     Field<AudioSource>("clip", &AudioSource::clip, &AudioSource::SetClip),
                     Field<AudioSource>("volume", &AudioSource::volume, &AudioSource::SetVolume),
                     Field<AudioSource>("pitch", &AudioSource::pitch, &AudioSource::SetPitch),
                     Field<AudioSource>("loop", &AudioSource::loop, &AudioSource::SetLoop),
                     Field<AudioSource>("mute", &AudioSource::mute, &AudioSource::SetMute),
                 }});
  // No fields: the listener's volume and pause are static, so an instance has nothing to carry.
  out.push_back({&core::TypeOf<AudioListener>(), &ComponentFactory::Attached<AudioListener>, {}});
  return out;
}

}  // namespace moon::engine
