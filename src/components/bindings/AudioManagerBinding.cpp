// AudioManager as scripts see it. A script number becomes the sound id by
// truncation toward zero, wrapped to 32 bits, then its low 16 bits; NaN and
// the infinities are an ArgumentError.
#include <cmath>
#include <cstdint>

#include "core/Exception.h"

#include "bindings/Binding.h"
#include "components/AudioManager.h"
#include "components/bindings/ComponentsBindings.h"

namespace moon::components {

namespace {

using A = AudioManager;

std::uint16_t Id(double number) {
  if (!std::isfinite(number)) throw core::ArgumentError("a sound id must be a finite number");
  // The low 16 bits of a 32-bit wrap are the low 16 bits of the integer.
  return static_cast<std::uint16_t>(static_cast<std::int64_t>(std::fmod(std::trunc(number), 65536.0)));
}

void Play1(double id) { A::PlayById(Id(id)); }
void Play2(double id, const std::shared_ptr<engine::Transform>& parent) { A::PlayAt(Id(id), parent); }
void PlayMusic(double id) { A::PlayMusic(Id(id)); }
int VoiceSampleRate() { return A::kVoiceSampleRate; }
void SetId(A& item, double id) { item.SetId(Id(id)); }

}  // namespace

void BindAudioManager(lua::Registrar& registrar) {
  bindings::ClassBinder<A>(registrar)
      .StaticMethod<&Play1, &Play2>("Play")
      .StaticMethod<&PlayMusic>("PlayMusic")
      .StaticMethod<&A::SetMusicEnabled>("SetMusicEnabled")
      .StaticMethod<&A::SetSoundEnabled>("SetSoundEnabled")
      .StaticMethod<&A::SetVoiceEnabled>("SetVoiceEnabled")
      .StaticProperty<&A::Root>("Root")
      .StaticProperty<&VoiceSampleRate>("VoiceSampleRate")
      .Method<&A::StartFadeIn>("StartFadeIn")
      .Method<&A::StartFadeOut>("StartFadeOut")
      .Property<&A::id, &SetId>("id")
      .Property<&A::source, &A::SetSource>("source");
}

}  // namespace moon::components
