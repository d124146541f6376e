// TerrainCollider: the heightmap of a TerrainData, its corner at the
// object's position, spanning the data's size.
#pragma once

#include <memory>

#include "engine/physics/Collider.h"

namespace moon::engine {

class TerrainData;

class TerrainCollider : public Collider {
  MOON_OBJECT(TerrainCollider)

 public:
  TerrainCollider() = default;

  std::shared_ptr<TerrainData> terrainData() const { return data_; }
  // The heights are read when the shape is made: set the data again after
  // changing them.
  void SetTerrainData(std::shared_ptr<TerrainData> data);

  std::unique_ptr<btCollisionShape> MakeShape(const Vector3& scale) const override;
  Vector3 shapeCenter() const override;

 private:
  std::shared_ptr<TerrainData> data_;
};

}  // namespace moon::engine
