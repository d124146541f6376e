#include "engine/scene/MonoBehaviour.h"

#include "core/TypeInfo.h"
#include "engine/log/Debug.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/World.h"

namespace moon::engine {

MOON_DEFINE_TYPE(MonoBehaviour, "UnityEngine", Behaviour)

MonoBehaviour::~MonoBehaviour() = default;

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
  if (!coroutine || coroutine->owner() != this) return;
  if (World* world = World::TryCurrent()) world->coroutines().Stop(coroutine);
}

}  // namespace moon::engine
