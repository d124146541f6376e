// Renderer: what makes an object visible: its materials, one per sub-mesh,
// and the flags the render pass reads. `materials`/`material` give this
// renderer's own copies, made once per slot on first access ("<name>
// (Instance)"); `sharedMaterials` are the materials as assigned.
// `isVisible` is true when the last frame's render pass (any camera) drew it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/math/Bounds.h"
#include "engine/math/Vector4.h"
#include "engine/render/Material.h"
#include "engine/scene/Component.h"

namespace moon::engine {

class Mesh;

enum class ShadowCastingMode { Off = 0, On = 1, TwoSided = 2, ShadowsOnly = 3 };

class Renderer : public Component {
  MOON_OBJECT(Renderer)

 public:
  ~Renderer() override;

  bool enabled() const { return enabled_; }
  void SetEnabled(bool enabled) { enabled_ = enabled; }

  const std::vector<std::shared_ptr<Material>>& sharedMaterials() const { return materials_; }
  void SetSharedMaterials(std::vector<std::shared_ptr<Material>> materials);
  std::shared_ptr<Material> sharedMaterial() const { return materials_.empty() ? nullptr : materials_[0]; }
  void SetSharedMaterial(std::shared_ptr<Material> material);
  const std::vector<std::shared_ptr<Material>>& materials();
  void SetMaterials(std::vector<std::shared_ptr<Material>> materials);
  std::shared_ptr<Material> material();
  void SetMaterial(std::shared_ptr<Material> material);

  // The mesh bounds in world space (the axis-aligned box of the moved box).
  Bounds bounds() const;
  bool isVisible() const { return visible_; }

  // -1 (or 65534/65535) for none.
  int lightmapIndex() const { return lightmapIndex_; }
  void SetLightmapIndex(int i) { lightmapIndex_ = i; }
  const Vector4& lightmapScaleOffset() const { return lightmapScaleOffset_; }
  void SetLightmapScaleOffset(const Vector4& v) { lightmapScaleOffset_ = v; }

  const std::string& sortingLayerName() const { return sortingLayerName_; }
  void SetSortingLayerName(std::string name) { sortingLayerName_ = std::move(name); }
  int sortingLayerID() const { return sortingLayerId_; }
  void SetSortingLayerID(int id) { sortingLayerId_ = id; }
  int sortingOrder() const { return sortingOrder_; }
  void SetSortingOrder(int order) { sortingOrder_ = order; }
  ShadowCastingMode shadowCastingMode() const { return shadowCasting_; }
  void SetShadowCastingMode(ShadowCastingMode m) { shadowCasting_ = m; }
  bool receiveShadows() const { return receiveShadows_; }
  void SetReceiveShadows(bool v) { receiveShadows_ = v; }

  // The mesh this renderer draws, none if it has none.
  virtual const Mesh* drawnMesh() const = 0;

 protected:
  Renderer();

 private:
  friend class RenderPipeline;

  bool enabled_ = true;
  bool visible_ = false;
  bool visibleThisFrame_ = false;
  std::vector<std::shared_ptr<Material>> materials_;
  std::vector<bool> ownCopies_;
  int lightmapIndex_ = -1;
  Vector4 lightmapScaleOffset_{1, 1, 0, 0};
  std::string sortingLayerName_ = "Default";
  int sortingLayerId_ = 0;
  int sortingOrder_ = 0;
  ShadowCastingMode shadowCasting_ = ShadowCastingMode::On;
  bool receiveShadows_ = true;
};

}  // namespace moon::engine
