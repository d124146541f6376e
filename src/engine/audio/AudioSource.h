// AudioSource: plays clips into the mix. Sounds are not placed in space:
// a source is heard at its volume on both channels wherever it stands.
// One clip plays at a time (Play); PlayOneShot layers more clips on top,
// each at volume x its scale, and they follow Stop, Pause and mute.
#pragma once

#include <memory>
#include <vector>

#include "engine/scene/Behaviour.h"

namespace moon::engine {

class AudioBuffer;
class AudioClip;

class AudioSource final : public Behaviour {
  MOON_OBJECT(AudioSource)

 public:
  AudioSource() = default;
  ~AudioSource() override;

  const std::shared_ptr<AudioClip>& clip() const { return clip_; }
  // A new clip stops what plays.
  void SetClip(std::shared_ptr<AudioClip> clip);
  float volume() const { return volume_; }
  // Clamped to [0, 1]; NaN is an ArgumentError.
  void SetVolume(float volume);
  float pitch() const { return pitch_; }
  // Clamped to [-3, 3]; NaN is an ArgumentError. The mixer cannot play
  // backwards: a pitch at or below 0 holds the source still.
  void SetPitch(float pitch);
  bool loop() const { return loop_; }
  void SetLoop(bool loop);
  bool mute() const { return mute_; }
  void SetMute(bool mute);
  // Seconds into the clip: where it plays, or, while stopped, where the
  // next Play starts. Set within [0, length); outside is an ArgumentError.
  float time() const;
  void SetTime(float seconds);
  // Playing now (a one-shot counts); false while paused.
  bool isPlaying() const;

  // From `time` (then 0 for later plays); a source that plays starts over.
  // Without a clip, a warning and nothing else. Needs an active, enabled source.
  void Play();
  // `clip` once more on top, at volume x volumeScale (>= 0).
  void PlayOneShot(const std::shared_ptr<AudioClip>& clip, float volumeScale = 1.0f);
  void Stop();
  void Pause();
  void UnPause();

 protected:
  void OnDisable() override;

 private:
  struct Voice {
    unsigned source = 0;
    std::shared_ptr<const AudioBuffer> buffer;  // the samples, while they play
    float scale = 1.0f;
  };

  void ApplyGain(const Voice& v) const;
  void ApplyPitch(const Voice& v) const;
  void Release(Voice& v);
  void ReapOneShots();
  bool VoicePlaying(const Voice& v) const;

  std::shared_ptr<AudioClip> clip_;
  float volume_ = 1.0f;
  float pitch_ = 1.0f;
  bool loop_ = false;
  bool mute_ = false;
  bool paused_ = false;
  float startTime_ = 0.0f;
  Voice main_;
  std::vector<Voice> oneShots_;
};

}  // namespace moon::engine
