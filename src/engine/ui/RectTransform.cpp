/*
 * Derives rectangles on demand from anchors, pivot and sizeDelta, and writes the outcome into the
 * transform's local position. Setters that alter the rect run through ChangeRect, which notes the
 * anchored position and old rect, applies the change, then restores the anchored position against
 * the new reference point. When the rect differs afterwards, Reanchor carries the shift down
 * through the rect children. A new parent is handled the same way in ParentChanged, with the old
 * parent's rect as the starting point.
 */
#include "engine/ui/RectTransform.h"

#include "core/TypeInfo.h"

namespace moon::engine {

MOON_DEFINE_TYPE(RectTransform, "UnityEngine", Transform, Sealed)

namespace {

const RectTransform* AsRect(const Transform* t) { return dynamic_cast<const RectTransform*>(t); }

Rect RectOf(const Transform* parent) {
  const RectTransform* r = AsRect(parent);
  return r ? r->rect() : Rect();
}

// The rect of a transform with these anchors, pivot and sizeDelta inside
// `parent`.
Rect RectIn(const Rect& parent, const Vector2& aMin, const Vector2& aMax, const Vector2& pivot,
            const Vector2& sizeDelta) {
  // Coinciding anchors leave sizeDelta as the whole size; spread anchors add a share of the
  // parent. With a parent 800 wide, anchors 0.25 to 0.75 and sizeDelta 20, the width is 400 + 20 =
  // 420, and pivot 0.5 puts the left edge at -210.
  Vector2 size = parent.size() * (aMax - aMin) + sizeDelta;
  return {-pivot.x * size.x, -pivot.y * size.y, size.x, size.y};
}

bool SameRect(const Rect& a, const Rect& b) { return a == b; }

}  // namespace

Vector2 RectTransform::AnchorReference(const Rect& parentRect) const {
  // The result is in the parent's local space, whose origin is the parent's pivot. For a parent
  // spanning -100 to 100, anchors 0 and 1 with pivot 0.25 give -100 + 200 * 0.25 = -50.
  return parentRect.position() + parentRect.size() * (anchorMin_ + (anchorMax_ - anchorMin_) * pivot_);
}

Rect RectTransform::ParentRect() const { return RectOf(parent().get()); }

// Nothing is cached: each call climbs through the RectTransform parents.
Rect RectTransform::rect() const { return RectIn(ParentRect(), anchorMin_, anchorMax_, pivot_, sizeDelta_); }

namespace {

// A parent's rect went from `before` to `after`: its rect children keep
// their anchoredPosition, and theirs in turn when their own rect changed.
void Reanchor(const Transform& parent, const Rect& before, const Rect& after) {
  for (int i = 0; i < parent.childCount(); ++i) {
    auto child = std::dynamic_pointer_cast<RectTransform>(parent.GetChild(i));
    if (!child) continue;
    // Both rects come from the passed values because the parent already reports its new rect, so
    // child->rect() could no longer give the old one.
    Rect childBefore = RectIn(before, child->anchorMin(), child->anchorMax(), child->pivot(), child->sizeDelta());
    Rect childAfter = RectIn(after, child->anchorMin(), child->anchorMax(), child->pivot(), child->sizeDelta());
    auto reference = [&child](const Rect& r) {
      return r.position() + r.size() * (child->anchorMin() + (child->anchorMax() - child->anchorMin()) * child->pivot());
    };
    Vector3 p = child->localPosition();
    // The local position is still the old one here, so the old reference must be subtracted. If
    // the reference goes from 50 to 100, a child at 40 is anchored at -10 and moves to 90.
    Vector2 anchored = Vector2(p.x, p.y) - reference(before);
    Vector2 moved = reference(after) + anchored;
    child->SetLocalPosition({moved.x, moved.y, p.z});
    if (!SameRect(childBefore, childAfter)) Reanchor(*child, childBefore, childAfter);
  }
}

}  // namespace

template <typename F>
void RectTransform::ChangeRect(F&& change) {
  // Read before the change, since the anchored position is worked out from the very anchors and
  // pivot that `change` may replace.
  Vector2 anchored = anchoredPosition();
  Rect before = rect();
  change();
  Vector2 p = AnchorReference() + anchored;
  SetLocalPosition({p.x, p.y, localPosition().z});
  Rect after = rect();
  // A new pivot shifts the rect's origin even at the same size, so the children must move then
  // too.
  if (!SameRect(before, after)) Reanchor(*this, before, after);
}

void RectTransform::SetAnchorMin(const Vector2& v) {
  ChangeRect([&] { anchorMin_ = v; });
}
void RectTransform::SetAnchorMax(const Vector2& v) {
  ChangeRect([&] { anchorMax_ = v; });
}
void RectTransform::SetPivot(const Vector2& v) {
  ChangeRect([&] { pivot_ = v; });
}
void RectTransform::SetSizeDelta(const Vector2& v) {
  ChangeRect([&] { sizeDelta_ = v; });
}

Vector2 RectTransform::anchoredPosition() const {
  const Vector3& p = localPosition();
  return Vector2(p.x, p.y) - AnchorReference();
}

void RectTransform::SetAnchoredPosition(const Vector2& v) {
  Vector2 p = AnchorReference() + v;
  SetLocalPosition({p.x, p.y, localPosition().z});
}

Vector3 RectTransform::anchoredPosition3D() const {
  Vector2 a = anchoredPosition();
  return {a.x, a.y, localPosition().z};
}

void RectTransform::SetAnchoredPosition3D(const Vector3& v) {
  Vector2 p = AnchorReference() + Vector2(v.x, v.y);
  SetLocalPosition({p.x, p.y, v.z});
}

Vector2 RectTransform::offsetMin() const { return anchoredPosition() - sizeDelta_ * pivot_; }
Vector2 RectTransform::offsetMax() const { return anchoredPosition() + sizeDelta_ * (Vector2::one() - pivot_); }

void RectTransform::SetOffsetMin(const Vector2& v) {
  Vector2 offset = v - offsetMin();
  // The pivot takes the share of the move that leaves the upper-right corner in place. With
  // sizeDelta 100, pivot 0.5 and anchored 10, raising offsetMin from -40 to -20 gives sizeDelta 80
  // and anchored 20, so offsetMax stays 60.
  Vector2 anchored = anchoredPosition() + offset * (Vector2::one() - pivot_);
  SetSizeDelta(sizeDelta_ - offset);
  SetAnchoredPosition(anchored);
}

void RectTransform::SetOffsetMax(const Vector2& v) {
  Vector2 offset = v - offsetMax();
  Vector2 anchored = anchoredPosition() + offset * pivot_;
  SetSizeDelta(sizeDelta_ + offset);
  SetAnchoredPosition(anchored);
}

void RectTransform::SetSizeWithCurrentAnchors(Axis axis, float size) {
  int i = static_cast<int>(axis);
  Vector2 d = sizeDelta_;
  // Takes off what the anchors already span: size 300 in a parent 800 wide with anchors 0 and 1
  // needs a sizeDelta of -500.
  d[i] = size - ParentRect().size()[i] * (anchorMax_[i] - anchorMin_[i]);
  SetSizeDelta(d);
}

void RectTransform::SetInsetAndSizeFromParentEdge(Edge edge, float inset, float size) {
  int axis = edge == Edge::Top || edge == Edge::Bottom ? 1 : 0;
  bool end = edge == Edge::Top || edge == Edge::Right;
  float anchor = end ? 1.0f : 0.0f;
  Vector2 aMin = anchorMin_, aMax = anchorMax_, d = sizeDelta_;
  aMin[axis] = anchor;
  aMax[axis] = anchor;
  d[axis] = size;
  Vector2 anchored = anchoredPosition();
  // Measured from the chosen edge to the pivot, inwards being negative at the top and right. Inset
  // 10, size 100 and pivot 0.5 give 60 from the left edge or -60 from the right; the other axis
  // keeps its value.
  anchored[axis] = end ? -inset - size * (1.0f - pivot_[axis]) : inset + size * pivot_[axis];
  ChangeRect([&] {
    anchorMin_ = aMin;
    anchorMax_ = aMax;
    sizeDelta_ = d;
  });
  SetAnchoredPosition(anchored);
}

void RectTransform::GetLocalCorners(Vector3 (&corners)[4]) const {
  Rect r = rect();
  corners[0] = {r.xMin(), r.yMin(), 0};
  corners[1] = {r.xMin(), r.yMax(), 0};
  corners[2] = {r.xMax(), r.yMax(), 0};
  corners[3] = {r.xMax(), r.yMin(), 0};
}

void RectTransform::GetWorldCorners(Vector3 (&corners)[4]) const {
  GetLocalCorners(corners);
  Matrix4x4 m = localToWorldMatrix();
  // The order follows the rect's own axes, so under rotation corners[0] need not be the lowest in
  // the world.
  for (Vector3& c : corners) c = m.MultiplyPoint3x4(c);
}

void RectTransform::ParentChanged(const Transform* oldParent, bool worldPositionStays) {
  Rect oldParentRect = RectOf(oldParent);
  Rect before = RectIn(oldParentRect, anchorMin_, anchorMax_, pivot_, sizeDelta_);
  if (!worldPositionStays) {
    const Vector3& p = localPosition();
    // parent() already gives the new parent, while the local position still holds the old
    // placement, so the old rect is needed to recover the anchored position.
    Vector2 anchored = Vector2(p.x, p.y) - AnchorReference(oldParentRect);
    SetAnchoredPosition(anchored);
  }
  Rect after = rect();
  if (!SameRect(before, after)) Reanchor(*this, before, after);
}

}  // namespace moon::engine
