/*
 * Turns presses, drags and navigation moves into a number within a range, and shows it by moving
 * the anchors of two rects. The event methods work out a position or a step and pass it to Set,
 * which clamps and stores it, moves the anchors and then tells listeners. The range setters also
 * go through Set, so narrowing the range can change the value and raise the event.
 */
#include "engine/ui/Slider.h"

#include <algorithm>
#include <cmath>

#include "engine/eventsystems/EventData.h"
#include "engine/math/Mathf.h"
#include "engine/ui/RectTransformUtility.h"

namespace moon::engine {

MOON_DEFINE_TYPE(Slider, "UnityEngine.UI", Selectable, Sealed)

void Slider::SetMinValue(float v) {
  min_ = v;
  Set(value_, true);
  UpdateVisuals();
}
void Slider::SetMaxValue(float v) {
  max_ = v;
  Set(value_, true);
  // Set returns early when the value stands, yet its position may move: at 5 in 0..10, a new
  // maximum of 20 takes it from 0.5 to 0.25.
  UpdateVisuals();
}
void Slider::SetWholeNumbers(bool v) {
  whole_ = v;
  Set(value_, true);
  UpdateVisuals();
}
void Slider::SetDirection(Direction d) {
  direction_ = d;
  UpdateVisuals();
}
void Slider::SetFillRect(const std::shared_ptr<RectTransform>& r) {
  fill_ = r;
  UpdateVisuals();
}
void Slider::SetHandleRect(const std::shared_ptr<RectTransform>& r) {
  handle_ = r;
  UpdateVisuals();
}

float Slider::ClampValue(float v) const {
  // The ends may be reversed, but std::clamp needs the low bound first: with ends 10 and 0, 12
  // becomes 10.
  float c = std::clamp(v, std::min(min_, max_), std::max(min_, max_));
  if (whole_) c = std::round(c);
  return c;
}

float Slider::value() const { return whole_ ? std::round(value_) : value_; }

float Slider::normalizedValue() const {
  if (min_ == max_) return 0;
  return Mathf::InverseLerp(min_, max_, value());
}

void Slider::SetNormalizedValue(float v) { SetValue(Mathf::Lerp(min_, max_, v)); }

void Slider::Set(float v, bool sendCallback) {
  const float next = ClampValue(v);
  if (value_ == next) return;
  value_ = next;
  UpdateVisuals();
  if (sendCallback) onValueChanged_.Invoke(next);
}

void Slider::UpdateVisuals() {
  const float n = normalizedValue();
  const int a = axis();
  if (auto fill = fill_.lock(); fill && !fill->IsDestroyed()) {
    // At n = 0.3 the fill spans 0 to 0.3 along the axis, or 0.7 to 1 when reversed. The other axis
    // stays stretched.
    Vector2 lo{0, 0}, hi{1, 1};
    if (reversed())
      (a == 0 ? lo.x : lo.y) = 1 - n;
    else
      (a == 0 ? hi.x : hi.y) = n;
    fill->SetAnchorMin(lo);
    fill->SetAnchorMax(hi);
  }
  if (auto handle = handle_.lock(); handle && !handle->IsDestroyed()) {
    Vector2 lo{0, 0}, hi{1, 1};
    const float at = reversed() ? 1 - n : n;
    (a == 0 ? lo.x : lo.y) = at;
    (a == 0 ? hi.x : hi.y) = at;
    handle->SetAnchorMin(lo);
    handle->SetAnchorMax(hi);
  }
}

void Slider::UpdateDrag(const PointerEventData& eventData) {
  // The area the handle or the fill moves in.
  std::shared_ptr<RectTransform> area;
  if (auto h = handle_.lock()) area = std::dynamic_pointer_cast<RectTransform>(h->parent());
  if (!area)
    if (auto f = fill_.lock()) area = std::dynamic_pointer_cast<RectTransform>(f->parent());
  if (!area) return;
  const Rect r = area->rect();
  const float size = axis() == 0 ? r.width : r.height;
  if (size <= 0) return;
  Vector2 local;
  if (!RectTransformUtility::ScreenPointToLocalPointInRectangle(*area, eventData.position,
                                                                eventData.pressEventCamera(), local))
    return;
  // Local points are measured from the pivot, so the rect's own origin is taken off first: with x
  // from -50 to 50, local 0 gives 0.5.
  float n = axis() == 0 ? (local.x - r.x) / size : (local.y - r.y) / size;
  n = std::clamp(n, 0.0f, 1.0f);
  SetNormalizedValue(reversed() ? 1 - n : n);
}

void Slider::OnPointerDown(PointerEventData& eventData) {
  if (!IsActive() || !IsInteractable() || eventData.button != PointerEventData::InputButton::Left) return;
  Selectable::OnPointerDown(eventData);
  UpdateDrag(eventData);
}

void Slider::OnDrag(PointerEventData& eventData) {
  if (!IsActive() || !IsInteractable() || eventData.button != PointerEventData::InputButton::Left) return;
  UpdateDrag(eventData);
}

// A slider follows the pointer from the first pixel.
void Slider::OnInitializePotentialDrag(PointerEventData& eventData) { eventData.useDragThreshold = false; }

void Slider::OnMove(AxisEventData& eventData) {
  if (!IsActive() || !IsInteractable()) {
    Selectable::OnMove(eventData);
    return;
  }
  // A range of 0..1 steps by 0.1. Moves across the slider's axis keep sign 0 and go on to
  // navigation.
  const float step = whole_ ? 1.0f : (max_ - min_) * 0.1f;
  const bool horizontal = axis() == 0;
  float sign = 0;
  switch (eventData.moveDir) {
    case MoveDirection::Left: sign = horizontal ? -1 : 0; break;
    case MoveDirection::Right: sign = horizontal ? 1 : 0; break;
    case MoveDirection::Up: sign = horizontal ? 0 : 1; break;
    case MoveDirection::Down: sign = horizontal ? 0 : -1; break;
    case MoveDirection::None: break;
  }
  if (sign == 0) {
    Selectable::OnMove(eventData);
    return;
  }
  SetValue(value() + (reversed() ? -sign : sign) * step);
}

}  // namespace moon::engine
