// MeshFilter: hands its object's mesh to the MeshRenderer beside it.
// `mesh` makes this filter's own copy of the shared mesh on first access;
// `sharedMesh` is the mesh as assigned.
#pragma once

#include <memory>

#include "engine/render/Mesh.h"
#include "engine/scene/Component.h"

namespace moon::engine {

class MeshFilter final : public Component {
  MOON_OBJECT(MeshFilter)

 public:
  MeshFilter() = default;

  const std::shared_ptr<Mesh>& sharedMesh() const { return shared_; }
  void SetSharedMesh(std::shared_ptr<Mesh> mesh) {
    shared_ = std::move(mesh);
    ownsCopy_ = false;
  }
  // The filter's own copy ("<name> Instance"), made once; none without a mesh.
  std::shared_ptr<Mesh> mesh();
  // Assigning makes `mesh` this filter's own.
  void SetMesh(std::shared_ptr<Mesh> mesh) {
    shared_ = std::move(mesh);
    ownsCopy_ = shared_ != nullptr;
  }

 private:
  std::shared_ptr<Mesh> shared_;
  bool ownsCopy_ = false;
};

}  // namespace moon::engine
