/*
 * Exposes audio recording to Lua as a static library: scripts list the devices, start and end a
 * recording, and ask whether it runs and how far it is.
 */
#include "bindings/Binding.h"
#include "bindings/detail/EngineBindings.h"
#include "engine/audio/AudioClip.h"
#include "engine/audio/Microphone.h"

namespace moon::bindings {

void BindMicrophone(lua::Registrar& registrar) {
  using engine::Microphone;
  StaticLibBinder(registrar, "Microphone")
      .Property<&Microphone::devices>("devices")
      .Function<&Microphone::Start>("Start")
      .Function<&Microphone::End>("End")
      .Function<&Microphone::IsRecording>("IsRecording")
      .Function<&Microphone::GetPosition>("GetPosition");
}

}  // namespace moon::bindings
