// SkinnedMeshRenderer: draws its own mesh bent by bones. Each vertex moves
// by the weighted sum of (bone's local-to-world x bind pose) over its bone
// weights, then into this renderer's object space. Without bones or bone
// weights the mesh is drawn as it stands.
#pragma once

#include <memory>
#include <vector>

#include "engine/math/Bounds.h"
#include "engine/render/Mesh.h"
#include "engine/render/Renderer.h"
#include "engine/scene/Transform.h"

namespace moon::engine {

enum class SkinQuality { Auto = 0, Bone1 = 1, Bone2 = 2, Bone4 = 4 };

class SkinnedMeshRenderer final : public Renderer {
  MOON_OBJECT(SkinnedMeshRenderer)

 public:
  SkinnedMeshRenderer() = default;

  const std::shared_ptr<Mesh>& sharedMesh() const { return mesh_; }
  void SetSharedMesh(std::shared_ptr<Mesh> mesh) { mesh_ = std::move(mesh); }
  const std::vector<std::shared_ptr<Transform>>& bones() const { return bones_; }
  void SetBones(std::vector<std::shared_ptr<Transform>> bones) { bones_ = std::move(bones); }
  const std::shared_ptr<Transform>& rootBone() const { return rootBone_; }
  void SetRootBone(std::shared_ptr<Transform> bone) { rootBone_ = std::move(bone); }
  SkinQuality quality() const { return quality_; }
  void SetQuality(SkinQuality q) { quality_ = q; }
  bool updateWhenOffscreen() const { return updateWhenOffscreen_; }
  void SetUpdateWhenOffscreen(bool v) { updateWhenOffscreen_ = v; }

  const Mesh* drawnMesh() const override { return mesh_.get(); }
  // The skinned vertices and normals in this renderer's object space; false
  // when there is nothing to skin (no bones, weights or bind poses).
  bool Skin(std::vector<Vector3>& vertices, std::vector<Vector3>& normals) const;
  // The mesh with the current pose baked into `out`.
  void BakeMesh(Mesh& out) const;

 private:
  std::shared_ptr<Mesh> mesh_;
  std::vector<std::shared_ptr<Transform>> bones_;
  std::shared_ptr<Transform> rootBone_;
  SkinQuality quality_ = SkinQuality::Auto;
  bool updateWhenOffscreen_ = false;
};

}  // namespace moon::engine
