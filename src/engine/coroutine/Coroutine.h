// Coroutine: the handle of one routine started on a behaviour. Yielding it
// from another routine waits until this one has ended; StopCoroutine takes it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/TypeInfo.h"
#include "engine/coroutine/IEnumerator.h"
#include "engine/coroutine/YieldInstruction.h"

namespace moon::engine {

class CustomYieldInstruction;
class MonoBehaviour;

class Coroutine final : public YieldInstruction {
  MOON_OBJECT(Coroutine)

 public:
  // True once the routine has ended: it ran out, failed or was stopped.
  bool isDone() const { return done_; }
  // The behaviour that runs it; none once it has ended.
  MonoBehaviour* owner() const { return owner_; }

 private:
  friend class CoroutineScheduler;

  enum class Wait : uint8_t { None, NextFrame, Seconds, FixedUpdate, EndOfFrame, Custom, Coroutine };

  std::shared_ptr<IEnumerator> routine_;
  MonoBehaviour* owner_ = nullptr;
  Wait wait_ = Wait::None;
  bool done_ = false;
  bool stepping_ = false;
  bool stopRequested_ = false;
  int queuedFrame_ = 0;
  double resumeAt_ = 0.0;
  size_t runningIndex_ = 0;
  std::shared_ptr<CustomYieldInstruction> custom_;
  std::shared_ptr<Coroutine> awaited_;
  std::vector<std::shared_ptr<Coroutine>> waiters_;
};

inline MOON_DEFINE_TYPE(Coroutine, "UnityEngine", YieldInstruction, Sealed)

}  // namespace moon::engine
