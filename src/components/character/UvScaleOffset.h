// UvScaleOffset: moves a texture coordinate into a sub-rectangle of an atlas
// by a scale and an offset on each axis.
#pragma once

#include <string>

#include "engine/math/Vector2.h"

namespace moon::components {

struct UvScaleOffset {
  float scaleU = 0.0f;
  float offsetU = 0.0f;
  float scaleV = 0.0f;
  float offsetV = 0.0f;

  constexpr UvScaleOffset() = default;
  constexpr UvScaleOffset(float scaleU_, float offsetU_, float scaleV_, float offsetV_)
      : scaleU(scaleU_), offsetU(offsetU_), scaleV(scaleV_), offsetV(offsetV_) {}

  // The transform onto the rectangle from (uMin, vMin) to (uMax, vMax).
  static constexpr UvScaleOffset FromCorners(float uMin, float vMin, float uMax, float vMax) {
    return {uMax - uMin, uMin, vMax - vMin, vMin};
  }

  constexpr engine::Vector2 Apply(const engine::Vector2& uv) const {
    return {offsetU + scaleU * uv.x, offsetV + scaleV * uv.y};
  }

  // "UvScaleOffset(scaleU, offsetU, scaleV, offsetV)", each with four
  // decimals and a dot whatever the locale.
  std::string ToString() const;

  constexpr bool operator==(const UvScaleOffset&) const = default;
};

}  // namespace moon::components
