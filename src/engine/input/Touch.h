// Touch: one finger's contact on the screen during a frame (positions in pixels).
#pragma once

#include "engine/input/TouchPhase.h"
#include "engine/math/Vector2.h"

namespace moon::engine {

struct Touch {
  int fingerId = 0;
  Vector2 position;
  Vector2 rawPosition;
  Vector2 deltaPosition;
  float deltaTime = 0.0f;
  int tapCount = 0;
  TouchPhase phase = TouchPhase::Began;
};

}  // namespace moon::engine
