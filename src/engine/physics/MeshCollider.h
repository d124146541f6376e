// MeshCollider: the triangles of a mesh. A concave mesh collides only as a
// static collider (or a kinematic body's); on a moving body it needs
// `convex`, which uses the hull of the mesh's vertices. Ray casts meet a
// triangle from its front only, the side (v1 - v0) x (v2 - v0) points to.
#pragma once

#include <memory>

#include "engine/physics/Collider.h"

namespace moon::engine {

class Mesh;

class MeshCollider : public Collider {
  MOON_OBJECT(MeshCollider)

 public:
  MeshCollider() = default;

  std::shared_ptr<Mesh> sharedMesh() const { return mesh_; }
  // The triangles are read when the shape is made: set the mesh again after
  // changing it.
  void SetSharedMesh(std::shared_ptr<Mesh> mesh);
  bool convex() const { return convex_; }
  void SetConvex(bool value);

  std::unique_ptr<btCollisionShape> MakeShape(const Vector3& scale) const override;

 private:
  std::shared_ptr<Mesh> mesh_;
  bool convex_ = false;
};

}  // namespace moon::engine
