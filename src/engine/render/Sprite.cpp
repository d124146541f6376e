/*
 * Builds sprites and works out their extent in world units. Create first runs the constructor,
 * which checks the texture, scale and rectangle and takes over the texture's name, and then checks
 * and stores the border. A failed check in either throws before the caller gets a sprite.
 */
#include "engine/render/Sprite.h"

#include "core/Exception.h"

namespace moon::engine {

MOON_DEFINE_TYPE(Sprite, "UnityEngine", EngineObject, Sealed)

std::shared_ptr<Sprite> Sprite::Create(std::shared_ptr<Texture2D> texture, const Rect& rect, const Vector2& pivot,
                                       float pixelsPerUnit, const Vector4& border) {
  auto sprite = std::make_shared<Sprite>(std::move(texture), rect, pivot, pixelsPerUnit);
  // Left plus right must fit the width, bottom plus top the height: a rectangle 40 wide takes 20
  // and 20, but not 25 and 20.
  if (border.x < 0 || border.y < 0 || border.z < 0 || border.w < 0 || border.x + border.z > rect.width ||
      border.y + border.w > rect.height)
    throw core::ArgumentError("Sprite border does not fit its rectangle");
  sprite->border_ = border;
  return sprite;
}

Sprite::Sprite(std::shared_ptr<Texture2D> texture, const Rect& rect, const Vector2& pivot, float pixelsPerUnit)
    : texture_(std::move(texture)), rect_(rect), pivot_(pivot), ppu_(pixelsPerUnit) {
  // This comes first because the rectangle check reads the texture's size.
  if (!texture_) throw core::ArgumentError("A sprite needs a texture");
  if (pixelsPerUnit <= 0.0f) throw core::ArgumentError("Sprite pixelsPerUnit must be positive");
  if (rect.x < 0 || rect.y < 0 || rect.width <= 0 || rect.height <= 0 || rect.xMax() > texture_->width() ||
      rect.yMax() > texture_->height())
    throw core::ArgumentError("Sprite rectangle is outside its " + std::to_string(texture_->width()) + "x" +
                              std::to_string(texture_->height()) + " texture");
  SetName(texture_->name());
}

Bounds Sprite::bounds() const {
  Vector2 size(rect_.width / ppu_, rect_.height / ppu_);
  // The box is placed relative to the pivot. A 200x100 rectangle at 100 pixels per unit measures
  // 2x1; pivot (0, 0) puts its centre at (1, 0.5), pivot (0.5, 0.5) at the origin.
  Vector2 centre(size.x * (0.5f - pivot_.x), size.y * (0.5f - pivot_.y));
  return Bounds(Vector3(centre.x, centre.y, 0), Vector3(size.x, size.y, 0));
}

}  // namespace moon::engine
