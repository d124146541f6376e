/*
 * Gives each engine object an id as it is constructed, builds its text form from the name and full
 * type name, and leaves both kinds of destruction to World.
 */
#include "engine/EngineObject.h"

#include <atomic>

#include "engine/scene/World.h"

namespace moon::engine {

namespace {

int NextInstanceId() {
  // Atomic, so objects constructed on different threads draw different ids; the first one is 1.
  static std::atomic<int> next{0};
  int id = ++next;
  if (id == 0) id = ++next;  // after a wrap, 0 still means "none"
  return id;
}

}  // namespace

MOON_DEFINE_NAMED_TYPE(EngineObject, "Object", "UnityEngine", core::Object)

EngineObject::EngineObject() : instanceId_(NextInstanceId()) {}

EngineObject::EngineObject(std::string name) : name_(std::move(name)), instanceId_(NextInstanceId()) {}

std::string EngineObject::ToString() const {
  if (destroyed_) return "null";
  return name_ + " (" + GetType().FullName() + ")";
}

void EngineObject::Destroy(const std::shared_ptr<EngineObject>& object, float delay) { World::Destroy(object, delay); }

void EngineObject::DestroyImmediate(const std::shared_ptr<EngineObject>& object) { World::DestroyImmediate(object); }

}  // namespace moon::engine
