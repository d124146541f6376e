// Sequence: the cutscene kit's stand-in. A sequence of a given duration
// holds timeline events, each with a fire time and a duration; while it
// plays, Update advances its running time by the frame's time and calls
// each event's callbacks (the kit's eight, in their declaration order):
//   FireEvent        once, when the running time reaches the fire time;
//   ProcessEvent(t)  on every update from then until the event's end, with
//                    t = running time - fire time (at most the duration);
//   EndEvent         once, when the running time reaches fire + duration;
//   StopEvent        for each fired event when the sequence stops;
//   PauseEvent, ResumeEvent  for each event between fire and end;
//   UndoEvent        for each fired event that SetRunningTime puts back
//                    before its fire time;
//   ManuallySetTime(t)  for each event SetRunningTime puts at or past its
//                    fire time, with t as for ProcessEvent.
// Reaching the duration ends the playing and invokes playbackFinished, a
// multicast callback taking the sequence. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <vector>

namespace moon::platform::sequencer {

class TimelineEvent {
 public:
  virtual ~TimelineEvent() = default;

  float fireTime = 0;
  float duration = 0;

  virtual void FireEvent() {}
  virtual void ProcessEvent(float /*runningTime*/) {}
  virtual void EndEvent() {}
  virtual void StopEvent() {}
  virtual void PauseEvent() {}
  virtual void ResumeEvent() {}
  virtual void UndoEvent() {}
  virtual void ManuallySetTime(float /*deltaTime*/) {}

  // False once the event's owner is gone; such events are skipped.
  virtual bool IsLive() const { return true; }
};

class Sequence {
 public:
  using PlaybackCallback = std::function<void(Sequence&)>;

  float duration = 0;
  // Invoked, in order, when the playing reaches the duration.
  std::vector<PlaybackCallback> playbackFinished;

  // Events are held weakly, in the order added.
  void AddEvent(std::weak_ptr<TimelineEvent> event);
  void RemoveEvent(const TimelineEvent* event);

  // From the start when stopped or finished, else resumes a pause.
  void Play();
  void Pause();
  // Back to 0, every fired event told.
  void Stop();
  void Update(float deltaTime);
  // Clamped to 0..duration; see the header's note.
  void SetRunningTime(float time);
  void InvokePlaybackFinished();

  float runningTime() const { return runningTime_; }
  bool isPlaying() const { return playing_; }
  bool isPaused() const { return paused_; }

 private:
  struct Slot {
    std::weak_ptr<TimelineEvent> event;
    bool fired = false;
    bool ended = false;
  };
  // The live events with their states, as a copy: a callback may add,
  // remove or stop.
  std::vector<std::pair<std::shared_ptr<TimelineEvent>, Slot*>> Live();
  void ResetSlots();

  std::vector<std::unique_ptr<Slot>> slots_;
  float runningTime_ = 0;
  bool playing_ = false;
  bool paused_ = false;
  // Bumped by Stop, Play from the start and SetRunningTime, so an update
  // a callback restarted stops walking stale states.
  unsigned epoch_ = 0;
};

}  // namespace moon::platform::sequencer
