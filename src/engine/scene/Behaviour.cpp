/*
 * Stores a changed enabled flag first, then tells the current world, if any; setting the same
 * value again does nothing.
 */
#include "engine/scene/Behaviour.h"

#include "core/TypeInfo.h"
#include "engine/scene/World.h"

namespace moon::engine {

MOON_DEFINE_TYPE(Behaviour, "UnityEngine", Component)

void Behaviour::SetEnabled(bool enabled) {
  if (enabled_ == enabled) return;
  enabled_ = enabled;
  if (World* world = World::TryCurrent()) world->OnEnabledChanged(*this);
}

}  // namespace moon::engine
