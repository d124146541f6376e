/*
 * Runs deferred work lazily, when a later frame asks about it or a result is forced.
 */
#include "engine/coroutine/AsyncOperation.h"

#include "engine/time/Time.h"

namespace moon::engine {

MOON_DEFINE_TYPE(AsyncOperation, "UnityEngine", CustomYieldInstruction)

void AsyncOperation::Defer(std::function<void()> work) {
  frame_ = Time::frameCount();
  done_ = false;
  work_ = std::move(work);
}

void AsyncOperation::Settle(bool now) const {
  if (done_ || !work_) return;
  if (!now && Time::frameCount() <= frame_) return;
  // Emptied before the call, so a query made inside the work cannot run it again.
  std::function<void()> work = std::move(work_);
  work_ = nullptr;
  work();
  done_ = true;
}

}  // namespace moon::engine
