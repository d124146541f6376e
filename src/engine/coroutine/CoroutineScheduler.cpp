/*
 * Drives routines step by step. Start runs the first step; Step advances a routine to its next
 * yield and passes the value to Schedule, which puts the handle into one of three queues or, when
 * it waits for another routine, into that one's waiter list. The Resume methods send ready handles
 * back to Step. Finish takes an ended routine off the running list, disposes it and steps its
 * waiters. Ended handles can linger in a queue, so the resume passes skip them.
 */
#include "engine/coroutine/CoroutineScheduler.h"

#include <utility>

#include "core/Exception.h"
#include "engine/coroutine/CustomYieldInstruction.h"
#include "engine/coroutine/WaitForEndOfFrame.h"
#include "engine/coroutine/WaitForFixedUpdate.h"
#include "engine/coroutine/WaitForSeconds.h"
#include "engine/log/Debug.h"
#include "engine/time/Time.h"

namespace moon::engine {

CoroutineScheduler::~CoroutineScheduler() { StopEverything(); }

std::shared_ptr<Coroutine> CoroutineScheduler::Start(MonoBehaviour* owner, std::shared_ptr<IEnumerator> routine) {
  if (!routine) throw core::ArgumentError("StartCoroutine needs a routine");
  auto c = std::make_shared<Coroutine>();
  c->routine_ = std::move(routine);
  c->owner_ = owner;
  c->runningIndex_ = running_.size();
  running_.push_back(c);
  Step(c);
  return c;
}

void CoroutineScheduler::Stop(const Ptr& c) {
  if (!c || c->done_) return;
  // A routine cannot be disposed while its own code is on the stack, so the stop is only noted and
  // Step carries it out after MoveNext returns.
  if (c->stepping_) {
    c->stopRequested_ = true;
    return;
  }
  Finish(c);
}

void CoroutineScheduler::StopAll(MonoBehaviour* owner) {
  // Works on a copy because a Stop can reorder running_ and step waiters that start or stop other
  // routines.
  std::vector<Ptr> mine;
  for (const Ptr& c : running_)
    if (c->owner_ == owner) mine.push_back(c);
  for (const Ptr& c : mine) Stop(c);
}

void CoroutineScheduler::StopEverything() {
  // Repeats because a waiter resumed by a stop can start new routines, which the copy does not
  // hold.
  while (!running_.empty()) {
    std::vector<Ptr> all = running_;
    for (const Ptr& c : all) {
      Stop(c);
      // A routine stepping right now cannot be torn down; it ends when its
      // step returns.
      if (!c->done_ && c->stepping_) return;
    }
  }
  afterUpdate_.clear();
  fixed_.clear();
  endOfFrame_.clear();
}

size_t CoroutineScheduler::RunningCount(const MonoBehaviour* owner) const {
  size_t n = 0;
  for (const Ptr& c : running_)
    if (c->owner_ == owner) ++n;
  return n;
}

void CoroutineScheduler::Step(const Ptr& c) {
  c->wait_ = Coroutine::Wait::None;
  c->custom_.reset();
  c->awaited_.reset();
  // Keeps the routine alive even if its step stops and releases it.
  std::shared_ptr<IEnumerator> routine = c->routine_;
  bool more = false;
  c->stepping_ = true;
  try {
    more = routine->MoveNext();
  } catch (...) {
    Debug::LogException(std::current_exception());
    more = false;
  }
  c->stepping_ = false;
  // A stop asked for during the step takes effect here, before the yielded value is read.
  if (!more || c->stopRequested_ || c->done_) {
    Finish(c);
    return;
  }
  std::shared_ptr<core::Object> yielded;
  try {
    yielded = routine->Current();
  } catch (...) {
    Debug::LogException(std::current_exception());
    Finish(c);
    return;
  }
  Schedule(c, yielded);
}

void CoroutineScheduler::Schedule(const Ptr& c, const std::shared_ptr<core::Object>& yielded) {
  core::Object* raw = yielded.get();
  if (auto* seconds = dynamic_cast<WaitForSeconds*>(raw)) {
    c->wait_ = Coroutine::Wait::Seconds;
    // With time at 2.0 and a wait of 0.5 this is 2.5; if later frames fall at 2.3 and 2.6, the
    // routine resumes at 2.6.
    c->resumeAt_ = static_cast<double>(Time::time()) + seconds->seconds();
  } else if (dynamic_cast<WaitForFixedUpdate*>(raw)) {
    c->wait_ = Coroutine::Wait::FixedUpdate;
    fixed_.push_back(c);
    return;
  } else if (dynamic_cast<WaitForEndOfFrame*>(raw)) {
    c->wait_ = Coroutine::Wait::EndOfFrame;
    endOfFrame_.push_back(c);
    return;
  } else if (auto custom = std::dynamic_pointer_cast<CustomYieldInstruction>(yielded)) {
    c->wait_ = Coroutine::Wait::Custom;
    c->custom_ = std::move(custom);
  } else if (auto other = std::dynamic_pointer_cast<Coroutine>(yielded)) {
    // Finish has already gone through the waiters of an ended routine and would never wake this
    // one, so it waits a frame instead.
    if (!other->done_) {
      c->wait_ = Coroutine::Wait::Coroutine;
      c->awaited_ = other;
      other->waiters_.push_back(c);
      return;
    }
    c->wait_ = Coroutine::Wait::NextFrame;
  } else if (auto nested = std::dynamic_pointer_cast<IEnumerator>(yielded)) {
    // A routine yielded directly runs as its own coroutine on the same
    // behaviour; this one waits for it.
    Ptr child = Start(c->owner_, nested);
    if (c->done_) return;  // the child's first step stopped this routine
    if (!child->done_) {
      c->wait_ = Coroutine::Wait::Coroutine;
      c->awaited_ = child;
      child->waiters_.push_back(c);
      return;
    }
    c->wait_ = Coroutine::Wait::NextFrame;
  } else {
    c->wait_ = Coroutine::Wait::NextFrame;
  }
  c->queuedFrame_ = Time::frameCount();
  afterUpdate_.push_back(c);
}

bool CoroutineScheduler::ReadyAfterUpdate(const Ptr& c) {
  // A routine queued in frame 10 is looked at from frame 11 on, even when this pass runs later in
  // frame 10.
  if (c->queuedFrame_ >= Time::frameCount()) return false;  // queued this frame
  switch (c->wait_) {
    case Coroutine::Wait::Seconds:
      return static_cast<double>(Time::time()) >= c->resumeAt_;
    case Coroutine::Wait::Custom:
      return !c->custom_->keepWaiting();
    default:
      return true;
  }
}

void CoroutineScheduler::ResumeAfterUpdate() {
  // After the swap, steps that queue routines again add to afterUpdate_ and not to the list being
  // walked.
  afterUpdateScratch_.swap(afterUpdate_);
  for (const Ptr& c : afterUpdateScratch_) {
    if (c->done_) continue;
    bool ready;
    try {
      ready = ReadyAfterUpdate(c);
    } catch (...) {
      Debug::LogException(std::current_exception());
      Finish(c);
      continue;
    }
    if (ready)
      Step(c);
    else
      afterUpdate_.push_back(c);
  }
  afterUpdateScratch_.clear();
}

void CoroutineScheduler::ResumeFixedUpdate() {
  fixedScratch_.swap(fixed_);
  for (const Ptr& c : fixedScratch_)
    if (!c->done_) Step(c);
  fixedScratch_.clear();
}

void CoroutineScheduler::ResumeEndOfFrame() {
  endOfFrameScratch_.swap(endOfFrame_);
  for (const Ptr& c : endOfFrameScratch_)
    if (!c->done_) Step(c);
  endOfFrameScratch_.clear();
}

void CoroutineScheduler::Finish(const Ptr& c) {
  if (c->done_) return;
  // Set before Dispose and the waiters run, so a nested Stop of this routine returns at once.
  c->done_ = true;
  c->owner_ = nullptr;
  c->wait_ = Coroutine::Wait::None;
  c->custom_.reset();
  c->awaited_.reset();
  // Swap-remove from the running list.
  size_t index = c->runningIndex_;
  if (index < running_.size() && running_[index] == c) {
    // With A, B, C, D running and B ending, D moves to slot 1 and its index is updated, which
    // leaves A, D, C.
    if (index + 1 != running_.size()) {
      running_[index] = std::move(running_.back());
      running_[index]->runningIndex_ = index;
    }
    running_.pop_back();
  }
  std::shared_ptr<IEnumerator> routine = std::move(c->routine_);
  try {
    routine->Dispose();
  } catch (...) {
    Debug::LogException(std::current_exception());
  }
  // Whoever waited for this routine goes on right away.
  std::vector<Ptr> waiters = std::move(c->waiters_);
  c->waiters_.clear();
  // Stepping one waiter can stop the next, so each is checked again before it is stepped.
  for (const Ptr& w : waiters)
    if (!w->done_ && w->wait_ == Coroutine::Wait::Coroutine && w->awaited_ == c) Step(w);
}

}  // namespace moon::engine
