/*
 * Converts a screen pixel to a rect's local coordinates and tests the result against its bounds.
 * Canvases not drawn as overlay use the root canvas's camera and a ray; without a usable camera,
 * the pixel is taken as a world position.
 */
#include "UiPointer.h"

#include <cmath>

#include "engine/math/Ray.h"
#include "engine/render/Camera.h"
#include "engine/scene/GameObject.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/RectTransform.h"

namespace moon::engine {

bool ScreenPointToLocalPoint(const RectTransform& rect, Vector2 screen, Vector2& local) {
  std::shared_ptr<Camera> cam;
  if (auto canvas = rect.GetComponentInParent<Canvas>(); canvas && !canvas->drawsAsOverlay()) {
    cam = canvas->rootCanvas()->worldCamera();
    if (cam && cam->IsDestroyed()) cam = nullptr;
  }
  if (!cam) {
    const Vector3 p = rect.InverseTransformPoint({screen.x, screen.y, 0});
    local = {p.x, p.y};
    return true;
  }
  const Ray ray = cam->ScreenPointToRay({screen.x, screen.y, 0});
  const Vector3 normal = rect.TransformDirection({0, 0, -1});
  const float facing = Vector3::Dot(ray.direction, normal);
  // A ray nearly parallel to the plane would make the division below blow up.
  if (std::fabs(facing) < 1e-6f) return false;
  const float t = Vector3::Dot(rect.position() - ray.origin, normal) / facing;
  // A negative distance puts the plane behind the ray's start, so nothing there can be hit.
  if (t < 0) return false;
  const Vector3 p = rect.InverseTransformPoint(ray.origin + ray.direction * t);
  local = {p.x, p.y};
  return true;
}

bool RectContainsScreenPoint(const RectTransform& rect, Vector2 screen) {
  Vector2 local;
  return ScreenPointToLocalPoint(rect, screen, local) && rect.rect().Contains(local);
}

}  // namespace moon::engine
