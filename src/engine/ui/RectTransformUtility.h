// RectTransformUtility: screen points onto a rect's plane, through the
// camera a canvas is seen by (none for an overlay canvas, whose units are
// screen pixels).
#pragma once

#include "engine/math/Vector2.h"
#include "engine/math/Vector3.h"

namespace moon::engine {

class Camera;
class RectTransform;

class RectTransformUtility {
 public:
  RectTransformUtility() = delete;

  // Where the ray through the screen point meets the rect's plane; false
  // when it runs parallel to the plane or the plane lies behind it.
  static bool ScreenPointToWorldPointInRectangle(const RectTransform& rect, Vector2 screenPoint, const Camera* cam,
                                                 Vector3& worldPoint);
  // The same point in the rect's local space.
  static bool ScreenPointToLocalPointInRectangle(const RectTransform& rect, Vector2 screenPoint, const Camera* cam,
                                                 Vector2& localPoint);
};

}  // namespace moon::engine
