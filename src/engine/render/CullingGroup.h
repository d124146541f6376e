// CullingGroup: bounding spheres tested against a target camera's frustum.
// The spheres are the caller's array, read in place: moving a sphere needs
// no call. Queries test against the camera as it stands now.
#pragma once

#include <memory>
#include <span>

#include "engine/math/Vector3.h"

namespace moon::engine {

class Camera;

struct BoundingSphere {
  Vector3 position;
  float radius = 0.0f;
};

class CullingGroup {
 public:
  CullingGroup() = default;
  ~CullingGroup() = default;
  CullingGroup(const CullingGroup&) = delete;
  CullingGroup& operator=(const CullingGroup&) = delete;

  const std::shared_ptr<Camera>& targetCamera() const { return camera_; }
  void SetTargetCamera(std::shared_ptr<Camera> camera) { camera_ = std::move(camera); }
  // The array stays the caller's; the count starts as its length.
  void SetBoundingSpheres(std::span<BoundingSphere> spheres);
  // At most the array's length (ArgumentOutOfRangeError otherwise).
  void SetBoundingSphereCount(int count);
  int boundingSphereCount() const { return count_; }

  // Whether sphere `index` meets the target camera's frustum; false without
  // a live, enabled camera. An index outside the count is an ArgumentOutOfRangeError.
  bool IsVisible(int index) const;
  // Writes the indices from `firstIndex` on whose visibility equals
  // `visible` into `result`, up to its size; returns how many.
  int QueryIndices(bool visible, std::span<int> result, int firstIndex = 0) const;

  // Lets go of the camera and the spheres.
  void Dispose();

 private:
  std::shared_ptr<Camera> camera_;
  std::span<BoundingSphere> spheres_;
  int count_ = 0;
};

}  // namespace moon::engine
