// DelayedCall: the record of one routine run by the global coroutine runner.
// Callers wait for the routine by yielding engineCoroutine(), stop it, give
// it a deadline and a tag, and learn how and when it ended. Nested routines
// run on the record's own stack rather than as engine coroutines of their
// own. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/RoutineEndCallback.h"
#include "core/Object.h"
#include "engine/coroutine/Coroutine.h"
#include "engine/coroutine/IEnumerator.h"

namespace moon::app {

class DelayedCall final : public core::Object {
  MOON_OBJECT(DelayedCall)

 public:
  // What one step asks of the stepping routine.
  enum class StepKind : int {
    End = 0,       // nothing left to run
    Continue = 1,  // yield `value` to the engine (wait a frame for none)
    Failed = 2,    // the step threw
    Park = 3,      // `value` is a gate to wait in
  };
  struct StepResult {
    std::shared_ptr<core::Object> value;
    StepKind kind;
  };

  // Ends the routine at its next step with Stopped, unless it has ended.
  void RequestStop();
  bool IsRunning() const { return !finished_ && listIndex_ >= 0; }
  // Game time since the start, or since the last step; 0 once finished.
  float TimeSinceStart() const;
  float TimeSinceLastStep() const;
  // Advances the routine by one step (see StepKind).
  StepResult Step();

  const std::shared_ptr<core::Object>& tag() const { return tag_; }
  void SetTag(std::shared_ptr<core::Object> tag) { tag_ = std::move(tag); }
  const std::optional<std::string>& errorMessage() const { return errorMessage_; }
  const std::shared_ptr<engine::Coroutine>& engineCoroutine() const { return engineCoroutine_; }

  bool finished() const { return finished_; }
  bool stopRequested() const { return stopRequested_; }
  float startTime() const { return startTime_; }
  // 0 when the routine has no deadline.
  float deadline() const { return deadline_; }
  float lastStepTime() const { return lastStepTime_; }
  int listIndex() const { return listIndex_; }

 private:
  friend class CoroutineRunner;
  friend class CoroutineRunnerRoutine;

  // Disposes of the routines still held, once the record has ended.
  void ReleaseRoutines();

  std::vector<std::shared_ptr<engine::IEnumerator>> parentRoutines_;
  std::shared_ptr<engine::IEnumerator> currentRoutine_;
  RoutineEndCallback endCallback_;
  float startTime_ = 0.0f;
  float deadline_ = 0.0f;
  float lastStepTime_ = 0.0f;
  bool stopRequested_ = false;
  bool finished_ = false;
  uint8_t skipCount_ = 0;
  int32_t listIndex_ = -1;
  std::shared_ptr<engine::Coroutine> engineCoroutine_;
  std::shared_ptr<core::Object> tag_;
  std::optional<std::string> errorMessage_;
};

}  // namespace moon::app
