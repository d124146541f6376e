/*
 * Each time the engine advances it, this checks the ending conditions, then the frame budget, then
 * steps the record, whose result decides whether to yield, park or end. A record that is over goes
 * through End, which calls back before it unlists. A parked record skips End, so it stays listed
 * and unfinished.
 */
#include "app/CoroutineRunnerRoutine.h"

#include "app/CoroutineRunner.h"
#include "app/CoroutineRunnerScheduler.h"
#include "app/DelayedCall.h"
#include "core/TypeInfo.h"
#include "engine/log/Debug.h"
#include "engine/math/Random.h"
#include "engine/time/Time.h"

namespace moon::app {

MOON_DEFINE_TYPE(CoroutineRunnerRoutine, "", engine::IEnumerator, Sealed)

CoroutineRunnerRoutine::CoroutineRunnerRoutine(std::shared_ptr<CoroutineRunner> runner,
                                               std::shared_ptr<DelayedCall> record)
    : runner_(std::move(runner)), record_(std::move(record)) {}

bool CoroutineRunnerRoutine::MoveNext() {
  if (done_) return false;
  current_.reset();
  DelayedCall& r = *record_;
  if (r.stopRequested_) {
    End(RoutineEndReason::Stopped);
    return false;
  }
  // Tested before the budget, so a thinned-out record still times out. A deadline of 0 means none.
  if (r.deadline_ > 0.0f && engine::Time::time() > r.deadline_) {
    End(RoutineEndReason::TimedOut);
    return false;
  }

  // Below the target frame rate, steps beyond the frame's slice are thinned
  // out at random, but no record waits more than three frames in a row.
  CoroutineRunner& runner = *runner_;
  // The flag belongs to the runner: once one routine finds the slice used up, those stepped after
  // it are thinned without reading the clock.
  if (runner.budgetingThisFrame_ && !runner.overBudget_ &&
      engine::Time::realtimeSinceStartup() - runner.frameStart_ > runner.slice_)
    runner.overBudget_ = true;
  if (runner.overBudget_) {
    bool skip;
    if (r.skipCount_ >= 3) {
      r.skipCount_ = 0;
      skip = false;
    } else if (r.skipCount_ == 0) {
      skip = true;
    } else {
      // The draw must exceed the count to skip, so a record that has waited twice is less likely
      // to wait again than one that has waited once.
      skip = r.skipCount_ < engine::Random::Range(0, 4);
    }
    if (skip) {
      ++r.skipCount_;
      return true;  // wait one frame, then check again
    }
  }

  DelayedCall::StepResult step = r.Step();
  switch (step.kind) {
    case DelayedCall::StepKind::End:
      End(RoutineEndReason::Completed);
      return false;
    case DelayedCall::StepKind::Continue:
      current_ = std::move(step.value);
      return true;
    case DelayedCall::StepKind::Park: {
      // Step has already checked the type, so the static cast holds.
      auto gate = std::static_pointer_cast<CoroutineRunnerScheduler>(step.value);
      r.engineCoroutine_.reset();
      parked_ = true;
      // Set before the record enters the gate: this routine is spent and must not step the record
      // again.
      done_ = true;
      gate->Park(record_);
      return false;
    }
    case DelayedCall::StepKind::Failed:
      End(RoutineEndReason::Failed);
      return false;
  }
  return false;
}

void CoroutineRunnerRoutine::End(RoutineEndReason reason) {
  done_ = true;
  DelayedCall& r = *record_;
  // Set before the callback, which therefore sees IsRunning() false although the record is still
  // listed.
  r.finished_ = true;
  const RoutineEndCallback& callback = r.endCallback_ ? r.endCallback_ : runner_->defaultEndCallback_;
  if (callback) {
    // A copy: the callback may replace the runner's default.
    RoutineEndCallback call = callback;
    // Whatever the callback throws is logged here, so the unlisting and release below still
    // happen.
    try {
      call(record_, reason);
    } catch (...) {
      engine::Debug::LogException(std::current_exception());
    }
  }
  runner_->Remove(record_);
  r.ReleaseRoutines();
}

}  // namespace moon::app
