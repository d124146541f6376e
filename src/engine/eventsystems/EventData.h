// The data an event carries to its handlers: BaseEventData for selection
// and buttons, AxisEventData for moves, PointerEventData for the mouse and
// touches, and RaycastResult, one object under a pointer.
#pragma once

#include <memory>
#include <vector>

#include "core/Object.h"
#include "engine/math/Vector2.h"
#include "engine/math/Vector3.h"

namespace moon::engine {

class GameObject;
class EventSystem;
class BaseInputModule;
class BaseRaycaster;
class Camera;

enum class MoveDirection { Left = 0, Up = 1, Right = 2, Down = 3, None = 4 };

struct RaycastResult {
  std::shared_ptr<GameObject> gameObject;
  BaseRaycaster* module = nullptr;
  float distance = 0;
  float index = 0;  // order in the raycaster's own list
  int depth = 0;
  int sortingLayer = 0;
  int sortingOrder = 0;
  Vector3 worldPosition;
  Vector3 worldNormal;
  Vector2 screenPosition;

  bool isValid() const;
  void Clear() { *this = RaycastResult{}; }
};

// Objects, so that scripts may hold them past the handler they were given
// to; the module keeps one per pointer (and one of each other kind) alive.
class BaseEventData : public core::Object {
  MOON_OBJECT(BaseEventData)

 public:
  explicit BaseEventData(EventSystem* eventSystem);

  bool used() const { return used_; }
  void Use() { used_ = true; }
  void Reset() { used_ = false; }
  // Null once the system it was made by is gone.
  EventSystem* eventSystem() const { return tracked_ && eventSystemRef_.expired() ? nullptr : eventSystem_; }
  BaseInputModule* currentInputModule() const;
  std::shared_ptr<GameObject> selectedObject() const;
  void SetSelectedObject(const std::shared_ptr<GameObject>& go);

 private:
  EventSystem* eventSystem_;
  std::weak_ptr<core::Object> eventSystemRef_;
  bool tracked_ = false;
  bool used_ = false;
};

class AxisEventData : public BaseEventData {
  MOON_OBJECT(AxisEventData)

 public:
  using BaseEventData::BaseEventData;
  Vector2 moveVector;
  MoveDirection moveDir = MoveDirection::None;
};

class PointerEventData : public BaseEventData {
  MOON_OBJECT(PointerEventData)

 public:
  enum class InputButton { Left = 0, Right = 1, Middle = 2 };
  enum class FramePressState { Pressed = 0, Released = 1, PressedAndReleased = 2, NotChanged = 3 };

  using BaseEventData::BaseEventData;

  std::shared_ptr<GameObject> pointerEnter;
  // The object that took the press (its down or click handler), and the
  // object actually hit.
  std::shared_ptr<GameObject> pointerPress;
  std::shared_ptr<GameObject> lastPress;
  std::shared_ptr<GameObject> rawPointerPress;
  std::shared_ptr<GameObject> pointerDrag;
  RaycastResult pointerCurrentRaycast;
  RaycastResult pointerPressRaycast;
  std::vector<std::shared_ptr<GameObject>> hovered;
  bool eligibleForClick = false;
  int pointerId = -1;
  // Screen pixels from the bottom left.
  Vector2 position;
  Vector2 delta;
  Vector2 pressPosition;
  float clickTime = 0;
  int clickCount = 0;
  Vector2 scrollDelta;
  bool useDragThreshold = true;
  bool dragging = false;
  InputButton button = InputButton::Left;

  // The cameras of the raycasters that found the press and the hovered
  // object; none for screen-pixel canvases.
  Camera* pressEventCamera() const;
  Camera* enterEventCamera() const;

  bool IsPointerMoving() const { return delta.sqrMagnitude() > 0; }
  bool IsScrolling() const { return scrollDelta.sqrMagnitude() > 0; }
};

}  // namespace moon::engine
