/*
 * Keeps one object across scene loads whose Update advances the tween kit first and the path
 * search second. Ensure can be called before each use of a kit, since it does nothing while that
 * object lives.
 */
#include "components/util/PlatformKitsDriver.h"

#include <memory>

#include "core/TypeInfo.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/World.h"
#include "engine/time/Time.h"
#include "platform/pathfinding/PathSearch.h"
#include "platform/tween/TweenKit.h"

namespace moon::components {

MOON_DEFINE_TYPE(PlatformKitsDriver, "", engine::MonoBehaviour, Sealed)

namespace {
// Weak, so that this pointer does not keep the object in memory. Ensure replaces it both when it
// has expired and when its object is marked destroyed.
std::weak_ptr<engine::GameObject> driverObject;
}  // namespace

void PlatformKitsDriver::Ensure() {
  auto object = driverObject.lock();
  if (object && !object->IsDestroyed()) return;
  object = engine::GameObject::Create(kObjectName);
  object->AddComponent<PlatformKitsDriver>();
  engine::World::DontDestroyOnLoad(object);
  driverObject = object;
}

void PlatformKitsDriver::Update() {
  // Both run even when the other fails; the first failure is logged by the
  // frame loop.
  std::exception_ptr failure;
  try {
    platform::tween::TweenKit::Shared().Update(engine::Time::deltaTime());
  } catch (...) {
    failure = std::current_exception();
  }
  platform::path::PathSearch::Shared().Update(engine::Time::frameCount());
  if (failure) std::rethrow_exception(failure);
}

}  // namespace moon::components
