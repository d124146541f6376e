// UIVertex: one vertex of a UI or text mesh, as the engine lays it out.
#pragma once

#include "engine/math/Color32.h"
#include "engine/math/Vector2.h"
#include "engine/math/Vector3.h"
#include "engine/math/Vector4.h"

namespace moon::engine {

struct UIVertex {
  Vector3 position;
  Vector3 normal{0.0f, 0.0f, -1.0f};
  Vector4 tangent{1.0f, 0.0f, 0.0f, -1.0f};
  Color32 color{255, 255, 255, 255};
  Vector2 uv0, uv1, uv2, uv3;

  // The vertex the engine starts from: origin, white, facing the viewer.
  static UIVertex simpleVert() { return {}; }
};

}  // namespace moon::engine
