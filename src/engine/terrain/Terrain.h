// Terrain: places a TerrainData in the scene at its object's position.
// The height field is not drawn by the renderer; its data, lightmap fields
// and height sampling are all there.
#pragma once

#include <memory>
#include <vector>

#include "engine/math/Vector3.h"
#include "engine/math/Vector4.h"
#include "engine/render/Material.h"
#include "engine/scene/Behaviour.h"
#include "engine/terrain/TerrainData.h"

namespace moon::engine {

class Terrain final : public Behaviour {
  MOON_OBJECT(Terrain)

 public:
  Terrain() = default;

  // The first enabled terrain on an active object, and all of them.
  static std::shared_ptr<Terrain> activeTerrain();
  static std::vector<std::shared_ptr<Terrain>> activeTerrains();

  const std::shared_ptr<TerrainData>& terrainData() const { return data_; }
  void SetTerrainData(std::shared_ptr<TerrainData> d) { data_ = std::move(d); }
  const std::shared_ptr<Material>& materialTemplate() const { return materialTemplate_; }
  void SetMaterialTemplate(std::shared_ptr<Material> m) { materialTemplate_ = std::move(m); }

  int lightmapIndex() const { return lightmapIndex_; }
  void SetLightmapIndex(int i) { lightmapIndex_ = i; }
  const Vector4& lightmapScaleOffset() const { return lightmapScaleOffset_; }
  void SetLightmapScaleOffset(const Vector4& v) { lightmapScaleOffset_ = v; }

  bool drawTreesAndFoliage() const { return drawTreesAndFoliage_; }
  void SetDrawTreesAndFoliage(bool v) { drawTreesAndFoliage_ = v; }
  float treeDistance() const { return treeDistance_; }
  void SetTreeDistance(float v) { treeDistance_ = v; }
  float treeBillboardDistance() const { return treeBillboardDistance_; }
  void SetTreeBillboardDistance(float v) { treeBillboardDistance_ = v; }
  float detailObjectDistance() const { return detailObjectDistance_; }
  void SetDetailObjectDistance(float v) { detailObjectDistance_ = v; }
  float detailObjectDensity() const { return detailObjectDensity_; }
  void SetDetailObjectDensity(float v) { detailObjectDensity_ = v; }
  float basemapDistance() const { return basemapDistance_; }
  void SetBasemapDistance(float v) { basemapDistance_ = v; }
  float heightmapPixelError() const { return heightmapPixelError_; }
  void SetHeightmapPixelError(float v) { heightmapPixelError_ = v; }
  bool castShadows() const { return castShadows_; }
  void SetCastShadows(bool v) { castShadows_ = v; }
  int heightmapMaximumLOD() const { return heightmapMaximumLOD_; }
  void SetHeightmapMaximumLOD(int v) { heightmapMaximumLOD_ = v; }
  float treeCrossFadeLength() const { return treeCrossFadeLength_; }
  void SetTreeCrossFadeLength(float v) { treeCrossFadeLength_ = v; }
  int treeMaximumFullLODCount() const { return treeMaximumFullLODCount_; }
  void SetTreeMaximumFullLODCount(int v) { treeMaximumFullLODCount_ = v; }

  // Appends a tree to the data's instances; its prototype must exist
  // (ArgumentError), and without data it is a NullReferenceError.
  void AddTreeInstance(const TreeInstance& tree);

  // The terrain's corner in the world.
  Vector3 GetPosition() const;
  // World height of the surface under `worldPosition`, relative to the
  // terrain's own height; 0 without data.
  float SampleHeight(const Vector3& worldPosition) const;

 private:
  std::shared_ptr<TerrainData> data_;
  std::shared_ptr<Material> materialTemplate_;
  int lightmapIndex_ = -1;
  Vector4 lightmapScaleOffset_{1, 1, 0, 0};
  bool drawTreesAndFoliage_ = true;
  float treeDistance_ = 5000.0f;
  float treeBillboardDistance_ = 50.0f;
  float detailObjectDistance_ = 80.0f;
  float detailObjectDensity_ = 1.0f;
  float basemapDistance_ = 1000.0f;
  float heightmapPixelError_ = 5.0f;
  bool castShadows_ = true;
  int heightmapMaximumLOD_ = 0;
  float treeCrossFadeLength_ = 5.0f;
  int treeMaximumFullLODCount_ = 50;
};

}  // namespace moon::engine
