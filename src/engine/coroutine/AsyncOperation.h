// AsyncOperation: engine work that finishes over frames (asset unloading,
// scene loading). Yield it from a routine to wait until it is done.
#pragma once

#include "engine/coroutine/CustomYieldInstruction.h"

namespace moon::engine {

class AsyncOperation final : public CustomYieldInstruction {
  MOON_OBJECT(AsyncOperation)

 public:
  bool isDone() const { return done_; }
  // 0 to 1; a scene load waiting for allowSceneActivation stays at 0.9.
  float progress() const { return progress_; }
  void SetProgress(float progress) { progress_ = progress; }
  // A scene load is activated only while this is true (the default).
  bool allowSceneActivation() const { return allowSceneActivation_; }
  void SetAllowSceneActivation(bool allow) { allowSceneActivation_ = allow; }
  void Complete() {
    done_ = true;
    progress_ = 1.0f;
  }
  bool keepWaiting() const override { return !done_; }

 private:
  bool done_ = false;
  bool allowSceneActivation_ = true;
  float progress_ = 0.0f;
};

inline MOON_DEFINE_TYPE(AsyncOperation, "UnityEngine", CustomYieldInstruction, Sealed)

}  // namespace moon::engine
