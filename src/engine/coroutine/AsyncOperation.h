// AsyncOperation: engine work that finishes over frames (asset unloading,
// scene loading, bundle and asset loads). Yield it from a routine to wait
// until it is done.
#pragma once

#include <functional>

#include "engine/coroutine/CustomYieldInstruction.h"

namespace moon::engine {

class AsyncOperation : public CustomYieldInstruction {
  MOON_OBJECT(AsyncOperation)

 public:
  AsyncOperation() = default;

  bool isDone() const {
    Settle(false);
    return done_;
  }
  void Complete() { done_ = true; }
  bool keepWaiting() const override { return !isDone(); }

 protected:
  // `work` is the operation: it runs on the first look at the operation in
  // a frame after this one, so a caller always sees it finish later, or at
  // once when a result is asked for (Finish).
  void Defer(std::function<void()> work);
  void Finish() const { Settle(true); }

 private:
  void Settle(bool now) const;

  mutable std::function<void()> work_;
  int frame_ = 0;
  mutable bool done_ = false;
};

}  // namespace moon::engine
