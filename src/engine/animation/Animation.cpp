/*
 * Plays one clip at a time with a clip pointer and a clock. Both forms of Play go through Begin,
 * which sets the two together; Update passes the frame's time to Sample, which advances the clock
 * and calls Stop at the end.
 */
#include "engine/animation/Animation.h"

#include "core/TypeInfo.h"
#include "engine/time/Time.h"

namespace moon::engine {

MOON_DEFINE_TYPE(AnimationClip, "UnityEngine", EngineObject, Sealed)
MOON_DEFINE_TYPE(Animation, "UnityEngine", Behaviour, Sealed)

void Animation::AddClip(const std::shared_ptr<AnimationClip>& clip, std::string name) {
  if (!clip) return;
  clip->SetName(name);
  // The clip is renamed first, so if it was already listed it matches too and ends up in the list
  // once.
  std::erase_if(clips_, [&name](const std::shared_ptr<AnimationClip>& c) { return c && c->name() == name; });
  clips_.push_back(clip);
}

bool Animation::Begin(const std::shared_ptr<AnimationClip>& clip) {
  if (!clip || clip->IsDestroyed()) return false;
  playing_ = clip;
  time_ = 0.0f;
  return true;
}

bool Animation::Play() { return Begin(clip_); }

bool Animation::Play(std::string_view name) {
  // Listed clips win over a default clip of the same name.
  for (const auto& c : clips_)
    if (c && c->name() == name) return Begin(c);
  if (clip_ && clip_->name() == name) return Begin(clip_);
  return false;
}

void Animation::Stop() {
  playing_ = nullptr;
  time_ = 0.0f;
}

bool Animation::IsPlaying(std::string_view name) const { return playing_ && playing_->name() == name; }

void Animation::Sample(float deltaTime) {
  if (!playing_) return;
  time_ += deltaTime;
  WrapMode mode = playing_->wrapMode();
  bool holds = mode == WrapMode::Loop || mode == WrapMode::PingPong || mode == WrapMode::ClampForever;
  // Default and Once end here: with length 1.0, a step from 0.9 to 1.1 stops the clip and resets
  // the clock to 0.
  if (!holds && time_ >= playing_->length()) Stop();
}

void Animation::Start() {
  if (playAutomatically_ && !playing_) Play();
}

void Animation::Update() { Sample(Time::deltaTime()); }

}  // namespace moon::engine
