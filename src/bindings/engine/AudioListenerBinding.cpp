/*
 * Exposes the listener's volume and pause as static properties, so scripts read and set them on
 * the class, without a listener object.
 */
#include "bindings/Binding.h"
#include "bindings/detail/EngineBindings.h"
#include "engine/audio/AudioListener.h"

namespace moon::bindings {

void BindAudioListener(lua::Registrar& registrar) {
  using engine::AudioListener;
  ClassBinder<AudioListener>(registrar)
      .StaticProperty<&AudioListener::volume, &AudioListener::SetVolume>("volume")
      .StaticProperty<&AudioListener::pause, &AudioListener::SetPause>("pause");
}

}  // namespace moon::bindings
