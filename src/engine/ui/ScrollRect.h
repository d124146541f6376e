// ScrollRect: shows part of a larger `content` through a viewport (its own
// rect when none is set). Dragging moves the content with the pointer; the
// wheel scrolls it by scrollSensitivity. How far the content may go past the
// viewport's edges is the movement type: anywhere, back elastically after
// the drag, or never. Released drags carry on with inertia, slowing by the
// deceleration rate per second. LateUpdate moves it on unscaled time, keeps
// the scrollbars' sizes and values in step (and follows them when they are
// dragged), and reports the new normalised position in onValueChanged.
#pragma once

#include <memory>

#include "engine/eventsystems/EventInterfaces.h"
#include "engine/eventsystems/UnityEvent.h"
#include "engine/math/Bounds.h"
#include "engine/math/Vector2.h"
#include "engine/ui/UIBehaviour.h"

namespace moon::engine {

class Scrollbar;

class ScrollRect final : public UIBehaviour,
                         public IInitializePotentialDragHandler,
                         public IBeginDragHandler,
                         public IDragHandler,
                         public IEndDragHandler,
                         public IScrollHandler {
  MOON_OBJECT(ScrollRect)

 public:
  enum class MovementType { Unrestricted = 0, Elastic = 1, Clamped = 2 };
  enum class ScrollbarVisibility { Permanent = 0, AutoHide = 1, AutoHideAndExpandViewport = 2 };

  ScrollRect() = default;

  std::shared_ptr<RectTransform> content() const { return content_.lock(); }
  void SetContent(const std::shared_ptr<RectTransform>& r);
  bool horizontal() const { return horizontal_; }
  void SetHorizontal(bool v) { horizontal_ = v; }
  bool vertical() const { return vertical_; }
  void SetVertical(bool v) { vertical_ = v; }
  MovementType movementType() const { return movementType_; }
  void SetMovementType(MovementType m);
  float elasticity() const { return elasticity_; }
  void SetElasticity(float v) { elasticity_ = v; }
  bool inertia() const { return inertia_; }
  void SetInertia(bool v) { inertia_ = v; }
  float decelerationRate() const { return decelerationRate_; }
  void SetDecelerationRate(float v) { decelerationRate_ = v; }
  float scrollSensitivity() const { return scrollSensitivity_; }
  void SetScrollSensitivity(float v) { scrollSensitivity_ = v; }
  std::shared_ptr<RectTransform> viewport() const { return viewport_.lock(); }
  void SetViewport(const std::shared_ptr<RectTransform>& r);
  // The viewport, or this object's rect.
  std::shared_ptr<RectTransform> viewRect() const;

  std::shared_ptr<Scrollbar> horizontalScrollbar() const { return hBar_.lock(); }
  void SetHorizontalScrollbar(const std::shared_ptr<Scrollbar>& s);
  std::shared_ptr<Scrollbar> verticalScrollbar() const { return vBar_.lock(); }
  void SetVerticalScrollbar(const std::shared_ptr<Scrollbar>& s);
  ScrollbarVisibility horizontalScrollbarVisibility() const { return hVisibility_; }
  void SetHorizontalScrollbarVisibility(ScrollbarVisibility v);
  ScrollbarVisibility verticalScrollbarVisibility() const { return vVisibility_; }
  void SetVerticalScrollbarVisibility(ScrollbarVisibility v);
  // The gap between the viewport and a scrollbar that makes room for it.
  float horizontalScrollbarSpacing() const { return hSpacing_; }
  void SetHorizontalScrollbarSpacing(float v);
  float verticalScrollbarSpacing() const { return vSpacing_; }
  void SetVerticalScrollbarSpacing(float v);

  // Units per second, in the content's anchored position.
  Vector2 velocity() const { return velocity_; }
  void SetVelocity(const Vector2& v) { velocity_ = v; }
  void StopMovement() { velocity_ = {}; }

  // 0 at the left (bottom), 1 at the right (top) of the scrollable range.
  Vector2 normalizedPosition() const { return {horizontalNormalizedPosition(), verticalNormalizedPosition()}; }
  void SetNormalizedPosition(const Vector2& v);
  float horizontalNormalizedPosition() const { return AxisPosition(0); }
  void SetHorizontalNormalizedPosition(float v) { SetAxisPosition(v, 0); }
  float verticalNormalizedPosition() const { return AxisPosition(1); }
  void SetVerticalNormalizedPosition(float v) { SetAxisPosition(v, 1); }

  UnityEvent<Vector2>& onValueChanged() { return onValueChanged_; }

  void OnInitializePotentialDrag(PointerEventData& eventData) override;
  void OnBeginDrag(PointerEventData& eventData) override;
  void OnDrag(PointerEventData& eventData) override;
  void OnEndDrag(PointerEventData& eventData) override;
  void OnScroll(PointerEventData& eventData) override;

 protected:
  void OnEnable() override;
  void OnDisable() override;
  void LateUpdate() override;

 private:
  // The content's box in the viewport's space, grown to the viewport's size
  // where it is smaller (around the content's pivot), and the viewport's.
  void UpdateBounds() const;
  Bounds ContentBounds() const;
  // How far the content, moved by `delta`, must go back to sit within the
  // movement type's limits.
  Vector2 CalculateOffset(const Vector2& delta) const;
  void SetContentAnchoredPosition(Vector2 position);
  float AxisPosition(int axis) const;
  void SetAxisPosition(float value, int axis);
  void UpdateScrollbars(const Vector2& offset);
  void UpdateScrollbarVisibility();
  // Sizes the viewport and the scrollbars for AutoHideAndExpandViewport.
  void UpdateExpandedLayout();
  void UpdatePrevData();
  void Listen(const std::shared_ptr<Scrollbar>& bar, int axis);
  void Unlisten(int axis);
  bool hScrollingNeeded() const;
  bool vScrollingNeeded() const;

  std::weak_ptr<RectTransform> content_, viewport_;
  bool horizontal_ = true, vertical_ = true;
  MovementType movementType_ = MovementType::Elastic;
  float elasticity_ = 0.1f;
  bool inertia_ = true;
  float decelerationRate_ = 0.135f;
  float scrollSensitivity_ = 1.0f;
  std::weak_ptr<Scrollbar> hBar_, vBar_;
  ScrollbarVisibility hVisibility_ = ScrollbarVisibility::Permanent, vVisibility_ = ScrollbarVisibility::Permanent;
  float hSpacing_ = -3, vSpacing_ = -3;
  UnityEvent<Vector2> onValueChanged_;

  Vector2 velocity_;
  bool dragging_ = false;
  Vector2 pointerStart_, contentStart_;
  mutable Bounds viewBounds_, contentBounds_;
  Bounds prevViewBounds_, prevContentBounds_;
  Vector2 prevPosition_;
  // The scrollbar listeners, per axis, to take off again.
  std::weak_ptr<Scrollbar> listened_[2];
  UnityEvent<float>::ListenerId listenerIds_[2] = {0, 0};
  // Set when the bounds and bars must be taken afresh without a report.
  bool rebuildPending_ = true;
  // The needs the expanded layout was made for; -1: not made.
  int laidOutNeeds_ = -1;
};

}  // namespace moon::engine
