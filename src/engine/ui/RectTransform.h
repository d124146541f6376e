// RectTransform: a Transform placed by a rectangle relative to its parent's
// rectangle. Anchors (normalised, min and max per axis) mark two points in
// the parent's rect; the rect spans the anchors plus sizeDelta, and its pivot
// sits anchoredPosition away from the anchor reference point (the anchors
// interpolated by the pivot). The local position is the stored placement;
// anchoredPosition is read from it, and a change of a parent's rect keeps
// each child's anchoredPosition. A parent that is not a RectTransform counts
// as a rect of size zero.
#pragma once

#include <memory>

#include "engine/math/Rect.h"
#include "engine/math/Vector2.h"
#include "engine/math/Vector3.h"
#include "engine/scene/Transform.h"

namespace moon::engine {

class RectTransform final : public Transform {
  MOON_OBJECT(RectTransform)

 public:
  enum class Edge { Left = 0, Right = 1, Top = 2, Bottom = 3 };
  enum class Axis { Horizontal = 0, Vertical = 1 };

  RectTransform() = default;

  const Vector2& anchorMin() const { return anchorMin_; }
  void SetAnchorMin(const Vector2& v);
  const Vector2& anchorMax() const { return anchorMax_; }
  void SetAnchorMax(const Vector2& v);
  const Vector2& pivot() const { return pivot_; }
  void SetPivot(const Vector2& v);
  const Vector2& sizeDelta() const { return sizeDelta_; }
  void SetSizeDelta(const Vector2& v);
  Vector2 anchoredPosition() const;
  void SetAnchoredPosition(const Vector2& v);
  Vector3 anchoredPosition3D() const;
  void SetAnchoredPosition3D(const Vector3& v);
  // The lower-left and upper-right corners relative to the anchors.
  Vector2 offsetMin() const;
  void SetOffsetMin(const Vector2& v);
  Vector2 offsetMax() const;
  void SetOffsetMax(const Vector2& v);

  // In local space, the pivot at the origin.
  Rect rect() const;
  // Sets the size along one axis, keeping the anchors.
  void SetSizeWithCurrentAnchors(Axis axis, float size);
  // Anchors to one edge of the parent, `inset` from it, `size` long.
  void SetInsetAndSizeFromParentEdge(Edge edge, float inset, float size);
  // Bottom-left, top-left, top-right, bottom-right.
  void GetLocalCorners(Vector3 (&corners)[4]) const;
  void GetWorldCorners(Vector3 (&corners)[4]) const;

  // The parent's rect, or an empty one when it is no RectTransform.
  Rect ParentRect() const;
  // Where the anchors put the pivot when anchoredPosition is zero.
  Vector2 AnchorReference() const { return AnchorReference(ParentRect()); }

 protected:
  void ParentChanged(const Transform* oldParent, bool worldPositionStays) override;

 private:
  Vector2 AnchorReference(const Rect& parentRect) const;
  // Runs `change` to this rect keeping every descendant's anchoredPosition
  // (their anchors follow the new rect) and this one's when `keepOwn`.
  template <typename F>
  void ChangeRect(F&& change);

  Vector2 anchorMin_{0.5f, 0.5f};
  Vector2 anchorMax_{0.5f, 0.5f};
  Vector2 pivot_{0.5f, 0.5f};
  Vector2 sizeDelta_{100.0f, 100.0f};
};

}  // namespace moon::engine
