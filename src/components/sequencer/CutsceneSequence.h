// CutsceneSequence: a cutscene on a game object: the kit's sequence, played
// by frame time (Time.deltaTime) in the component's Update. CutsceneEvent
// is the base of the timeline events placed on it: components whose kit
// callbacks the sequence calls until they are destroyed.
#pragma once

#include <memory>

#include "engine/scene/MonoBehaviour.h"
#include "platform/sequencer/Sequence.h"

namespace moon::components {

class CutsceneEvent : public engine::MonoBehaviour, public platform::sequencer::TimelineEvent {
  MOON_OBJECT(CutsceneEvent)

 public:
  bool IsLive() const override { return !IsDestroyed(); }

 protected:
  CutsceneEvent() = default;
};

class CutsceneSequence final : public engine::MonoBehaviour {
  MOON_OBJECT(CutsceneSequence)

 public:
  CutsceneSequence() = default;

  platform::sequencer::Sequence& sequence() { return sequence_; }
  void AddEvent(const std::shared_ptr<CutsceneEvent>& event) { sequence_.AddEvent(event); }

  float duration() const { return sequence_.duration; }
  void SetDuration(float seconds) { sequence_.duration = seconds; }
  float runningTime() const { return sequence_.runningTime(); }
  void SetRunningTime(float time) { sequence_.SetRunningTime(time); }
  bool isPlaying() const { return sequence_.isPlaying(); }
  void Play() { sequence_.Play(); }
  void Pause() { sequence_.Pause(); }
  void Stop() { sequence_.Stop(); }

 protected:
  void Update() override;

 private:
  platform::sequencer::Sequence sequence_;
};

}  // namespace moon::components
