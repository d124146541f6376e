/*
 * Starts and stops a script's coroutines and schedules its delayed by-name calls. Nothing is kept
 * here: each request goes to the current World together with this behaviour, which is how the
 * World tells one script's calls from another's. Starting work needs a current World, while
 * cancelling, stopping and asking use TryCurrent and do nothing, or answer false, when there is
 * none.
 */
#include "engine/scene/MonoBehaviour.h"

#include "core/Exception.h"
#include "core/TypeInfo.h"
#include "engine/log/Debug.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/World.h"

namespace moon::engine {

MOON_DEFINE_TYPE(MonoBehaviour, "UnityEngine", Behaviour)

MonoBehaviour::~MonoBehaviour() {
  // AddInvoke was given the raw this pointer, so calls still waiting must be dropped before the
  // object is gone.
  if (World* world = World::TryCurrent()) world->CancelInvokes(this, nullptr);
}

std::shared_ptr<Coroutine> MonoBehaviour::StartCoroutine(std::shared_ptr<IEnumerator> routine) {
  GameObject* go = gameObjectRaw();
  if (IsDestroyed() || go == nullptr) {
    Debug::LogError("Coroutine couldn't be started because the behaviour has been destroyed.");
    return nullptr;
  }
  if (!go->activeInHierarchy()) {
    Debug::LogError("Coroutine couldn't be started because the game object '" + go->name() + "' is inactive!");
    return nullptr;
  }
  return World::Current().coroutines().Start(this, std::move(routine));
}

void MonoBehaviour::StopCoroutine(const std::shared_ptr<Coroutine>& coroutine) {
  // Ownership is checked here because Stop receives only the handle, not who asked.
  if (!coroutine || coroutine->owner() != this) return;
  if (World* world = World::TryCurrent()) world->coroutines().Stop(coroutine);
}

// Goes straight to the private overload, since a rate of 0 would fail the public one's check.
void MonoBehaviour::Invoke(std::string_view methodName, float time) { InvokeRepeating(methodName, time, 0.0f, false); }

void MonoBehaviour::InvokeRepeating(std::string_view methodName, float time, float repeatRate) {
  // Written as a negated comparison so that NaN is rejected too.
  if (!(repeatRate > 0.00001f)) throw core::ArgumentError("Invoke repeat rate has to be larger than 0.00001F");
  InvokeRepeating(methodName, time, repeatRate, true);
}

void MonoBehaviour::InvokeRepeating(std::string_view methodName, float time, float repeatRate, bool repeating) {
  if (IsDestroyed()) return;
  const MessageHandlers* table = messageHandlers();
  const MessageHandlers::Handler* handler = table ? table->Find(methodName) : nullptr;
  if (handler == nullptr || handler->takes != MessageHandlers::Takes::Nothing) {
    Debug::LogError("Trying to Invoke method: " + GetType().Name() + "." + std::string(methodName) +
                    " couldn't be called.");
    return;
  }
  // A rate of 0 means one call only; repeating calls cannot carry it, as the public overload has
  // refused such rates.
  World::Current().AddInvoke(this, handler, time, repeating ? repeatRate : 0.0f);
}

void MonoBehaviour::CancelInvoke() {
  if (World* world = World::TryCurrent()) world->CancelInvokes(this, nullptr);
}

void MonoBehaviour::CancelInvoke(std::string_view methodName) {
  // The name goes by pointer because null already stands for all of this behaviour's calls.
  if (World* world = World::TryCurrent()) world->CancelInvokes(this, &methodName);
}

bool MonoBehaviour::IsInvoking() const {
  World* world = World::TryCurrent();
  return world != nullptr && world->HasInvoke(this, nullptr);
}

bool MonoBehaviour::IsInvoking(std::string_view methodName) const {
  World* world = World::TryCurrent();
  return world != nullptr && world->HasInvoke(this, &methodName);
}

}  // namespace moon::engine
