// CoroutineRunner: the global coroutine runner. Runs routines on a component
// of its own, independent of whoever asked, and gives each a DelayedCall
// record. Below a target frame rate it can spread routine steps over
// frames. Main thread only.
#pragma once

#include <memory>
#include <vector>

#include "app/DelayedCall.h"
#include "app/RoutineEndCallback.h"
#include "engine/coroutine/IEnumerator.h"
#include "engine/scene/MonoBehaviour.h"

namespace moon::app {

class CoroutineRunner final : public engine::MonoBehaviour {
  MOON_OBJECT(CoroutineRunner)

 public:
  static constexpr const char* kObjectName = "CoroutineRunner";
  static constexpr size_t kListGrowth = 128;

  // The live runner; made (with an object of its own) when there is none or
  // the engine destroyed it.
  static std::shared_ptr<CoroutineRunner> Instance();

  // Lists a record for the routine and starts stepping it at once (the first
  // step runs before this returns). A timeout > 0 sets a deadline.
  static std::shared_ptr<DelayedCall> Start(std::shared_ptr<engine::IEnumerator> routine,
                                            RoutineEndCallback endCallback, std::shared_ptr<core::Object> tag,
                                            float timeoutSeconds);
  static std::shared_ptr<DelayedCall> Start(std::shared_ptr<engine::IEnumerator> routine) {
    return Start(std::move(routine), nullptr, nullptr, 0.0f);
  }
  static std::shared_ptr<DelayedCall> Start(std::shared_ptr<engine::IEnumerator> routine, float timeoutSeconds) {
    return Start(std::move(routine), nullptr, nullptr, timeoutSeconds);
  }
  static std::shared_ptr<DelayedCall> Start(std::shared_ptr<engine::IEnumerator> routine,
                                            RoutineEndCallback endCallback) {
    return Start(std::move(routine), std::move(endCallback), nullptr, 0.0f);
  }
  static std::shared_ptr<DelayedCall> Start(std::shared_ptr<engine::IEnumerator> routine,
                                            RoutineEndCallback endCallback, float timeoutSeconds) {
    return Start(std::move(routine), std::move(endCallback), nullptr, timeoutSeconds);
  }
  static std::shared_ptr<DelayedCall> Start(std::shared_ptr<engine::IEnumerator> routine,
                                            RoutineEndCallback endCallback, std::shared_ptr<core::Object> tag) {
    return Start(std::move(routine), std::move(endCallback), std::move(tag), 0.0f);
  }

  // Steps an existing record again (a parked one). A record that has ended,
  // or that is being stepped already, is left alone.
  static void Run(const std::shared_ptr<DelayedCall>& record);
  static int RunningCount();
  // Listed at its index in the runner's list.
  static bool IsRunning(const std::shared_ptr<DelayedCall>& record);
  // Budgeting on: slice seconds of routine work per frame whenever a frame
  // took longer than 1 / target; either value <= 0 turns it off.
  static void SetFrameBudget(float targetFramesPerSecond, float sliceSeconds);
  static void StopAll();
  // Stops the records whose tag is this very object.
  static void StopAllWithTag(const std::shared_ptr<core::Object>& tag);

  // Called for records that have no end callback of their own.
  void SetDefaultEndCallback(RoutineEndCallback callback) { defaultEndCallback_ = std::move(callback); }
  float frameBudget() const { return frameBudget_; }
  float slice() const { return slice_; }

  CoroutineRunner();

 protected:
  void Awake() override;
  void Start() override;
  void Update() override;

 private:
  friend class CoroutineRunnerRoutine;

  void Add(const std::shared_ptr<DelayedCall>& record);
  // Unlists the record (the last one takes its slot); ignores unlisted ones.
  void Remove(const std::shared_ptr<DelayedCall>& record);
  void Launch(const std::shared_ptr<DelayedCall>& record);

  std::vector<std::shared_ptr<DelayedCall>> running_;
  float frameStart_ = 0.0f;
  float frameBudget_ = 0.0f;
  float slice_ = 0.0f;
  bool budgetingThisFrame_ = false;
  bool overBudget_ = false;
  RoutineEndCallback defaultEndCallback_;
};

}  // namespace moon::app
