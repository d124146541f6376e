// Sprite: a rectangle of a texture (pixels, bottom-left origin) with a
// pivot (normalised) and a size in world units (pixelsPerUnit). Its border
// (pixels from the left, bottom, right and top edges) marks the parts a
// sliced image keeps unstretched.
#pragma once

#include <memory>

#include "engine/EngineObject.h"
#include "engine/math/Bounds.h"
#include "engine/math/Rect.h"
#include "engine/math/Vector2.h"
#include "engine/math/Vector4.h"
#include "engine/render/Texture2D.h"

namespace moon::engine {

class Sprite final : public EngineObject {
  MOON_OBJECT(Sprite)

 public:
  // A rectangle outside the texture, or pixelsPerUnit <= 0, is an ArgumentError.
  // A border that is negative or wider than the rectangle is an ArgumentError.
  static std::shared_ptr<Sprite> Create(std::shared_ptr<Texture2D> texture, const Rect& rect,
                                        const Vector2& pivot = {0.5f, 0.5f}, float pixelsPerUnit = 100.0f,
                                        const Vector4& border = {});
  Sprite(std::shared_ptr<Texture2D> texture, const Rect& rect, const Vector2& pivot, float pixelsPerUnit);

  const std::shared_ptr<Texture2D>& texture() const { return texture_; }
  const Rect& rect() const { return rect_; }
  const Rect& textureRect() const { return rect_; }
  // The pivot in pixels from the rectangle's corner.
  Vector2 pivot() const { return {pivot_.x * rect_.width, pivot_.y * rect_.height}; }
  float pixelsPerUnit() const { return ppu_; }
  // Left, bottom, right, top.
  const Vector4& border() const { return border_; }
  // In local units around the pivot.
  Bounds bounds() const;

 private:
  std::shared_ptr<Texture2D> texture_;
  Rect rect_;
  Vector2 pivot_;
  float ppu_;
  Vector4 border_;
};

}  // namespace moon::engine
