// AsyncOperation: engine work that finishes over frames (asset unloading,
// scene loading). Yield it from a routine to wait until it is done.
#pragma once

#include "engine/coroutine/CustomYieldInstruction.h"

namespace moon::engine {

class AsyncOperation final : public CustomYieldInstruction {
  MOON_OBJECT(AsyncOperation)

 public:
  bool isDone() const { return done_; }
  void Complete() { done_ = true; }
  bool keepWaiting() const override { return !done_; }

 private:
  bool done_ = false;
};

inline MOON_DEFINE_TYPE(AsyncOperation, "UnityEngine", CustomYieldInstruction, Sealed)

}  // namespace moon::engine
