// AudioManager: the game's sounds for scripts, by 16-bit sound id. The class
// state is the manager: clips loaded once through the asset load queue and
// cached for the run, the music playing, the effects playing per id, and
// three switches (music = looping sounds, effects = one-shots, voice = the
// reserved id kVoiceSoundId). Each playing sound is a game object of its own
// carrying an AudioManager item and an AudioSource. Starting a music fades
// out every music playing and fades the new one in; an effect plays at full
// volume and is destroyed when its clip ends. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/audio/AudioSource.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/MonoBehaviour.h"
#include "engine/scene/Transform.h"
#include "resources/ResourceLoadRequest.h"

namespace moon::components {

class AudioManager final : public engine::MonoBehaviour {
  MOON_OBJECT(AudioManager)

 public:
  static constexpr std::uint16_t kVoiceSoundId = 65535;
  static constexpr int kVoiceSampleRate = 8000;
  // The clip of id N is the asset kClipPrefix + N.
  static constexpr const char* kClipPrefix = "sound_";
  static constexpr const char* kMusicObjectPrefix = "Music";
  static constexpr const char* kEffectObjectPrefix = "Sound";
  static constexpr const char* kObjectSeparator = "_";
  // Fades move the volume one unit per second of frame time; a fade in stops
  // at (or just past) this volume.
  static constexpr float kMusicVolume = 0.8f;

  AudioManager() = default;

  // Plays `id`'s clip: at once when cached, else when the load queue has
  // loaded it (each call issues its own request). A parent that is none or
  // destroyed means the root object.
  static void Play(std::uint16_t id, bool loop, std::shared_ptr<engine::Transform> parent, float startTime);
  static void PlayById(std::uint16_t id) { Play(id, false, nullptr, 0.0f); }
  static void PlayAt(std::uint16_t id, std::shared_ptr<engine::Transform> parent) {
    Play(id, false, std::move(parent), 0.0f);
  }
  // Nothing when a live music of the id plays; else Play(id, true, none, 0).
  static void PlayMusic(std::uint16_t id);

  // A switch acts on what plays (mute only, never a stop) and on later sounds.
  static void SetMusicEnabled(bool on);
  static void SetSoundEnabled(bool on);
  static void SetVoiceEnabled(bool on);
  static bool musicOn();
  static bool soundOn();
  static bool voiceOn();

  // The parent of sounds played without one, made again when it is gone.
  static std::shared_ptr<engine::GameObject> Root();

  // The load queue's answer. arguments: id, loop, parent, start time (fewer
  // is an ArgumentOutOfRangeError, a wrong kind an InvalidCastError); an
  // asset that is not an audio clip is an InvalidCastError; none or a
  // destroyed one plays nothing.
  static void OnClipLoaded(const std::string& name, const std::shared_ptr<engine::EngineObject>& asset,
                           const res::LoadArguments& arguments);
  static std::string ClipName(std::uint16_t id) { return kClipPrefix + std::to_string(id); }
  static res::LoadArguments Arguments(std::uint16_t id, bool loop, std::shared_ptr<engine::Transform> parent,
                                      float startTime);

  // The items playing; destroyed ones are skipped.
  static std::vector<std::shared_ptr<AudioManager>> PlayingMusic();
  static std::vector<std::shared_ptr<AudioManager>> PlayingEffects(std::uint16_t id);

  // Forgets the class state (clips, sets, root) and turns every switch on.
  static void ResetForTests();

  void StartFadeIn();
  void StartFadeOut();

  std::uint16_t id() const { return id_; }
  void SetId(std::uint16_t id) { id_ = id; }
  const std::shared_ptr<engine::AudioSource>& source() const { return source_; }
  void SetSource(std::shared_ptr<engine::AudioSource> source) { source_ = std::move(source); }

 protected:
  void OnDestroy() override;

 private:
  std::uint16_t id_ = 0;
  std::shared_ptr<engine::AudioSource> source_;
};

}  // namespace moon::components
