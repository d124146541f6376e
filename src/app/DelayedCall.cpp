/*
 * Runs one routine and its nested ones as a stack: the innermost is current, its callers wait in
 * parentRoutines_. Each Step advances only the current routine and tells the stepping routine what
 * to do next. Once the record is over, ReleaseRoutines disposes of what is left on the stack.
 */
#include "app/DelayedCall.h"

#include <exception>

#include "app/CoroutineRunnerScheduler.h"
#include "core/TypeInfo.h"
#include "engine/log/Debug.h"
#include "engine/time/Time.h"

namespace moon::app {

MOON_DEFINE_TYPE(DelayedCall, "", core::Object, Sealed)

void DelayedCall::RequestStop() {
  if (!finished_) stopRequested_ = true;
}

float DelayedCall::TimeSinceStart() const { return finished_ ? 0.0f : engine::Time::time() - startTime_; }

float DelayedCall::TimeSinceLastStep() const { return finished_ ? 0.0f : engine::Time::time() - lastStepTime_; }

DelayedCall::StepResult DelayedCall::Step() {
  lastStepTime_ = engine::Time::time();
  // Empty after a nested routine has finished; its caller, the last one pushed, takes over.
  if (!currentRoutine_) {
    if (!parentRoutines_.empty()) {
      currentRoutine_ = std::move(parentRoutines_.back());
      parentRoutines_.pop_back();
    }
    if (!currentRoutine_) return {nullptr, StepKind::End};
  }

  bool more;
  try {
    more = currentRoutine_->MoveNext();
  } catch (const std::exception& e) {
    engine::Debug::LogException(e);
    errorMessage_ = e.what();
    currentRoutine_.reset();
    // The callers stay on the stack without seeing the exception; the record ends and
    // ReleaseRoutines disposes of them.
    return {nullptr, StepKind::Failed};
  } catch (...) {
    engine::Debug::LogException(std::current_exception());
    errorMessage_ = "unknown exception";
    currentRoutine_.reset();
    return {nullptr, StepKind::Failed};
  }
  if (!more) {
    currentRoutine_.reset();
    // The parent goes on at the next step.
    return {nullptr, parentRoutines_.empty() ? StepKind::End : StepKind::Continue};
  }

  std::shared_ptr<core::Object> value = currentRoutine_->Current();
  if (std::dynamic_pointer_cast<CoroutineRunnerScheduler>(value)) return {std::move(value), StepKind::Park};
  // Entering and leaving a nested routine each cost a step: one to push the caller, one when the
  // nested routine ends. A null value matches neither cast and goes on as a plain one-frame wait.
  if (auto nested = std::dynamic_pointer_cast<engine::IEnumerator>(value)) {
    // A nested routine runs on this record's stack, from the next step.
    parentRoutines_.push_back(std::move(currentRoutine_));
    currentRoutine_ = std::move(nested);
    return {nullptr, StepKind::Continue};
  }
  // Engine waits, web requests and everything else go to the engine.
  return {std::move(value), StepKind::Continue};
}

void DelayedCall::ReleaseRoutines() {
  auto dispose = [](const std::shared_ptr<engine::IEnumerator>& routine) {
    if (!routine) return;
    try {
      routine->Dispose();
    } catch (...) {
      engine::Debug::LogException(std::current_exception());
    }
  };
  dispose(currentRoutine_);
  currentRoutine_.reset();
  // Innermost caller first, the reverse of the order they were pushed in. Each failure is logged
  // on its own, so the rest are still disposed of.
  for (auto it = parentRoutines_.rbegin(); it != parentRoutines_.rend(); ++it) dispose(*it);
  parentRoutines_.clear();
}

}  // namespace moon::app
