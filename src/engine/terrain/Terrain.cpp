/*
 * Finds the enabled terrains on active objects through the world's object list, and passes tree
 * and height requests on to the attached terrain data.
 */
#include "engine/terrain/Terrain.h"

#include "core/Exception.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/World.h"

namespace moon::engine {

MOON_DEFINE_TYPE(Terrain, "UnityEngine", Behaviour, Sealed)

std::shared_ptr<Terrain> Terrain::activeTerrain() {
  // With several enabled terrains the one whose object was created first wins.
  for (auto& t : World::FindObjectsOfType<Terrain>())
    if (t->enabled()) return t;
  return nullptr;
}

std::vector<std::shared_ptr<Terrain>> Terrain::activeTerrains() {
  std::vector<std::shared_ptr<Terrain>> out;
  for (auto& t : World::FindObjectsOfType<Terrain>())
    if (t->enabled()) out.push_back(std::move(t));
  return out;
}

Vector3 Terrain::GetPosition() const {
  GameObject* go = gameObjectRaw();
  return go ? go->transformRef().position() : Vector3::zero();
}

void Terrain::AddTreeInstance(const TreeInstance& tree) {
  if (!data_) throw core::NullReferenceError("The terrain has no terrain data");
  data_->AddTreeInstance(tree);
}

float Terrain::SampleHeight(const Vector3& worldPosition) const {
  if (!data_) return 0.0f;
  Vector3 local = worldPosition - GetPosition();
  const Vector3& size = data_->size();
  // Turns the offset into a fraction of the size: x 60 on a terrain at 10 with size 200 gives
  // 0.25. Rotation and scale play no part, and the terrain's own y is not added.
  return data_->GetInterpolatedHeight(local.x / size.x, local.z / size.z);
}

}  // namespace moon::engine
