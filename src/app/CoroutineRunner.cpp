/*
 * Runs enumerators as tracked records on one shared component, which is created when first needed.
 * The static Start fills a record, lists it in running_ and launches it through a
 * CoroutineRunnerRoutine; Run launches an existing record again. Each listed record stores its own
 * position in listIndex_, so lookup and removal need no search, and Add and Remove have to keep
 * the two in step. The stop methods only send a request to the records and leave the list as it
 * is.
 */
#include "app/CoroutineRunner.h"

#include "app/CoroutineRunnerRoutine.h"
#include "core/TypeInfo.h"
#include "engine/scene/GameObject.h"
#include "engine/time/Time.h"

namespace moon::app {

namespace {

// The slot owns the runner, so the object can outlive its destruction in the scene. That is why
// Instance tests IsDestroyed as well as null.
std::shared_ptr<CoroutineRunner>& InstanceSlot() {
  static std::shared_ptr<CoroutineRunner> instance;
  return instance;
}

}  // namespace

MOON_DEFINE_TYPE(CoroutineRunner, "", engine::MonoBehaviour, Sealed)

CoroutineRunner::CoroutineRunner() { running_.reserve(kListGrowth); }

std::shared_ptr<CoroutineRunner> CoroutineRunner::Instance() {
  // A reference to the slot, not a copy, so what Awake stores during AddComponent is visible here.
  // A replacement runner starts with an empty list of its own.
  std::shared_ptr<CoroutineRunner>& instance = InstanceSlot();
  if (!instance || instance->IsDestroyed()) {
    auto runner = engine::GameObject::Create(kObjectName)->AddComponent<CoroutineRunner>();
    instance = runner;  // Awake set it already; this also covers a runner that could not wake
  }
  return instance;
}

void CoroutineRunner::Awake() { InstanceSlot() = std::static_pointer_cast<CoroutineRunner>(shared_from_this()); }

// Gives frameStart_ a real value before the first Update.
void CoroutineRunner::Start() { frameStart_ = engine::Time::realtimeSinceStartup(); }

void CoroutineRunner::Update() {
  frameStart_ = engine::Time::realtimeSinceStartup();
  overBudget_ = false;
  // Budgeting applies only in frames where deltaTime exceeds the target: with a budget of 0.02
  // seconds, 0.03 turns it on and 0.015 does not.
  budgetingThisFrame_ = frameBudget_ > 0.0f && engine::Time::deltaTime() > frameBudget_;
}

std::shared_ptr<DelayedCall> CoroutineRunner::Start(std::shared_ptr<engine::IEnumerator> routine,
                                                    RoutineEndCallback endCallback, std::shared_ptr<core::Object> tag,
                                                    float timeoutSeconds) {
  std::shared_ptr<CoroutineRunner> runner = Instance();
  auto record = std::make_shared<DelayedCall>();
  record->currentRoutine_ = std::move(routine);
  record->endCallback_ = std::move(endCallback);
  record->tag_ = std::move(tag);
  record->startTime_ = engine::Time::time();
  // Zero stands for no deadline. A start at 12 with a timeout of 5 gives 17; a timeout of zero or
  // less gives 0.
  record->deadline_ = timeoutSeconds > 0.0f ? record->startTime_ + timeoutSeconds : 0.0f;
  // Listed before launching because the first step can run inside StartCoroutine, and the record
  // should have its place by then.
  runner->Add(record);
  runner->Launch(record);
  return record;
}

void CoroutineRunner::Launch(const std::shared_ptr<DelayedCall>& record) {
  auto self = std::static_pointer_cast<CoroutineRunner>(shared_from_this());
  auto stepper = std::make_shared<CoroutineRunnerRoutine>(self, record);
  std::shared_ptr<engine::Coroutine> handle = StartCoroutine(stepper);
  // Parked in its first step: the record has no engine coroutine until it is
  // resumed, so that nobody waiting on it goes on early.
  if (!stepper->parked()) record->engineCoroutine_ = std::move(handle);
}

// Does nothing for a null or finished record, or one whose engine coroutine is still going. A
// parked record has no engine coroutine and so gets through. The record is not added to the list
// again here.
void CoroutineRunner::Run(const std::shared_ptr<DelayedCall>& record) {
  if (!record || record->finished_) return;
  if (record->engineCoroutine_ && !record->engineCoroutine_->isDone()) return;
  Instance()->Launch(record);
}

int CoroutineRunner::RunningCount() { return static_cast<int>(Instance()->running_.size()); }

bool CoroutineRunner::IsRunning(const std::shared_ptr<DelayedCall>& record) {
  if (!record) return false;
  const auto& list = Instance()->running_;
  int index = record->listIndex_;
  // The index alone proves nothing, as it may come from the list of an earlier runner; the slot
  // has to hold this very record.
  return index >= 0 && static_cast<size_t>(index) < list.size() && list[static_cast<size_t>(index)] == record;
}

// A zero or negative argument switches budgeting off. Otherwise the rate becomes a frame time, 50
// frames per second giving 0.02 seconds, and Update applies it from its next call.
void CoroutineRunner::SetFrameBudget(float targetFramesPerSecond, float sliceSeconds) {
  std::shared_ptr<CoroutineRunner> runner = Instance();
  if (targetFramesPerSecond <= 0.0f || sliceSeconds <= 0.0f) {
    runner->frameBudget_ = 0.0f;
    runner->slice_ = 0.0f;
  } else {
    runner->frameBudget_ = 1.0f / targetFramesPerSecond;
    runner->slice_ = sliceSeconds;
  }
}

void CoroutineRunner::StopAll() {
  for (const auto& record : Instance()->running_) record->RequestStop();
}

void CoroutineRunner::StopAllWithTag(const std::shared_ptr<core::Object>& tag) {
  // Tags match by identity, not by value, and a null tag selects the records that have none.
  for (const auto& record : Instance()->running_)
    if (record->tag_.get() == tag.get()) record->RequestStop();
}

void CoroutineRunner::Add(const std::shared_ptr<DelayedCall>& record) {
  // Grows by a fixed step instead of the vector's own growth factor.
  if (running_.size() == running_.capacity()) running_.reserve(running_.capacity() + kListGrowth);
  record->listIndex_ = static_cast<int32_t>(running_.size());
  running_.push_back(record);
}

// Fills the gap with the last record, so the cost does not depend on the length but the order
// changes: removing B from A, B, C, D leaves A, D, C, with D's index set to 1. The argument must
// not refer to an element of running_ itself, since that slot is overwritten before the record is
// last used.
void CoroutineRunner::Remove(const std::shared_ptr<DelayedCall>& record) {
  int index = record->listIndex_;
  if (index < 0 || static_cast<size_t>(index) >= running_.size() || running_[static_cast<size_t>(index)] != record)
    return;
  size_t last = running_.size() - 1;
  if (static_cast<size_t>(index) != last) {
    running_[static_cast<size_t>(index)] = std::move(running_[last]);
    running_[static_cast<size_t>(index)]->listIndex_ = index;
  }
  running_.pop_back();
  // Marks the record as unlisted, which makes a second Remove return early and IsRunning answer
  // false.
  record->listIndex_ = -1;
}

}  // namespace moon::app
