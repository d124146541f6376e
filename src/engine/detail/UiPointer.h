// Where a screen point falls in a rect's local plane: straight through on
// overlay canvases (canvas units are screen pixels), along the camera's ray
// on camera and world canvases.
#pragma once

#include "engine/math/Vector2.h"

namespace moon::engine {

class RectTransform;

// False when the point's ray misses the rect's plane.
bool ScreenPointToLocalPoint(const RectTransform& rect, Vector2 screen, Vector2& local);
bool RectContainsScreenPoint(const RectTransform& rect, Vector2 screen);

}  // namespace moon::engine
