// MainThreadDispatcher: hands work from any thread to the main thread, and
// runs background work on pool threads, never more than maximumWorkers at
// once. A component that creates itself on first use (on the main thread,
// while the player runs); its Update drains the queues each frame. Its
// object does not survive a scene load and is not made again afterwards.
//
// Callbacks are C++ functions; a script's function reaches it wrapped in one.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/scene/MonoBehaviour.h"

namespace moon::app {

class MainThreadDispatcher final : public engine::MonoBehaviour {
  MOON_OBJECT(MainThreadDispatcher)

 public:
  using Action = std::function<void()>;

  static constexpr const char* kObjectName = "MainThreadDispatcher";
  static constexpr int kMaximumWorkers = 8;

  // Creates the dispatcher unless one was created before (even if it is gone
  // since) or the player is not playing. Only the main thread creates it.
  static void Initialize();
  // Initialize, then the live dispatcher; none when there is none.
  static std::shared_ptr<MainThreadDispatcher> Current();

  // Runs the action on the main thread in the next frame's Update; with a
  // delay other than 0, in the first Update whose Time::time is at least now
  // + delay (a negative delay is due at once). Without a dispatcher the
  // action cannot be kept: it is dropped and an error is logged.
  static void QueueOnMainThread(Action action, float delaySeconds = 0.0f);
  // Runs the action on a pool thread. While kMaximumWorkers actions run,
  // the caller blocks until one of them finishes. An exception the action
  // throws is swallowed.
  static void RunAsync(Action action);

  // Actions handed to the pool and not finished yet.
  static int RunningWorkers();

  // For tests: forgets the dispatcher and the fact that one was created.
  static void ResetForTests();

  MainThreadDispatcher();

 protected:
  void Awake() override;
  void Start() override {}
  void Update() override;
  void OnDestroy() override;

 private:
  struct TimedEntry {
    float due;
    Action action;
  };

  static void RunActionOnWorker(const Action& action);

  std::mutex actionsLock_;
  std::vector<Action> actions_;
  std::vector<Action> currentActions_;  // main thread only
  std::mutex delayedLock_;
  std::vector<TimedEntry> delayed_;
  std::vector<TimedEntry> currentDelayed_;  // main thread only
};

}  // namespace moon::app
