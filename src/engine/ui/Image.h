// Image: a sprite drawn in the rect: stretched (Simple), nine-sliced by the
// sprite's border (Sliced), repeated at its size (Tiled), or cut by a fill
// amount horizontally, vertically or radially from an origin (Filled).
// Without a sprite it is a plain rectangle of its colour. As a layout
// element it prefers the sprite's size (the border's for sliced and tiled).
// RawImage: a texture drawn over the rect with a uvRect.
#pragma once

#include <memory>

#include "engine/render/Sprite.h"
#include "engine/render/Texture.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/Layout.h"

namespace moon::engine {

class Image final : public MaskableGraphic, public ContentLayoutElement {
  MOON_OBJECT(Image)

 public:
  enum class Type { Simple = 0, Sliced = 1, Tiled = 2, Filled = 3 };
  enum class FillMethod { Horizontal = 0, Vertical = 1, Radial90 = 2, Radial180 = 3, Radial360 = 4 };
  // Fill origins by method: horizontal Left 0, Right 1; vertical Bottom 0,
  // Top 1; radial 90 BottomLeft 0, TopLeft 1, TopRight 2, BottomRight 3;
  // radial 180 and 360 Bottom 0, Left 1, Top 2, Right 3.

  const std::shared_ptr<Sprite>& sprite() const { return sprite_; }
  void SetSprite(std::shared_ptr<Sprite> s);
  // Shown in place of the sprite while set.
  const std::shared_ptr<Sprite>& overrideSprite() const { return override_ ? override_ : sprite_; }
  void SetOverrideSprite(std::shared_ptr<Sprite> s);
  Type type() const { return type_; }
  void SetType(Type t) { SetProperty(type_, t, true); }
  bool fillCenter() const { return fillCenter_; }
  void SetFillCenter(bool v) { SetProperty(fillCenter_, v); }
  FillMethod fillMethod() const { return fillMethod_; }
  void SetFillMethod(FillMethod m);
  float fillAmount() const { return fillAmount_; }
  // Clamped to 0..1.
  void SetFillAmount(float v);
  bool fillClockwise() const { return fillClockwise_; }
  void SetFillClockwise(bool v) { SetProperty(fillClockwise_, v); }
  int fillOrigin() const { return fillOrigin_; }
  // Out of range for the method is an ArgumentOutOfRangeError.
  void SetFillOrigin(int origin);
  // Sprite pixels per canvas unit.
  float pixelsPerUnit() const;
  bool hasBorder() const;

  std::shared_ptr<Texture> mainTexture() const override;

  float preferredWidth() const override { return Preferred(0); }
  float preferredHeight() const override { return Preferred(1); }

 protected:
  void OnPopulateMesh(VertexHelper& vh) override;

 private:
  float Preferred(int axis) const;
  void Simple(VertexHelper& vh, const Sprite* s) const;
  void Sliced(VertexHelper& vh, const Sprite& s) const;
  void Tiled(VertexHelper& vh, const Sprite& s) const;
  void Filled(VertexHelper& vh, const Sprite* s) const;

  std::shared_ptr<Sprite> sprite_;
  std::shared_ptr<Sprite> override_;
  Type type_ = Type::Simple;
  bool fillCenter_ = true;
  FillMethod fillMethod_ = FillMethod::Radial360;
  float fillAmount_ = 1.0f;
  bool fillClockwise_ = true;
  int fillOrigin_ = 0;
};

class RawImage final : public MaskableGraphic {
  MOON_OBJECT(RawImage)

 public:
  const std::shared_ptr<Texture>& texture() const { return texture_; }
  void SetTexture(std::shared_ptr<Texture> t);
  const Rect& uvRect() const { return uvRect_; }
  void SetUvRect(const Rect& r);
  std::shared_ptr<Texture> mainTexture() const override { return texture_; }

 protected:
  void OnPopulateMesh(VertexHelper& vh) override;

 private:
  std::shared_ptr<Texture> texture_;
  Rect uvRect_{0, 0, 1, 1};
};

// Mask: its object's graphic limits where the graphics below it draw (a
// stencil of the graphic's shape); the graphic itself shows only when
// showMaskGraphic.
class Mask final : public UIBehaviour {
  MOON_OBJECT(Mask)

 public:
  bool showMaskGraphic() const { return showMaskGraphic_; }
  void SetShowMaskGraphic(bool v) { showMaskGraphic_ = v; }
  // Active, with a graphic to mask by.
  bool MaskEnabled() const;

 private:
  bool showMaskGraphic_ = true;
};

// RectMask2D: graphics below it draw only inside its rect; those wholly
// outside are not drawn at all.
class RectMask2D final : public UIBehaviour {
  MOON_OBJECT(RectMask2D)
};

}  // namespace moon::engine
