/*
 * Casts a ray through a screen point and meets it with the plane of a rect, in world space or,
 * building on that, in the rect's own space. The plane is endless, so a hit may lie outside the
 * rect's edges, and a failed call leaves the output at zero.
 */
#include "engine/ui/RectTransformUtility.h"

#include <cmath>

#include "engine/math/Ray.h"
#include "engine/render/Camera.h"
#include "engine/ui/RectTransform.h"

namespace moon::engine {

bool RectTransformUtility::ScreenPointToWorldPointInRectangle(const RectTransform& rect, Vector2 screenPoint,
                                                              const Camera* cam, Vector3& worldPoint) {
  worldPoint = {};
  // Without a camera the screen is the world's xy plane, seen down +z.
  const Ray ray = cam ? cam->ScreenPointToRay({screenPoint.x, screenPoint.y, 0})
                      : Ray({screenPoint.x, screenPoint.y, -100.0f}, {0, 0, 1});
  const Vector3 normal = rect.rotation() * Vector3{0, 0, -1};
  const float facing = Vector3::Dot(ray.direction, normal);
  if (std::fabs(facing) < 1e-6f) return false;
  // The normal's sign cancels out, so a rect seen from behind is hit too. Without a camera, an
  // unrotated rect at z 0 lies at distance 100.
  const float distance = Vector3::Dot(rect.position() - ray.origin, normal) / facing;
  if (distance < 0) return false;
  worldPoint = ray.GetPoint(distance);
  return true;
}

bool RectTransformUtility::ScreenPointToLocalPointInRectangle(const RectTransform& rect, Vector2 screenPoint,
                                                              const Camera* cam, Vector2& localPoint) {
  localPoint = {};
  Vector3 world;
  if (!ScreenPointToWorldPointInRectangle(rect, screenPoint, cam, world)) return false;
  const Vector3 local = rect.InverseTransformPoint(world);
  localPoint = {local.x, local.y};
  return true;
}

}  // namespace moon::engine
