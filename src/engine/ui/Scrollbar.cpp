/*
 * Turns a 0 to 1 value into the anchors of a handle inside its parent rect, and turns pointer and
 * navigation input back into that value. Drags, paging and axis moves end in SetValue, so Set is
 * where clamping, change detection and the event happen. A press starts the ClickRepeat coroutine,
 * which runs while paging_ holds; beginning a drag, releasing or disabling clears that flag. Drags
 * keep the grab point in offset_, set in OnBeginDrag and read in UpdateDrag.
 */
#include "engine/ui/Scrollbar.h"

#include <algorithm>
#include <cmath>

#include "core/Exception.h"
#include "engine/eventsystems/EventData.h"
#include "engine/math/Mathf.h"
#include "engine/render/Camera.h"
#include "engine/ui/RectTransformUtility.h"

namespace moon::engine {

MOON_DEFINE_TYPE(Scrollbar, "UnityEngine.UI", Selectable, Sealed)

namespace {

// Where the screen point falls in the rect's local space.
bool LocalPoint(const RectTransform& r, Vector2 screen, const Camera* cam, Vector2& local) {
  return RectTransformUtility::ScreenPointToLocalPointInRectangle(r, screen, cam, local);
}

}  // namespace

void Scrollbar::SetHandleRect(const std::shared_ptr<RectTransform>& r) {
  handle_ = r;
  UpdateVisuals();
}

void Scrollbar::SetDirection(Direction d) {
  // Tested before the assignment, so a refused value leaves the old direction in place. axis() and
  // reversed() would quietly treat an unknown value as BottomToTop.
  if (static_cast<int>(d) < 0 || static_cast<int>(d) > 3)
    throw core::ArgumentOutOfRangeError("direction must be 0 to 3 (left to right, right to left, bottom to top, top to bottom)");
  direction_ = d;
  UpdateVisuals();
}

void Scrollbar::SetSize(float v) {
  // Clamping keeps 1 - size_, the handle's share of free travel, from going negative. No event is
  // sent, as the value itself stays the same.
  size_ = Mathf::Clamp01(v);
  UpdateVisuals();
}

void Scrollbar::SetNumberOfSteps(int n) {
  steps_ = n;
  Set(value_, true);
  UpdateVisuals();
}

float Scrollbar::value() const {
  // With 0 or 1 steps the raw value passes through, which also avoids dividing by zero below. With
  // 5 steps k is 4, so a raw 0.3 becomes round(1.2) / 4 = 0.25.
  if (steps_ <= 1) return value_;
  const float k = static_cast<float>(steps_ - 1);
  return std::round(value_ * k) / k;
}

void Scrollbar::Set(float v, bool sendCallback) {
  const float before = value();
  value_ = Mathf::Clamp01(v);
  // Snapped values are compared, not raw ones: with 5 steps, going from 0.3 to 0.35 stays at 0.25,
  // so nothing is redrawn or reported, though the raw 0.35 is kept. A listener that sets the same
  // value again also stops here instead of recursing.
  if (value() == before) return;
  UpdateVisuals();
  if (sendCallback) onValueChanged_.Invoke(value());
}

std::shared_ptr<RectTransform> Scrollbar::container() const {
  auto h = handle_.lock();
  if (!h || h->IsDestroyed()) return nullptr;
  return std::dynamic_pointer_cast<RectTransform>(h->parent());
}

void Scrollbar::UpdateVisuals() {
  auto handle = handle_.lock();
  if (!handle || handle->IsDestroyed()) return;
  // The handle's start can only travel over what its size leaves free. Value 0.5 and size 0.2 give
  // 0.4, so the anchors run from 0.4 to 0.6; across the axis they keep the full 0 to 1.
  const float movement = Mathf::Clamp01(value()) * (1 - size_);
  Vector2 lo{0, 0}, hi{1, 1};
  const int a = axis();
  if (reversed()) {
    lo[a] = 1 - movement - size_;
    hi[a] = 1 - movement;
  } else {
    lo[a] = movement;
    hi[a] = movement + size_;
  }
  handle->SetAnchorMin(lo);
  handle->SetAnchorMax(hi);
}

bool Scrollbar::MayDrag(const PointerEventData& eventData) const {
  return IsActive() && IsInteractable() && eventData.button == PointerEventData::InputButton::Left;
}

void Scrollbar::OnBeginDrag(PointerEventData& eventData) {
  // Cleared before the check, so paging ends even when the drag itself is refused.
  paging_ = false;
  if (!MayDrag(eventData)) return;
  offset_ = {};
  auto handle = handle_.lock();
  if (!handle || !container()) return;
  // Grabbed on the handle: it keeps its place under the pointer.
  Vector2 local;
  const Camera* cam = eventData.enterEventCamera();
  // The press position is used because the pointer may have moved on since. A press outside the
  // handle leaves the offset at zero, so the handle's centre goes to the pointer.
  if (LocalPoint(*handle, eventData.pressPosition, cam, local) && handle->rect().Contains(local))
    offset_ = local - handle->rect().center();
}

void Scrollbar::OnDrag(PointerEventData& eventData) {
  if (!MayDrag(eventData)) return;
  UpdateDrag(eventData);
}

void Scrollbar::UpdateDrag(const PointerEventData& eventData) {
  auto box = container();
  auto handle = handle_.lock();
  if (!box || !handle) return;
  Vector2 local;
  if (!LocalPoint(*box, eventData.position, eventData.pressEventCamera(), local)) return;
  const Rect area = box->rect();
  // Where the handle's anchor box starts when its centre follows the pointer.
  const Vector2 centre = local - offset_ - area.position();
  // Rect size less sizeDelta is the size of the anchor box, the part that UpdateVisuals controls.
  // On a 200 long track with size 0.2 the box is 40 and the travel 160; a pointer 100 along with
  // no offset gives corner 80 and value 0.5.
  const Vector2 corner = centre - (handle->rect().size() - handle->sizeDelta()) * 0.5f;
  const float length = axis() == 0 ? area.width : area.height;
  const float travel = length * (1 - size_);
  // A handle of size 1 fills the track and has nowhere to go; leaving here also avoids a division
  // by zero.
  if (travel <= 0) return;
  const float along = (axis() == 0 ? corner.x : corner.y) / travel;
  SetValue(Mathf::Clamp01(reversed() ? 1 - along : along));
}

void Scrollbar::OnInitializePotentialDrag(PointerEventData& eventData) { eventData.useDragThreshold = false; }

void Scrollbar::OnPointerDown(PointerEventData& eventData) {
  if (!MayDrag(eventData)) return;
  Selectable::OnPointerDown(eventData);
  // Must be set before the coroutine starts, since ClickRepeat tests it first and would end at
  // once.
  paging_ = true;
  // Any move starts a drag (no threshold), which ends the paging: the
  // pointer stays where it was pressed while paging.
  pagePoint_ = eventData.position;
  Camera* cam = eventData.enterEventCamera();
  // Kept weakly because the coroutine goes on after this event and must not keep the camera alive.
  pageCamera_ = cam ? std::static_pointer_cast<Camera>(cam->shared_from_this()) : nullptr;
  // Two routines running together would page twice per frame.
  if (repeat_) StopCoroutine(repeat_);
  repeat_ = StartCoroutine(ClickRepeat());
}

void Scrollbar::OnPointerUp(PointerEventData& eventData) {
  paging_ = false;
  Selectable::OnPointerUp(eventData);
}

void Scrollbar::OnDisable() {
  paging_ = false;
  if (repeat_) StopCoroutine(repeat_);
  repeat_ = nullptr;
  Selectable::OnDisable();
}

// Without steps, a page shifts the handle by size * (1 - size) of the track, less than its own
// length, so a handle filling its anchor box can't jump over the pressed point. The handle is
// looked up again on each pass because it may be destroyed between frames.
Routine Scrollbar::ClickRepeat() {
  while (paging_) {
    auto handle = handle_.lock();
    if (!handle || handle->IsDestroyed()) break;
    const auto camera = pageCamera_.lock();
    const Camera* cam = camera && !camera->IsDestroyed() ? camera.get() : nullptr;
    Vector2 local;
    if (LocalPoint(*handle, pagePoint_, cam, local) && !handle->rect().Contains(local)) {
      // Below the handle's pivot along the axis: towards the start.
      const float change = (axis() == 0 ? local.x : local.y) < 0 ? size_ : -size_;
      // At value 0.5 and size 0.2, a press left of the handle gives 0.3 for LeftToRight and 0.7
      // for RightToLeft. Set clamps a page that would run past either end.
      SetValue(value() + (reversed() ? change : -change));
    }
    co_yield WaitForEndOfFrame();
  }
}

void Scrollbar::OnMove(AxisEventData& eventData) {
  if (!IsActive() || !IsInteractable()) {
    Selectable::OnMove(eventData);
    return;
  }
  const bool horizontal = axis() == 0;
  // Along its axis a move changes the value, unless a neighbour was named
  // for that way; automatic navigation leaves it no neighbour there.
  const bool automatic = navigationMode() == NavigationMode::Automatic;
  float sign = 0;
  switch (eventData.moveDir) {
    case MoveDirection::Left:
      if (horizontal && (automatic || !FindSelectableOnLeft())) sign = -1;
      break;
    case MoveDirection::Right:
      if (horizontal && (automatic || !FindSelectableOnRight())) sign = 1;
      break;
    case MoveDirection::Up:
      if (!horizontal && (automatic || !FindSelectableOnUp())) sign = 1;
      break;
    case MoveDirection::Down:
      if (!horizontal && (automatic || !FindSelectableOnDown())) sign = -1;
      break;
    case MoveDirection::None: break;
  }
  // Still zero for a move across the axis or towards a named neighbour: the base class then moves
  // the selection instead.
  if (sign == 0) {
    Selectable::OnMove(eventData);
    return;
  }
  // The sign is a screen direction, so reversed bars flip it: with RightToLeft and 5 steps, a move
  // left adds 0.25. Without steps the change is 0.1.
  SetValue(value() + (reversed() ? -sign : sign) * stepSize());
}

}  // namespace moon::engine
