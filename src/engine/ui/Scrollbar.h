// Scrollbar: a handle that slides in its parent's rect. `value` (0 to 1)
// places it, `size` (0 to 1) is its share of the track. Dragging the handle
// moves it with the pointer; holding a press on the track pages towards
// the pointer by `size` each frame; moves along its axis step the value.
// With numberOfSteps above 1 the value snaps to that many positions.
// Enum values out of range are refused.
#pragma once

#include <memory>

#include "engine/coroutine/Routine.h"
#include "engine/eventsystems/UnityEvent.h"
#include "engine/math/Vector2.h"
#include "engine/ui/Selectable.h"

namespace moon::engine {

class Camera;

class Scrollbar final : public Selectable,
                        public IBeginDragHandler,
                        public IDragHandler,
                        public IInitializePotentialDragHandler {
  MOON_OBJECT(Scrollbar)

 public:
  enum class Direction { LeftToRight = 0, RightToLeft = 1, BottomToTop = 2, TopToBottom = 3 };

  Scrollbar() = default;

  std::shared_ptr<RectTransform> handleRect() const { return handle_.lock(); }
  void SetHandleRect(const std::shared_ptr<RectTransform>& r);
  Direction direction() const { return direction_; }
  void SetDirection(Direction d);
  // Snapped to the steps; onValueChanged runs when it changes.
  float value() const;
  void SetValue(float v) { Set(v, true); }
  void SetValueWithoutNotify(float v) { Set(v, false); }
  float size() const { return size_; }
  void SetSize(float v);
  int numberOfSteps() const { return steps_; }
  void SetNumberOfSteps(int n);
  UnityEvent<float>& onValueChanged() { return onValueChanged_; }

  void OnPointerDown(PointerEventData& eventData) override;
  void OnPointerUp(PointerEventData& eventData) override;
  void OnBeginDrag(PointerEventData& eventData) override;
  void OnDrag(PointerEventData& eventData) override;
  void OnInitializePotentialDrag(PointerEventData& eventData) override;
  void OnMove(AxisEventData& eventData) override;

 protected:
  void OnDisable() override;

 private:
  void Set(float v, bool sendCallback);
  void UpdateVisuals();
  void UpdateDrag(const PointerEventData& eventData);
  // While the press holds: a page towards the pointer, now and at the end
  // of every frame, until the handle lies under it.
  Routine ClickRepeat();
  bool MayDrag(const PointerEventData& eventData) const;
  std::shared_ptr<RectTransform> container() const;
  int axis() const { return direction_ == Direction::LeftToRight || direction_ == Direction::RightToLeft ? 0 : 1; }
  bool reversed() const { return direction_ == Direction::RightToLeft || direction_ == Direction::TopToBottom; }
  float stepSize() const { return steps_ > 1 ? 1.0f / static_cast<float>(steps_ - 1) : 0.1f; }

  std::weak_ptr<RectTransform> handle_;
  Direction direction_ = Direction::LeftToRight;
  float value_ = 0, size_ = 0.2f;
  int steps_ = 0;
  UnityEvent<float> onValueChanged_;
  // Where in the handle the drag holds it, from its centre.
  Vector2 offset_;
  bool paging_ = false;
  Vector2 pagePoint_;
  std::weak_ptr<Camera> pageCamera_;
  std::shared_ptr<Coroutine> repeat_;
};

}  // namespace moon::engine
