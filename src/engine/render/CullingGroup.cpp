/*
 * Tells a caller which of its bounding spheres a camera can see. Each query checks that the camera
 * is live, builds a frustum from its matrices and tests spheres against it, so no result is kept
 * between calls. The span given to SetBoundingSpheres must stay valid until it is replaced or
 * Dispose drops it.
 */
#include "engine/render/CullingGroup.h"

#include <string>

#include "core/Exception.h"
#include "engine/render/Camera.h"
#include "engine/render/Frustum.h"

namespace moon::engine {

void CullingGroup::SetBoundingSpheres(std::span<BoundingSphere> spheres) {
  spheres_ = spheres;
  count_ = static_cast<int>(spheres.size());
}

void CullingGroup::SetBoundingSphereCount(int count) {
  if (count < 0 || static_cast<size_t>(count) > spheres_.size())
    throw core::ArgumentOutOfRangeError("CullingGroup sphere count " + std::to_string(count) + " is outside 0.." +
                                        std::to_string(spheres_.size()));
  count_ = count;
}

namespace {
bool CameraLive(const Camera* c) { return c != nullptr && !c->IsDestroyed() && c->isActiveAndEnabled(); }
}  // namespace

bool CullingGroup::IsVisible(int index) const {
  if (index < 0 || index >= count_)
    throw core::ArgumentOutOfRangeError("CullingGroup has no sphere " + std::to_string(index));
  if (!CameraLive(camera_.get())) return false;
  Frustum f = Frustum::FromMatrix(camera_->projectionMatrix() * camera_->worldToCameraMatrix());
  const BoundingSphere& s = spheres_[static_cast<size_t>(index)];
  return f.Intersects(s.position, s.radius);
}

// One frustum serves the whole scan. Without a live camera every sphere counts as unseen, so
// asking for hidden ones yields all indices from firstIndex that fit, and asking for visible ones
// yields none. A full result ends the scan early; the next call can start one past the last index
// written.
int CullingGroup::QueryIndices(bool visible, std::span<int> result, int firstIndex) const {
  if (firstIndex < 0) throw core::ArgumentOutOfRangeError("CullingGroup.QueryIndices: firstIndex is negative");
  bool live = CameraLive(camera_.get());
  Frustum f;
  if (live) f = Frustum::FromMatrix(camera_->projectionMatrix() * camera_->worldToCameraMatrix());
  size_t n = 0;
  for (int i = firstIndex; i < count_ && n < result.size(); ++i) {
    const BoundingSphere& s = spheres_[static_cast<size_t>(i)];
    bool seen = live && f.Intersects(s.position, s.radius);
    if (seen == visible) result[n++] = i;
  }
  return static_cast<int>(n);
}

void CullingGroup::Dispose() {
  camera_.reset();
  spheres_ = {};
  count_ = 0;
}

}  // namespace moon::engine
