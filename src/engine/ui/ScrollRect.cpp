/*
 * Scrolls a content rect within a viewport, by drag, wheel, scrollbar or normalised position, and
 * reports the moves. Input handlers move the content at once; LateUpdate then settles layout,
 * applies spring or inertia, and compares the result with the last snapshot to decide whether to
 * update the bars and notify listeners. The view and content bounds are a shared cache in the
 * viewport's local space, so UpdateBounds must run before code that reads them. Setters that
 * affect the arrangement reset laidOutNeeds_ to force another pass over the viewport and bars.
 */
#include "engine/ui/ScrollRect.h"

#include <algorithm>
#include <cmath>

#include "core/Exception.h"
#include "engine/eventsystems/EventData.h"
#include "engine/math/Mathf.h"
#include "engine/scene/GameObject.h"
#include "engine/time/Time.h"
#include "engine/ui/Layout.h"
#include "engine/ui/RectTransformUtility.h"
#include "engine/ui/Scrollbar.h"

namespace moon::engine {

MOON_DEFINE_TYPE(ScrollRect, "UnityEngine.UI", UIBehaviour, Sealed)

namespace {

// A weak pointer can still lock an object that is destroyed but held elsewhere, so both tests are
// needed.
bool Alive(const std::shared_ptr<RectTransform>& r) { return r && !r->IsDestroyed(); }

// Past the edge a drag moves the content less and less: never a whole
// viewport however far the pointer goes.
float RubberDelta(float overStretching, float viewSize) {
  // The sign of the stretch is kept. For a stretch of 100 in a view of 200 the factor is 1 - 1 /
  // 1.275, about 0.216, so the content goes about 43 past the edge.
  return (1 - 1 / (std::fabs(overStretching) * 0.55f / viewSize + 1)) * viewSize * Mathf::Sign(overStretching);
}

bool IsLeft(const PointerEventData& e) { return e.button == PointerEventData::InputButton::Left; }

ScrollRect::ScrollbarVisibility CheckedVisibility(ScrollRect::ScrollbarVisibility v) {
  // An enum cast from an arbitrary integer can hold any value; throwing here leaves the caller's
  // setting unchanged.
  if (static_cast<int>(v) < 0 || static_cast<int>(v) > 2)
    throw core::ArgumentOutOfRangeError("scrollbar visibility must be 0 to 2 (permanent, auto hide, auto hide and expand)");
  return v;
}

}  // namespace

std::shared_ptr<RectTransform> ScrollRect::viewRect() const {
  if (auto v = viewport_.lock(); Alive(v)) return v;
  return rectTransform();
}

void ScrollRect::SetContent(const std::shared_ptr<RectTransform>& r) {
  content_ = r;
  rebuildPending_ = true;
  // Real values run from 0 to 3, so -1 matches none and the next UpdateExpandedLayout cannot
  // return early on it.
  laidOutNeeds_ = -1;
}

void ScrollRect::SetViewport(const std::shared_ptr<RectTransform>& r) {
  viewport_ = r;
  rebuildPending_ = true;
  laidOutNeeds_ = -1;
}

void ScrollRect::SetHorizontalScrollbar(const std::shared_ptr<Scrollbar>& s) {
  hBar_ = s;
  // While inactive nothing is subscribed; OnEnable does it later from the stored bar.
  if (IsActive()) Listen(s, 0);
  rebuildPending_ = true;
  laidOutNeeds_ = -1;
}

void ScrollRect::SetVerticalScrollbar(const std::shared_ptr<Scrollbar>& s) {
  vBar_ = s;
  if (IsActive()) Listen(s, 1);
  rebuildPending_ = true;
  laidOutNeeds_ = -1;
}

void ScrollRect::SetMovementType(MovementType m) {
  if (static_cast<int>(m) < 0 || static_cast<int>(m) > 2)
    throw core::ArgumentOutOfRangeError("movement type must be 0 to 2 (unrestricted, elastic, clamped)");
  movementType_ = m;
}

void ScrollRect::SetHorizontalScrollbarVisibility(ScrollbarVisibility v) {
  hVisibility_ = CheckedVisibility(v);
  laidOutNeeds_ = -1;
}
void ScrollRect::SetVerticalScrollbarVisibility(ScrollbarVisibility v) {
  vVisibility_ = CheckedVisibility(v);
  laidOutNeeds_ = -1;
}
void ScrollRect::SetHorizontalScrollbarSpacing(float v) {
  hSpacing_ = v;
  laidOutNeeds_ = -1;
}
void ScrollRect::SetVerticalScrollbarSpacing(float v) {
  vSpacing_ = v;
  laidOutNeeds_ = -1;
}

void ScrollRect::Listen(const std::shared_ptr<Scrollbar>& bar, int axis) {
  // Dropping the old subscription first keeps at most one per axis, and a null bar simply leaves
  // the axis without one.
  Unlisten(axis);
  if (!bar || bar->IsDestroyed()) return;
  // Weak: the scrollbar may outlive this component.
  std::weak_ptr<ScrollRect> self = std::static_pointer_cast<ScrollRect>(shared_from_this());
  listenerIds_[axis] = bar->onValueChanged().AddListener([self, axis](float v) {
    if (auto s = self.lock(); s && !s->IsDestroyed()) s->SetAxisPosition(v, axis);
  });
  listened_[axis] = bar;
}

void ScrollRect::Unlisten(int axis) {
  // The bar is taken from listened_, because by now hBar_ or vBar_ may already name its
  // replacement.
  if (auto old = listened_[axis].lock()) old->onValueChanged().RemoveListener(listenerIds_[axis]);
  listened_[axis].reset();
  listenerIds_[axis] = 0;
}

void ScrollRect::OnEnable() {
  Listen(hBar_.lock(), 0);
  Listen(vBar_.lock(), 1);
  rebuildPending_ = true;
  laidOutNeeds_ = -1;
}

void ScrollRect::OnDisable() {
  Unlisten(0);
  Unlisten(1);
  // Later OnDrag calls are ignored until a new OnBeginDrag, and with the velocity cleared the
  // content does not coast on when enabled again.
  dragging_ = false;
  velocity_ = {};
}

// --- bounds ------------------------------------------------------------------

Bounds ScrollRect::ContentBounds() const {
  auto c = content_.lock();
  auto view = viewRect();
  if (!Alive(c) || !view) return {};
  Vector3 corners[4];
  c->GetWorldCorners(corners);
  const Matrix4x4 toView = view->worldToLocalMatrix();
  // Starting both extremes at the first corner and growing them over the other three gives an
  // upright box in view space, even for rotated or scaled content.
  Vector3 lo = toView.MultiplyPoint3x4(corners[0]), hi = lo;
  for (int i = 1; i < 4; ++i) {
    const Vector3 p = toView.MultiplyPoint3x4(corners[i]);
    lo = Vector3::Min(lo, p);
    hi = Vector3::Max(hi, p);
  }
  Bounds b;
  b.SetMinMax(lo, hi);
  return b;
}

void ScrollRect::UpdateBounds() const {
  auto view = viewRect();
  const Rect r = view ? view->rect() : Rect{};
  viewBounds_ = Bounds({r.center().x, r.center().y, 0}, {r.width, r.height, 0});
  contentBounds_ = ContentBounds();
  auto c = content_.lock();
  if (!Alive(c)) return;
  // Content smaller than the view is treated as filling it, placed by its pivot.
  Vector3 size = contentBounds_.size(), centre = contentBounds_.center;
  const Vector2 pivot = c->pivot();
  for (int a = 0; a < 2; ++a) {
    const float excess = viewBounds_.size()[a] - size[a];
    if (excess > 0) {
      // Shifts the centre so that the edge at the pivot stays put. With a view 100 high, content
      // 60 high and pivot 1, the centre drops by 40 * 0.5 = 20, so the top stays and the added 40
      // lies below.
      centre[a] -= excess * (pivot[a] - 0.5f);
      size[a] = viewBounds_.size()[a];
    }
  }
  contentBounds_ = Bounds(centre, size);
}

// Returns the correction that would bring the content back to the view's edges if it first moved
// by `delta`. Disabled axes and unrestricted movement give zero.
Vector2 ScrollRect::CalculateOffset(const Vector2& delta) const {
  Vector2 offset;
  if (movementType_ == MovementType::Unrestricted) return offset;
  const bool enabled[2] = {horizontal_, vertical_};
  for (int a = 0; a < 2; ++a) {
    if (!enabled[a]) continue;
    const float lo = contentBounds_.min()[a] + delta[a], hi = contentBounds_.max()[a] + delta[a];
    // If the view starts at -50 and the content would start at -30, toMin is -20, which closes the
    // gap. UpdateBounds makes the content at least as large as the view, so a gap can open at only
    // one end; the small tolerance ignores rounding.
    const float toMin = viewBounds_.min()[a] - lo, toMax = viewBounds_.max()[a] - hi;
    if (toMin < -0.001f)
      offset[a] = toMin;
    else if (toMax > 0.001f)
      offset[a] = toMax;
  }
  return offset;
}

void ScrollRect::SetContentAnchoredPosition(Vector2 position) {
  auto c = content_.lock();
  if (!Alive(c)) return;
  const Vector2 now = c->anchoredPosition();
  // A disabled axis keeps its current position, whatever the caller worked out for it.
  if (!horizontal_) position.x = now.x;
  if (!vertical_) position.y = now.y;
  if (position != now) {
    c->SetAnchoredPosition(position);
    UpdateBounds();
  }
}

// --- normalised position ----------------------------------------------------

float ScrollRect::AxisPosition(int axis) const {
  // Refreshed first so that a getter sees content that moved since the last frame.
  UpdateBounds();
  const float content = contentBounds_.size()[axis], view = viewBounds_.size()[axis];
  const float viewMin = viewBounds_.min()[axis], contentMin = contentBounds_.min()[axis];
  // With nothing hidden the division below would be by zero or nearly so, so the answer is just
  // one end or the other.
  if (content <= view || Mathf::Approximately(content, view)) return viewMin > contentMin ? 1 : 0;
  // 0 lines up the lower or left edges, 1 the upper or right ones. For a view of 100 starting at 0
  // and content of 300 starting at -50, this is 50 / 200 = 0.25.
  return (viewMin - contentMin) / (content - view);
}

void ScrollRect::SetNormalizedPosition(const Vector2& v) {
  SetAxisPosition(v.x, 0);
  SetAxisPosition(v.y, 1);
}

void ScrollRect::SetAxisPosition(float value, int axis) {
  auto c = content_.lock();
  if (!Alive(c)) return;
  // A queued layout could still change the content's size, and the hidden length is measured from
  // that size.
  LayoutRebuilder::RebuildPending();
  UpdateBounds();
  const float hidden = contentBounds_.size()[axis] - viewBounds_.size()[axis];
  // The inverse of AxisPosition: with 200 hidden and the view starting at 0, a value of 0.25 wants
  // the content to start at -50. The value is not clamped, so one outside 0 to 1 goes past the
  // edge.
  const float wantedMin = viewBounds_.min()[axis] - value * hidden;
  Vector3 local = c->localPosition();
  const float next = local[axis] + wantedMin - contentBounds_.min()[axis];
  // A value that only restates the present position returns here, leaving the velocity alone so
  // that coasting goes on.
  if (std::fabs(local[axis] - next) <= 0.01f) return;
  local[axis] = next;
  c->SetLocalPosition(local);
  // Otherwise inertia would carry the content away from the position just set.
  velocity_[axis] = 0;
  UpdateBounds();
}

// --- input -------------------------------------------------------------------

void ScrollRect::OnInitializePotentialDrag(PointerEventData& eventData) {
  // Pressing stops coasting content even if no drag follows.
  if (IsLeft(eventData)) velocity_ = {};
}

void ScrollRect::OnBeginDrag(PointerEventData& eventData) {
  auto c = content_.lock();
  auto view = viewRect();
  if (!IsLeft(eventData) || !IsActive() || !Alive(c) || !view) return;
  UpdateBounds();
  pointerStart_ = {};
  RectTransformUtility::ScreenPointToLocalPointInRectangle(*view, eventData.position, eventData.pressEventCamera(),
                                                          pointerStart_);
  contentStart_ = c->anchoredPosition();
  dragging_ = true;
}

void ScrollRect::OnDrag(PointerEventData& eventData) {
  auto c = content_.lock();
  auto view = viewRect();
  // dragging_ is set only by an OnBeginDrag that passed its own checks, so a drag it refused is
  // ignored here.
  if (!dragging_ || !IsLeft(eventData) || !IsActive() || !Alive(c) || !view) return;
  Vector2 cursor;
  if (!RectTransformUtility::ScreenPointToLocalPointInRectangle(*view, eventData.position,
                                                                eventData.pressEventCamera(), cursor))
    return;
  UpdateBounds();
  // Measured from the start of the drag rather than added up per event, so rounding does not build
  // up and moving the pointer back retraces the path.
  Vector2 position = contentStart_ + (cursor - pointerStart_);
  // CalculateOffset wants a move from where the content is now, not from where the drag began.
  const Vector2 offset = CalculateOffset(position - c->anchoredPosition());
  position = position + offset;
  if (movementType_ == MovementType::Elastic) {
    // The position now sits at the edge, and the offset points back inwards, so subtracting the
    // damped amount lets the content go partly past the edge again.
    if (offset.x != 0) position.x -= RubberDelta(offset.x, viewBounds_.size().x);
    if (offset.y != 0) position.y -= RubberDelta(offset.y, viewBounds_.size().y);
  }
  SetContentAnchoredPosition(position);
}

void ScrollRect::OnEndDrag(PointerEventData& eventData) {
  // The velocity is kept, so LateUpdate can let the content coast after release.
  if (IsLeft(eventData)) dragging_ = false;
}

void ScrollRect::OnScroll(PointerEventData& eventData) {
  auto c = content_.lock();
  if (!IsActive() || !Alive(c)) return;
  UpdateBounds();
  // The wheel's up moves the content down, to what lies above.
  Vector2 delta = eventData.scrollDelta;
  delta.y = -delta.y;
  // A single-axis view takes the stronger wheel axis as its own.
  if (vertical_ && !horizontal_) {
    if (std::fabs(delta.x) > std::fabs(delta.y)) delta.y = delta.x;
    delta.x = 0;
  }
  if (horizontal_ && !vertical_) {
    if (std::fabs(delta.y) > std::fabs(delta.x)) delta.x = delta.y;
    delta.y = 0;
  }
  const Vector2 now = c->anchoredPosition();
  Vector2 position = now + delta * scrollSensitivity_;
  // Only clamped movement is corrected at once; an elastic overshoot is left for LateUpdate to
  // spring back.
  if (movementType_ == MovementType::Clamped) position = position + CalculateOffset(position - now);
  SetContentAnchoredPosition(position);
  UpdateBounds();
}

// --- per frame ---------------------------------------------------------------

bool ScrollRect::hScrollingNeeded() const { return contentBounds_.size().x > viewBounds_.size().x + 0.01f; }
bool ScrollRect::vScrollingNeeded() const { return contentBounds_.size().y > viewBounds_.size().y + 0.01f; }

void ScrollRect::UpdateScrollbars(const Vector2& offset) {
  const Vector2 normalized = normalizedPosition();
  std::shared_ptr<Scrollbar> bars[2] = {hBar_.lock(), vBar_.lock()};
  for (int a = 0; a < 2; ++a) {
    auto& bar = bars[a];
    if (!bar || bar->IsDestroyed()) continue;
    const float content = contentBounds_.size()[a];
    // The handle shrinks as the content is pulled past an edge: a view of 100 over content of 400
    // gives 0.25, but only 80 / 400 = 0.2 with an offset of 20. Empty content fills the bar.
    bar->SetSize(content > 0 ? Mathf::Clamp01((viewBounds_.size()[a] - std::fabs(offset[a])) / content) : 1);
    bar->SetValue(normalized[a]);
  }
}

void ScrollRect::UpdateScrollbarVisibility() {
  std::shared_ptr<Scrollbar> bars[2] = {hBar_.lock(), vBar_.lock()};
  const bool needed[2] = {hScrollingNeeded(), vScrollingNeeded()};
  const bool enabled[2] = {horizontal_, vertical_};
  const ScrollbarVisibility visibility[2] = {hVisibility_, vVisibility_};
  for (int a = 0; a < 2; ++a) {
    if (!bars[a] || bars[a]->IsDestroyed()) continue;
    auto go = bars[a]->gameObject();
    if (!go) continue;
    // A permanent bar follows whether its axis scrolls at all, not whether the content overflows.
    const bool show = visibility[a] == ScrollbarVisibility::Permanent ? enabled[a] : needed[a];
    if (go->activeSelf() != show) go->SetActive(show);
  }
}

void ScrollRect::UpdateExpandedLayout() {
  auto view = viewRect();
  auto self = rectTransformRaw();
  if (!view || !self) return;
  std::shared_ptr<Scrollbar> hBar = hBar_.lock(), vBar = vBar_.lock();
  std::shared_ptr<RectTransform> hRect = hBar && !hBar->IsDestroyed() ? hBar->rectTransform() : nullptr;
  std::shared_ptr<RectTransform> vRect = vBar && !vBar->IsDestroyed() ? vBar->rectTransform() : nullptr;
  // Only a viewport and bars that are children of this object are arranged.
  auto isChild = [self](const std::shared_ptr<RectTransform>& r) { return !r || r->parent().get() == self; };
  // A missing bar counts as fitting, so one bar alone can be arranged. Without a viewport of its
  // own, the view is this object's rect, which must not be resized here.
  const bool allChildren = view.get() != self && isChild(view) && isChild(hRect) && isChild(vRect);
  const bool hExpand = allChildren && hRect && hVisibility_ == ScrollbarVisibility::AutoHideAndExpandViewport;
  const bool vExpand = allChildren && vRect && vVisibility_ == ScrollbarVisibility::AutoHideAndExpandViewport;
  if (!hExpand && !vExpand) return;
  UpdateBounds();
  // Bit 1 stands for horizontal overflow and bit 2 for vertical; the layout below is redone only
  // when this pair differs from the recorded one.
  const int needs = (hScrollingNeeded() ? 1 : 0) | (vScrollingNeeded() ? 2 : 0);
  if (needs == laidOutNeeds_) return;
  const float barHeight = hRect ? hRect->rect().height : 0, barWidth = vRect ? vRect->rect().width : 0;
  auto c = content_.lock();
  auto refresh = [&] {
    // The content's layout may depend on the view's size, so it must be rebuilt before the
    // overflow is measured again.
    if (Alive(c)) LayoutRebuilder::ForceRebuildLayoutImmediate(*c);
    UpdateBounds();
  };
  // Full size first, to see whether the content fits without bars.
  view->SetAnchorMin({0, 0});
  view->SetAnchorMax({1, 1});
  view->SetSizeDelta({0, 0});
  view->SetAnchoredPosition({0, 0});
  refresh();
  if (vExpand && vScrollingNeeded()) {
    // The anchors span the parent, so a negative sizeDelta makes room: a bar 20 wide with spacing
    // 5 gives -25. The anchored position stays 0, so the view's pivot decides which side is freed.
    view->SetSizeDelta({-(barWidth + vSpacing_), view->sizeDelta().y});
    refresh();
  }
  if (hExpand && hScrollingNeeded()) {
    view->SetSizeDelta({view->sizeDelta().x, -(barHeight + hSpacing_)});
    refresh();
  }
  // The horizontal bar's room may make the vertical one needed after all.
  if (vExpand && vScrollingNeeded() && view->sizeDelta().x == 0 && view->sizeDelta().y < 0) {
    view->SetSizeDelta({-(barWidth + vSpacing_), view->sizeDelta().y});
    refresh();
  }
  // Each bar leaves room for the other where that one shows.
  if (vExpand && hRect) {
    // Stretches the bar across the parent's width and leaves its vertical placement as it was.
    hRect->SetAnchorMin({0, hRect->anchorMin().y});
    hRect->SetAnchorMax({1, hRect->anchorMax().y});
    hRect->SetAnchoredPosition({0, hRect->anchoredPosition().y});
    hRect->SetSizeDelta({vScrollingNeeded() ? -(barWidth + vSpacing_) : 0, hRect->sizeDelta().y});
  }
  if (hExpand && vRect) {
    vRect->SetAnchorMin({vRect->anchorMin().x, 0});
    vRect->SetAnchorMax({vRect->anchorMax().x, 1});
    vRect->SetAnchoredPosition({vRect->anchoredPosition().x, 0});
    vRect->SetSizeDelta({vRect->sizeDelta().x, hScrollingNeeded() ? -(barHeight + hSpacing_) : 0});
  }
  UpdateBounds();
  laidOutNeeds_ = needs;
}

// Copies the cached bounds as they are, so the caller must have brought them up to date.
void ScrollRect::UpdatePrevData() {
  auto c = content_.lock();
  prevPosition_ = Alive(c) ? c->anchoredPosition() : Vector2{};
  prevViewBounds_ = viewBounds_;
  prevContentBounds_ = contentBounds_;
}

void ScrollRect::LateUpdate() {
  auto c = content_.lock();
  if (!Alive(c)) return;
  LayoutRebuilder::RebuildPending();
  // Runs after the queued layouts, since it decides by the content's final size, and before the
  // bounds are used for movement.
  UpdateExpandedLayout();
  if (rebuildPending_) {
    // Taken as they stand, without a report (as after a layout pass).
    UpdateBounds();
    UpdateScrollbars({});
    UpdatePrevData();
    rebuildPending_ = false;
  }
  UpdateScrollbarVisibility();
  UpdateBounds();
  const float dt = Time::unscaledDeltaTime();
  Vector2 offset = CalculateOffset({});
  // During a drag the pointer alone places the content, so spring and inertia wait for release.
  if (!dragging_ && (offset != Vector2::zero() || velocity_ != Vector2::zero())) {
    Vector2 position = c->anchoredPosition();
    for (int a = 0; a < 2; ++a) {
      if (movementType_ == MovementType::Elastic && offset[a] != 0) {
        // Back within the edges like a spring taking `elasticity` seconds.
        float speed = velocity_[a];
        // The target is the edge itself, the present position plus the correction. The speed
        // starts from the current velocity, so a fling that overshoots turns back smoothly.
        position[a] = Mathf::SmoothDamp(position[a], position[a] + offset[a], speed, elasticity_, Mathf::Infinity, dt);
        velocity_[a] = std::fabs(speed) < 1 ? 0 : speed;
      } else if (inertia_) {
        // Raising the rate to the frame time makes the slowdown independent of frame rate: at a
        // rate of 0.25, a speed of 400 falls to 200 after half a second, however many frames that
        // takes.
        velocity_[a] *= std::pow(decelerationRate_, dt);
        // The decay alone would never reach zero; cutting off below 1 unit a second lets the
        // content come to rest.
        if (std::fabs(velocity_[a]) < 1) velocity_[a] = 0;
        position[a] += velocity_[a] * dt;
      } else {
        velocity_[a] = 0;
      }
    }
    if (movementType_ == MovementType::Clamped) {
      // Tested against the whole proposed move, so clamped content stops at the edge within this
      // frame.
      offset = CalculateOffset(position - c->anchoredPosition());
      position = position + offset;
    }
    SetContentAnchoredPosition(position);
  }
  // A frame time of zero would divide by zero in the speed measured below.
  if (dragging_ && inertia_ && dt > 0) {
    // The drag's own speed, smoothed over about a tenth of a second.
    const Vector2 measured = (c->anchoredPosition() - prevPosition_) / dt;
    // A frame of 0.02 seconds takes up 20% of the difference, and one of 0.1 or longer all of it.
    // This is the velocity that carries on after the drag ends.
    velocity_ = velocity_ + (measured - velocity_) * Mathf::Clamp01(dt * 10);
  }
  // The snapshot dates from the last report or rebuild, so moves made by input handlers between
  // frames are noticed here too.
  if (viewBounds_ != prevViewBounds_ || contentBounds_ != prevContentBounds_ || c->anchoredPosition() != prevPosition_) {
    UpdateScrollbars(offset);
    onValueChanged_.Invoke(normalizedPosition());
    // Taken after the listeners have run, so a position they set becomes part of the snapshot and
    // is not reported again next frame.
    UpdatePrevData();
  }
  UpdateScrollbarVisibility();
}

}  // namespace moon::engine
