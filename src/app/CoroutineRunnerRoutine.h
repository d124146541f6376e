// CoroutineRunnerRoutine: the engine coroutine that steps one record of the
// global coroutine runner: it checks stop requests, the deadline and the
// frame budget, advances the record and hands what it yields to the engine,
// and ends the record (callback, unlisting) once it is over.
#pragma once

#include <memory>

#include "app/RoutineEndReason.h"
#include "engine/coroutine/IEnumerator.h"

namespace moon::app {

class CoroutineRunner;
class DelayedCall;

class CoroutineRunnerRoutine final : public engine::IEnumerator {
  MOON_OBJECT(CoroutineRunnerRoutine)

 public:
  CoroutineRunnerRoutine(std::shared_ptr<CoroutineRunner> runner, std::shared_ptr<DelayedCall> record);

  bool MoveNext() override;
  std::shared_ptr<core::Object> Current() const override { return current_; }
  // True once this routine left its record parked in a gate.
  bool parked() const { return parked_; }

 private:
  void End(RoutineEndReason reason);

  std::shared_ptr<CoroutineRunner> runner_;
  std::shared_ptr<DelayedCall> record_;
  std::shared_ptr<core::Object> current_;
  bool done_ = false;
  bool parked_ = false;
};

}  // namespace moon::app
