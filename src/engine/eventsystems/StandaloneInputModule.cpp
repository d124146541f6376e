/*
 * Turns mouse, touch, axis and button input into events for the objects under the pointers and for
 * the selected object. UpdateModule samples the mouse, ShouldActivateModule compares the samples,
 * and Process first serves the selected object and then the touches, or the mouse if there are
 * none. Each pointer keeps its state between frames in pointers_, keyed by id, and this is what
 * links a press to its later drag, click or release. Within a frame a pointer is raycast first,
 * since the press, hover and drag steps work from that result.
 */
#include "engine/eventsystems/StandaloneInputModule.h"

#include <cmath>

#include "engine/eventsystems/EventSystem.h"
#include "engine/eventsystems/ExecuteEvents.h"
#include "engine/input/Input.h"
#include "engine/time/Time.h"

namespace moon::engine {

MOON_DEFINE_TYPE(StandaloneInputModule, "UnityEngine.EventSystems", BaseInputModule, Sealed)

namespace {

// Two presses of one object this close together count as a double click.
constexpr float kDoubleClickSeconds = 0.3f;

Vector2 MousePixels() {
  const Vector3 m = Input::mousePosition();
  return {m.x, m.y};
}

// Compares squared lengths to avoid a square root. With a threshold of 10, a move of (6, 8) gives
// 100 >= 100 and starts the drag.
bool ShouldStartDrag(Vector2 pressPos, Vector2 currentPos, float threshold, bool useDragThreshold) {
  if (!useDragThreshold) return true;
  return (pressPos - currentPos).sqrMagnitude() >= threshold * threshold;
}

}  // namespace

PointerEventData* StandaloneInputModule::GetPointerData(int pointerId) const {
  auto it = pointers_.find(pointerId);
  return it == pointers_.end() ? nullptr : it->second.get();
}

// Finds or makes the pointer's state. The reference is good while the entry stays in pointers_;
// `created` tells the caller that there is no earlier position to measure a delta from.
PointerEventData& StandaloneInputModule::PointerData(int id, bool& created) {
  auto& slot = pointers_[id];
  created = !slot;
  if (created) {
    slot = std::make_shared<PointerEventData>(eventSystem());
    slot->pointerId = id;
  }
  return *slot;
}

// The old sample must be saved before the new one is read, because ShouldActivateModule takes the
// difference as mouse movement.
void StandaloneInputModule::UpdateModule() {
  lastMouse_ = mouse_;
  mouse_ = MousePixels();
}

// The base class can refuse first, and even forceActive_ does not override that. After it, any one
// kind of input is enough.
bool StandaloneInputModule::ShouldActivateModule() const {
  if (!BaseInputModule::ShouldActivateModule()) return false;
  bool active = forceActive_;
  active = active || Input::GetButtonDown(submit_) || Input::GetButtonDown(cancel_);
  active = active || std::fabs(Input::GetAxisRaw(horizontal_)) > 0 || std::fabs(Input::GetAxisRaw(vertical_)) > 0;
  active = active || (mouse_ - lastMouse_).sqrMagnitude() > 0 || Input::GetMouseButtonDown(0);
  active = active || Input::touchCount() > 0;
  return active;
}

void StandaloneInputModule::ActivateModule() {
  // Equal samples keep movement from before the activation from counting.
  mouse_ = lastMouse_ = MousePixels();
  EventSystem* system = eventSystem();
  if (!system) return;
  auto toSelect = system->currentSelectedGameObject();
  if (!toSelect) toSelect = system->firstSelectedGameObject();
  BaseEventData& data = GetBaseEventData();
  system->SetSelectedGameObject(toSelect, data);
}

// The exit events need the pointer states, so they are sent before the map is emptied. Presses and
// drags in progress are forgotten without an up or end-drag event.
void StandaloneInputModule::ClearSelection() {
  BaseEventData& data = GetBaseEventData();
  for (auto& [id, p] : pointers_) HandlePointerExitAndEnter(*p, nullptr);
  pointers_.clear();
  if (EventSystem* system = eventSystem()) system->SetSelectedGameObject(nullptr, data);
}

void StandaloneInputModule::DeactivateModule() { ClearSelection(); }

// Unlike ClearSelection, this sends no events.
void StandaloneInputModule::OnDestroy() { pointers_.clear(); }

// An unknown id, or a hovered object that has since been destroyed, gives false.
bool StandaloneInputModule::IsPointerOverGameObject(int pointerId) const {
  const PointerEventData* p = GetPointerData(pointerId);
  return p && ExecuteEvents::Alive(p->pointerEnter);
}

void StandaloneInputModule::Process() {
  EventSystem* system = eventSystem();
  if (!system) return;
  // An event used by the selected object's update handler holds back move and submit, and a used
  // move holds back submit. Pointer input is processed in either case.
  bool used = SendUpdateEventToSelectedObject();
  if (system->sendNavigationEvents()) {
    if (!used) used = SendMoveEventToSelectedObject();
    if (!used) SendSubmitEventToSelectedObject();
  }
  if (!ProcessTouchEvents()) ProcessMouseEvent();
}

bool StandaloneInputModule::SendUpdateEventToSelectedObject() {
  EventSystem* system = eventSystem();
  auto selected = system->currentSelectedGameObject();
  if (!selected) return false;
  BaseEventData& data = GetBaseEventData();
  ExecuteEvents::Execute(selected, data, ExecuteEvents::updateSelectedHandler);
  return data.used();
}

bool StandaloneInputModule::SendSubmitEventToSelectedObject() {
  auto selected = eventSystem()->currentSelectedGameObject();
  if (!selected) return false;
  BaseEventData& data = GetBaseEventData();
  if (Input::GetButtonDown(submit_)) ExecuteEvents::Execute(selected, data, ExecuteEvents::submitHandler);
  if (Input::GetButtonDown(cancel_)) ExecuteEvents::Execute(selected, data, ExecuteEvents::cancelHandler);
  return data.used();
}

// Unscaled time keeps navigation working while the game's time scale is zero.
bool StandaloneInputModule::SendMoveEventToSelectedObject() {
  const float now = Time::unscaledTime();
  const Vector2 movement{Input::GetAxisRaw(horizontal_), Input::GetAxisRaw(vertical_)};
  if (movement.x == 0 && movement.y == 0) {
    consecutiveMoves_ = 0;
    return false;
  }
  // A new direction moves at once; holding repeats after repeatDelay, then
  // inputActionsPerSecond times a second.
  const bool similar = Vector2::Dot(movement, lastMoveVector_) > 0;
  // With a repeatDelay of 0.5 and 10 actions per second, a direction held from time 0 moves at 0,
  // just after 0.5, then about every 0.1. A turn from (1, 0) to (0, 1) has a dot product of 0, so
  // it counts as new and skips the wait.
  if (similar && consecutiveMoves_ > 0 && now <= nextActionTime_) return false;
  if (!similar) consecutiveMoves_ = 0;
  AxisEventData& axis = GetAxisEventData(movement.x, movement.y, 0.6f);
  if (axis.moveDir != MoveDirection::None) {
    // With nothing selected, Execute finds no handlers and returns, but the repeat timing still
    // advances.
    ExecuteEvents::Execute(eventSystem()->currentSelectedGameObject(), axis, ExecuteEvents::moveHandler);
    ++consecutiveMoves_;
    nextActionTime_ = now + (consecutiveMoves_ == 1 ? repeatDelay_ : 1.0f / actionsPerSecond_);
    lastMoveVector_ = movement;
  } else {
    consecutiveMoves_ = 0;
  }
  return axis.used();
}

// Compares the nearest select handler up from the pressed object, so pressing a child of the
// selected control keeps the selection. It only clears; selecting the new object is left to the
// handlers.
void StandaloneInputModule::DeselectIfSelectionChanged(const std::shared_ptr<GameObject>& currentOverGo,
                                                       BaseEventData& pointerEvent) {
  EventSystem* system = eventSystem();
  const auto selectHandler = ExecuteEvents::GetEventHandler<ISelectHandler>(currentOverGo);
  if (selectHandler != system->currentSelectedGameObject()) system->SetSelectedGameObject(nullptr, pointerEvent);
}

void StandaloneInputModule::ProcessMove(PointerEventData& data) {
  HandlePointerExitAndEnter(data, data.pointerCurrentRaycast.gameObject);
}

void StandaloneInputModule::ProcessDrag(PointerEventData& data) {
  if (!data.IsPointerMoving() || !ExecuteEvents::Alive(data.pointerDrag)) return;
  // The threshold matters only until the drag begins; moving back inside it does not end the drag.
  // The begin event and the first drag event go out in the same call.
  if (!data.dragging &&
      ShouldStartDrag(data.pressPosition, data.position, static_cast<float>(eventSystem()->pixelDragThreshold()),
                      data.useDragThreshold)) {
    ExecuteEvents::Execute(data.pointerDrag, data, ExecuteEvents::beginDragHandler);
    data.dragging = true;
  }
  if (!data.dragging) return;
  // A drag of another object than the pressed one ends the press: no click.
  if (data.pointerPress != data.pointerDrag) {
    ExecuteEvents::Execute(data.pointerPress, data, ExecuteEvents::pointerUpHandler);
    data.eligibleForClick = false;
    // With pointerPress empty, the release sends no second pointer-up.
    data.pointerPress = nullptr;
    data.rawPointerPress = nullptr;
  }
  ExecuteEvents::Execute(data.pointerDrag, data, ExecuteEvents::dragHandler);
}

// Both flags can be true in one call, for a press and release within one frame, so the press part
// must come first.
void StandaloneInputModule::ProcessPress(PointerEventData& data, bool pressed, bool released, bool touch) {
  const auto currentOverGo = data.pointerCurrentRaycast.gameObject;
  if (pressed) {
    data.eligibleForClick = true;
    data.delta = {};
    data.dragging = false;
    // Set again on each press, before initializePotentialDrag is sent below, so a handler of that
    // event can clear it and let the drag begin at the first movement.
    data.useDragThreshold = true;
    data.pressPosition = data.position;
    data.pointerPressRaycast = data.pointerCurrentRaycast;
    // Done before pointer-down is sent; afterwards it could undo a selection made by that handler.
    DeselectIfSelectionChanged(currentOverGo, data);
    // A new finger has hovered nothing yet, so its enter event is sent here to come ahead of
    // pointer-down.
    if (touch && data.pointerEnter != currentOverGo) {
      HandlePointerExitAndEnter(data, currentOverGo);
      data.pointerEnter = currentOverGo;
    }
    auto newPressed = ExecuteEvents::ExecuteHierarchy(currentOverGo, data, ExecuteEvents::pointerDownHandler);
    // An object that handles clicks but not pointer-down still becomes the pressed one, or it
    // could never be clicked.
    if (!newPressed) newPressed = ExecuteEvents::GetEventHandler<IPointerClickHandler>(currentOverGo);
    const float now = Time::unscaledTime();
    // Timed from press to press: presses of one object at 1.00 and 1.25 count 2, and another at
    // 1.60 starts again at 1.
    if (newPressed && newPressed == data.lastPress && now - data.clickTime < kDoubleClickSeconds)
      ++data.clickCount;
    else
      data.clickCount = 1;
    data.clickTime = now;
    data.pointerPress = newPressed;
    data.rawPointerPress = currentOverGo;
    data.lastPress = newPressed;
    data.pointerDrag = ExecuteEvents::GetEventHandler<IDragHandler>(currentOverGo);
    if (data.pointerDrag) ExecuteEvents::Execute(data.pointerDrag, data, ExecuteEvents::initializePotentialDrag);
  }
  if (released) {
    ExecuteEvents::Execute(data.pointerPress, data, ExecuteEvents::pointerUpHandler);
    const auto upHandler = ExecuteEvents::GetEventHandler<IPointerClickHandler>(currentOverGo);
    // A click needs the release to be over the object that was pressed. Click and drop exclude
    // each other, and the click is tried first.
    if (data.pointerPress && data.pointerPress == upHandler && data.eligibleForClick)
      ExecuteEvents::Execute(data.pointerPress, data, ExecuteEvents::pointerClickHandler);
    else if (data.pointerDrag && data.dragging)
      ExecuteEvents::ExecuteHierarchy(currentOverGo, data, ExecuteEvents::dropHandler);
    data.eligibleForClick = false;
    data.pointerPress = nullptr;
    data.rawPointerPress = nullptr;
    // End-drag follows the drop, so a drop handler still finds pointerDrag and dragging set.
    if (data.pointerDrag && data.dragging) ExecuteEvents::Execute(data.pointerDrag, data, ExecuteEvents::endDragHandler);
    data.dragging = false;
    data.pointerDrag = nullptr;
    if (touch) {
      // A lifted finger hovers nothing.
      HandlePointerExitAndEnter(data, nullptr);
    } else if (currentOverGo != data.pointerEnter) {
      // The pointer first leaves everything and then enters the object now under it.
      HandlePointerExitAndEnter(data, nullptr);
      HandlePointerExitAndEnter(data, currentOverGo);
    }
  }
}

// Only the left pointer is raycast and sends hover events; the right and middle ones copy its
// position and hit, so enter and exit are not sent three times.
void StandaloneInputModule::ProcessMouseEvent() {
  EventSystem* system = eventSystem();
  bool created = false;
  PointerEventData& left = PointerData(kMouseLeftId, created);
  left.Reset();
  const Vector2 pos = MousePixels();
  if (created) left.position = pos;
  // The delta is taken before the position is overwritten: from (100, 50) to (103, 54) it is (3,
  // 4). A new pointer starts at the current position and so gets a delta of zero.
  left.delta = pos - left.position;
  left.position = pos;
  left.scrollDelta = Input::mouseScrollDelta();
  left.button = PointerEventData::InputButton::Left;
  system->RaycastAll(left, raycastResultCache_);
  left.pointerCurrentRaycast = FindFirstRaycast(raycastResultCache_);
  raycastResultCache_.clear();

  ProcessPress(left, Input::GetMouseButtonDown(0), Input::GetMouseButtonUp(0), false);
  ProcessMove(left);
  ProcessDrag(left);

  // The order matters, because i + 1 serves as both the Input button number and the InputButton
  // value: 1 for right, 2 for middle.
  const int ids[] = {kMouseRightId, kMouseMiddleId};
  for (int i = 0; i < 2; ++i) {
    PointerEventData& other = PointerData(ids[i], created);
    other.Reset();
    other.position = left.position;
    other.delta = left.delta;
    other.scrollDelta = left.scrollDelta;
    other.pointerCurrentRaycast = left.pointerCurrentRaycast;
    other.button = static_cast<PointerEventData::InputButton>(i + 1);
    ProcessPress(other, Input::GetMouseButtonDown(i + 1), Input::GetMouseButtonUp(i + 1), false);
    ProcessDrag(other);
  }

  if (left.IsScrolling()) {
    auto scrollHandler = ExecuteEvents::GetEventHandler<IScrollHandler>(left.pointerCurrentRaycast.gameObject);
    // With no scroll handler under the pointer the object is null and nothing is sent.
    ExecuteEvents::ExecuteHierarchy(scrollHandler, left, ExecuteEvents::scrollHandler);
  }
}

bool StandaloneInputModule::ProcessTouchEvents() {
  const int count = Input::touchCount();
  EventSystem* system = eventSystem();
  for (int i = 0; i < count; ++i) {
    const Touch touch = Input::GetTouch(i);
    bool created = false;
    PointerEventData& data = PointerData(touch.fingerId, created);
    data.Reset();
    const bool pressed = touch.phase == TouchPhase::Began;
    const bool released = touch.phase == TouchPhase::Ended || touch.phase == TouchPhase::Canceled;
    if (created) data.position = touch.position;
    // A finger that has just touched down has no movement, even if an entry with an older position
    // exists for its id.
    data.delta = pressed ? Vector2{} : touch.position - data.position;
    data.position = touch.position;
    data.button = PointerEventData::InputButton::Left;
    system->RaycastAll(data, raycastResultCache_);
    data.pointerCurrentRaycast = FindFirstRaycast(raycastResultCache_);
    raycastResultCache_.clear();
    ProcessPress(data, pressed, released, true);
    if (!released) {
      ProcessMove(data);
      ProcessDrag(data);
    } else {
      // `data` refers to the erased entry and must not be used after this.
      pointers_.erase(touch.fingerId);
    }
  }
  // A finger that rests without moving also counts, which keeps Process from handling the mouse in
  // the same frame.
  return count > 0;
}

}  // namespace moon::engine
