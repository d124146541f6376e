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
  // 0 to 1; a scene load waiting for allowSceneActivation stays at 0.9.
  float progress() const {
    Settle(false);
    return done_ ? 1.0f : progress_;
  }
  void SetProgress(float progress) { progress_ = progress; }
  // A scene load is activated only while this is true (the default).
  bool allowSceneActivation() const { return allowSceneActivation_; }
  void SetAllowSceneActivation(bool allow) { allowSceneActivation_ = allow; }
  void Complete() {
    done_ = true;
    progress_ = 1.0f;
  }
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
  bool allowSceneActivation_ = true;
  mutable float progress_ = 0.0f;
};

}  // namespace moon::engine
