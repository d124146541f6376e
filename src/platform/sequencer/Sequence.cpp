/*
 * Drives timeline events from a running time, with a fired and an ended flag per event deciding
 * which callback is due. Each walk goes over a snapshot from Live and remembers the epoch; Stop,
 * SetRunningTime or a fresh Play inside a callback changes it, and the outer walk then returns.
 */
#include "platform/sequencer/Sequence.h"

#include <algorithm>

namespace moon::platform::sequencer {

void Sequence::AddEvent(std::weak_ptr<TimelineEvent> event) {
  auto slot = std::make_unique<Slot>();
  slot->event = std::move(event);
  slots_.push_back(std::move(slot));
}

void Sequence::RemoveEvent(const TimelineEvent* event) {
  std::erase_if(slots_, [event](const std::unique_ptr<Slot>& s) {
    auto e = s->event.lock();
    // Slots whose event has expired are dropped along the way.
    return !e || e.get() == event;
  });
}

// The shared pointers keep the events alive through the callbacks. Slots are allocated singly, so
// their addresses hold when AddEvent grows the vector.
std::vector<std::pair<std::shared_ptr<TimelineEvent>, Sequence::Slot*>> Sequence::Live() {
  std::vector<std::pair<std::shared_ptr<TimelineEvent>, Slot*>> live;
  for (auto& s : slots_)
    if (auto e = s->event.lock(); e && e->IsLive()) live.emplace_back(std::move(e), s.get());
  return live;
}

void Sequence::ResetSlots() {
  for (auto& s : slots_) s->fired = s->ended = false;
}

void Sequence::Play() {
  if (playing_) return;
  if (paused_) {
    paused_ = false;
    playing_ = true;
    const unsigned epoch = epoch_;
    for (auto& [event, slot] : Live()) {
      if (epoch != epoch_) return;
      if (slot->fired && !slot->ended) event->ResumeEvent();
    }
    return;
  }
  // A finished sequence also arrives here, since finishing leaves paused_ false. Nothing fires
  // yet, not even an event at time 0; that waits for the next Update.
  ++epoch_;
  runningTime_ = 0;
  ResetSlots();
  playing_ = true;
}

void Sequence::Pause() {
  if (!playing_) return;
  playing_ = false;
  paused_ = true;
  const unsigned epoch = epoch_;
  for (auto& [event, slot] : Live()) {
    if (epoch != epoch_) return;
    if (slot->fired && !slot->ended) event->PauseEvent();
  }
}

void Sequence::Stop() {
  const auto live = Live();
  // Collected before ResetSlots wipes the flags. Events that have already ended are included.
  std::vector<std::shared_ptr<TimelineEvent>> fired;
  for (const auto& [event, slot] : live)
    if (slot->fired) fired.push_back(event);
  ++epoch_;
  playing_ = paused_ = false;
  runningTime_ = 0;
  ResetSlots();
  for (const auto& event : fired) event->StopEvent();
}

void Sequence::Update(float deltaTime) {
  if (!playing_) return;
  // A negative step counts as 0, and the time stops at the duration.
  runningTime_ = std::clamp(runningTime_ + std::max(deltaTime, 0.0f), 0.0f, std::max(duration, 0.0f));
  const float now = runningTime_;
  const unsigned epoch = epoch_;
  for (auto& [event, slot] : Live()) {
    if (slot->ended || now < event->fireTime) continue;
    if (!slot->fired) {
      slot->fired = true;
      event->FireEvent();
      if (epoch != epoch_) return;
    }
    // With fireTime 2 and duration 3, end is 5: a step to 2.5 fires and processes 0.5, and a step
    // to 6.5 processes 3 and ends. An event of zero duration does all three in one update.
    const float end = event->fireTime + std::max(event->duration, 0.0f);
    event->ProcessEvent(std::min(now, end) - event->fireTime);
    if (epoch != epoch_) return;
    if (now >= end) {
      slot->ended = true;
      event->EndEvent();
      if (epoch != epoch_) return;
    }
  }
  if (playing_ && now >= duration) {
    // Cleared before the callbacks, because Play returns at once while playing; a callback can
    // thus restart the sequence.
    playing_ = false;
    InvokePlaybackFinished();
  }
}

void Sequence::SetRunningTime(float time) {
  // Raised before this walk takes its own epoch, so an Update that led here stops while this walk
  // goes on.
  ++epoch_;
  const float now = std::clamp(time, 0.0f, std::max(duration, 0.0f));
  runningTime_ = now;
  const unsigned epoch = epoch_;
  for (auto& [event, slot] : Live()) {
    if (now < event->fireTime) {
      if (slot->fired) {
        slot->fired = slot->ended = false;
        event->UndoEvent();
      }
    } else {
      const float end = event->fireTime + std::max(event->duration, 0.0f);
      // Set without calling FireEvent, so a later Update does not fire the event again. Seeking to
      // 4 in an event at 2 lasting 3 passes 2 and leaves it unended.
      slot->fired = true;
      slot->ended = now >= end;
      event->ManuallySetTime(std::min(now, end) - event->fireTime);
    }
    if (epoch != epoch_) return;
  }
}

void Sequence::InvokePlaybackFinished() {
  // A copy: a callback may add callbacks.
  const auto callbacks = playbackFinished;
  for (const auto& callback : callbacks) callback(*this);
}

}  // namespace moon::platform::sequencer
