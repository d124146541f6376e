// Animation: the legacy player of named clips on its object. Play starts a
// clip from its beginning (the default clip when none is named); a clip
// that does not loop stops once its length has passed. Time advances with
// the frame's game time while the component is enabled.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/EngineObject.h"
#include "engine/scene/Behaviour.h"

namespace moon::engine {

enum class WrapMode { Default = 0, Once = 1, Loop = 2, PingPong = 4, ClampForever = 8 };

class AnimationClip final : public EngineObject {
  MOON_OBJECT(AnimationClip)

 public:
  AnimationClip() = default;
  float length() const { return length_; }
  void SetLength(float length) { length_ = length; }
  WrapMode wrapMode() const { return wrapMode_; }
  void SetWrapMode(WrapMode mode) { wrapMode_ = mode; }

 private:
  float length_ = 1.0f;
  WrapMode wrapMode_ = WrapMode::Default;
};

class Animation final : public Behaviour {
  MOON_OBJECT(Animation)

 public:
  Animation() = default;

  const std::shared_ptr<AnimationClip>& clip() const { return clip_; }
  void SetClip(std::shared_ptr<AnimationClip> clip) { clip_ = std::move(clip); }
  bool playAutomatically() const { return playAutomatically_; }
  void SetPlayAutomatically(bool value) { playAutomatically_ = value; }
  // The clips by which Play names them (their names).
  const std::vector<std::shared_ptr<AnimationClip>>& clips() const { return clips_; }
  void SetClips(std::vector<std::shared_ptr<AnimationClip>> clips) { clips_ = std::move(clips); }
  // Adds (or replaces) the clip under `name`, which it then carries.
  void AddClip(const std::shared_ptr<AnimationClip>& clip, std::string name);

  // False (and nothing plays) without such a clip.
  bool Play();
  bool Play(std::string_view name);
  void Stop();
  bool isPlaying() const { return playing_ != nullptr; }
  bool IsPlaying(std::string_view name) const;
  // Seconds since the playing clip started; 0 when none plays.
  float time() const { return playing_ ? time_ : 0.0f; }

  // Advances the playing clip by `deltaTime` seconds.
  void Sample(float deltaTime);

 protected:
  void Start() override;
  void Update() override;

 private:
  bool Begin(const std::shared_ptr<AnimationClip>& clip);

  std::shared_ptr<AnimationClip> clip_;
  std::vector<std::shared_ptr<AnimationClip>> clips_;
  bool playAutomatically_ = true;
  std::shared_ptr<AnimationClip> playing_;
  float time_ = 0.0f;
};

}  // namespace moon::engine
