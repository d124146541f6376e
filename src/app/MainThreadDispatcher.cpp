#include "app/MainThreadDispatcher.h"

#include <atomic>
#include <condition_variable>

#include "WorkerPool.h"
#include "core/TypeInfo.h"
#include "engine/log/Debug.h"
#include "engine/runtime/Application.h"
#include "engine/runtime/Player.h"
#include "engine/scene/GameObject.h"
#include "engine/time/Time.h"

namespace moon::app {

namespace {

struct Statics {
  std::mutex mutex;
  std::shared_ptr<MainThreadDispatcher> instance;  // guarded by mutex
  std::atomic<bool> initialised{false};

  // The worker slots. Taking a slot is one step under the lock, so the limit
  // holds exactly however many threads ask at once.
  std::mutex workerMutex;
  std::condition_variable workerFreed;
  int running = 0;  // guarded by workerMutex
};

Statics& GetStatics() {
  static Statics s;
  return s;
}

}  // namespace

MOON_DEFINE_TYPE(MainThreadDispatcher, "", engine::MonoBehaviour, Sealed)

MainThreadDispatcher::MainThreadDispatcher() = default;

void MainThreadDispatcher::Initialize() {
  Statics& s = GetStatics();
  if (s.initialised.load() || !engine::Application::isPlaying()) return;
  // Creating an engine object is main-thread work; elsewhere, leave it to
  // the main thread's first call.
  if (!engine::Player::OnMainThread()) return;
  s.initialised.store(true);
  engine::GameObject::Create(kObjectName)->AddComponent<MainThreadDispatcher>();
}

std::shared_ptr<MainThreadDispatcher> MainThreadDispatcher::Current() {
  Initialize();
  Statics& s = GetStatics();
  std::lock_guard lock(s.mutex);
  return s.instance;
}

void MainThreadDispatcher::QueueOnMainThread(Action action, float delaySeconds) {
  std::shared_ptr<MainThreadDispatcher> dispatcher = Current();
  if (!dispatcher) {
    engine::Debug::LogError("MainThreadDispatcher: no dispatcher is running; the queued action is dropped");
    return;
  }
  if (delaySeconds != 0.0f) {
    float due = engine::Time::time() + delaySeconds;
    std::lock_guard lock(dispatcher->delayedLock_);
    dispatcher->delayed_.push_back({due, std::move(action)});
  } else {
    std::lock_guard lock(dispatcher->actionsLock_);
    dispatcher->actions_.push_back(std::move(action));
  }
}

void MainThreadDispatcher::RunAsync(Action action) {
  Initialize();
  Statics& s = GetStatics();
  {
    std::unique_lock lock(s.workerMutex);
    s.workerFreed.wait(lock, [&s] { return s.running < kMaximumWorkers; });
    ++s.running;
  }
  WorkerPool::Shared().Submit([action = std::move(action)] { RunActionOnWorker(action); });
}

void MainThreadDispatcher::RunActionOnWorker(const Action& action) {
  try {
    if (action) action();
  } catch (...) {
    // Dropped, as background failures are: the action reports its own errors.
  }
  Statics& s = GetStatics();
  {
    std::lock_guard lock(s.workerMutex);
    --s.running;
  }
  s.workerFreed.notify_one();
}

int MainThreadDispatcher::RunningWorkers() {
  Statics& s = GetStatics();
  std::lock_guard lock(s.workerMutex);
  return s.running;
}

void MainThreadDispatcher::ResetForTests() {
  Statics& s = GetStatics();
  std::lock_guard lock(s.mutex);
  s.instance.reset();
  s.initialised.store(false);
}

void MainThreadDispatcher::Awake() {
  Statics& s = GetStatics();
  std::lock_guard lock(s.mutex);
  s.instance = std::static_pointer_cast<MainThreadDispatcher>(shared_from_this());
  s.initialised.store(true);
}

void MainThreadDispatcher::OnDestroy() {
  Statics& s = GetStatics();
  std::lock_guard lock(s.mutex);
  if (s.instance.get() == this) s.instance.reset();
}

void MainThreadDispatcher::Update() {
  {
    std::lock_guard lock(actionsLock_);
    currentActions_.clear();
    currentActions_.swap(actions_);
  }
  // No lock while they run: they may queue more, for the next frame. One
  // failing action is logged and does not cost the others their turn.
  for (Action& action : currentActions_) {
    try {
      action();
    } catch (...) {
      engine::Debug::LogException(std::current_exception());
    }
  }
  currentActions_.clear();

  {
    std::lock_guard lock(delayedLock_);
    currentDelayed_.clear();
    float now = engine::Time::time();
    size_t kept = 0;
    for (size_t i = 0; i < delayed_.size(); ++i) {
      if (delayed_[i].due <= now)
        currentDelayed_.push_back(std::move(delayed_[i]));
      else if (kept != i)
        delayed_[kept++] = std::move(delayed_[i]);
      else
        ++kept;
    }
    delayed_.resize(kept);
  }
  for (TimedEntry& entry : currentDelayed_) {
    try {
      entry.action();
    } catch (...) {
      engine::Debug::LogException(std::current_exception());
    }
  }
  currentDelayed_.clear();
}

}  // namespace moon::app
