#include "engine/scene/Behaviour.h"

#include "core/TypeInfo.h"
#include "engine/scene/World.h"

namespace moon::engine {

const core::TypeInfo& Behaviour::StaticType() {
  static const auto type =
      core::TypeInfo::CreateClass("Behaviour", "UnityEngine", &Component::StaticType(), core::TypeFlags::None);
  return *type;
}

void Behaviour::SetEnabled(bool enabled) {
  if (enabled_ == enabled) return;
  enabled_ = enabled;
  if (World* world = World::TryCurrent()) world->OnEnabledChanged(*this);
}

}  // namespace moon::engine
