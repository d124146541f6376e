/*
 * Swaps the assigned mesh for a renamed clone on first access, after which sharedMesh() returns
 * that clone too.
 */
#include "engine/render/MeshFilter.h"

namespace moon::engine {

MOON_DEFINE_TYPE(MeshFilter, "UnityEngine", Component, Sealed)

std::shared_ptr<Mesh> MeshFilter::mesh() {
  if (shared_ && !ownsCopy_) {
    shared_ = shared_->Clone(shared_->name() + " Instance");
    ownsCopy_ = true;
  }
  return shared_;
}

}  // namespace moon::engine
