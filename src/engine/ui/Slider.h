// Slider: a value between minValue and maxValue set by pressing and
// dragging along its fill area (or handle area), with the fill's and the
// handle's anchors following the value. The pointer is read on the area's
// plane through the camera of the canvas that took the press.
#pragma once

#include <memory>

#include "engine/eventsystems/UnityEvent.h"
#include "engine/ui/Selectable.h"

namespace moon::engine {

class Slider final : public Selectable, public IDragHandler, public IInitializePotentialDragHandler {
  MOON_OBJECT(Slider)

 public:
  enum class Direction { LeftToRight = 0, RightToLeft = 1, BottomToTop = 2, TopToBottom = 3 };

  Slider() = default;

  float minValue() const { return min_; }
  void SetMinValue(float v);
  float maxValue() const { return max_; }
  void SetMaxValue(float v);
  bool wholeNumbers() const { return whole_; }
  void SetWholeNumbers(bool v);
  Direction direction() const { return direction_; }
  void SetDirection(Direction d);
  // Clamped to the range (and rounded when whole numbers); onValueChanged
  // runs when it changes.
  float value() const;
  void SetValue(float v) { Set(v, true); }
  void SetValueWithoutNotify(float v) { Set(v, false); }
  float normalizedValue() const;
  void SetNormalizedValue(float v);
  std::shared_ptr<RectTransform> fillRect() const { return fill_.lock(); }
  void SetFillRect(const std::shared_ptr<RectTransform>& r);
  std::shared_ptr<RectTransform> handleRect() const { return handle_.lock(); }
  void SetHandleRect(const std::shared_ptr<RectTransform>& r);
  UnityEvent<float>& onValueChanged() { return onValueChanged_; }

  void OnPointerDown(PointerEventData& eventData) override;
  void OnDrag(PointerEventData& eventData) override;
  void OnInitializePotentialDrag(PointerEventData& eventData) override;
  void OnMove(AxisEventData& eventData) override;

 private:
  void Set(float v, bool sendCallback);
  float ClampValue(float v) const;
  void UpdateVisuals();
  void UpdateDrag(const PointerEventData& eventData);
  int axis() const { return direction_ == Direction::LeftToRight || direction_ == Direction::RightToLeft ? 0 : 1; }
  bool reversed() const { return direction_ == Direction::RightToLeft || direction_ == Direction::TopToBottom; }

  float min_ = 0, max_ = 1, value_ = 0;
  bool whole_ = false;
  Direction direction_ = Direction::LeftToRight;
  std::weak_ptr<RectTransform> fill_, handle_;
  UnityEvent<float> onValueChanged_;
};

}  // namespace moon::engine
