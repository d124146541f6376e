// StandaloneInputModule: the mouse, touches and the navigation buttons
// (the axes and Submit/Cancel of Input) as pointer and selection events.
// Touches, when there are any, take the place of the mouse. A press becomes
// a drag once the pointer moves the event system's pixelDragThreshold; a
// click is a release over the object that took the press.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "engine/eventsystems/BaseInputModule.h"

namespace moon::engine {

class StandaloneInputModule final : public BaseInputModule {
  MOON_OBJECT(StandaloneInputModule)

 public:
  // The mouse buttons' pointer ids; touches use their finger ids.
  static constexpr int kMouseLeftId = -1;
  static constexpr int kMouseRightId = -2;
  static constexpr int kMouseMiddleId = -3;

  StandaloneInputModule() = default;

  void Process() override;
  bool ShouldActivateModule() const override;
  void ActivateModule() override;
  void DeactivateModule() override;
  void UpdateModule() override;
  bool IsPointerOverGameObject(int pointerId) const override;

  bool forceModuleActive() const { return forceActive_; }
  void SetForceModuleActive(bool value) { forceActive_ = value; }
  const std::string& horizontalAxis() const { return horizontal_; }
  void SetHorizontalAxis(const std::string& v) { horizontal_ = v; }
  const std::string& verticalAxis() const { return vertical_; }
  void SetVerticalAxis(const std::string& v) { vertical_ = v; }
  const std::string& submitButton() const { return submit_; }
  void SetSubmitButton(const std::string& v) { submit_ = v; }
  const std::string& cancelButton() const { return cancel_; }
  void SetCancelButton(const std::string& v) { cancel_ = v; }
  float inputActionsPerSecond() const { return actionsPerSecond_; }
  void SetInputActionsPerSecond(float v) { actionsPerSecond_ = v; }
  float repeatDelay() const { return repeatDelay_; }
  void SetRepeatDelay(float v) { repeatDelay_ = v; }

  // The pointer's data of the last frame; none if it is not down or known.
  PointerEventData* GetPointerData(int pointerId) const;

 protected:
  void OnDestroy() override;

 private:
  PointerEventData& PointerData(int id, bool& created);
  void ProcessMouseEvent();
  bool ProcessTouchEvents();
  void ProcessPress(PointerEventData& data, bool pressed, bool released, bool touch);
  void ProcessMove(PointerEventData& data);
  void ProcessDrag(PointerEventData& data);
  bool SendUpdateEventToSelectedObject();
  bool SendMoveEventToSelectedObject();
  bool SendSubmitEventToSelectedObject();
  void DeselectIfSelectionChanged(const std::shared_ptr<GameObject>& currentOverGo, BaseEventData& pointerEvent);
  void ClearSelection();

  std::map<int, std::shared_ptr<PointerEventData>> pointers_;
  std::string horizontal_ = "Horizontal", vertical_ = "Vertical", submit_ = "Submit", cancel_ = "Cancel";
  float actionsPerSecond_ = 10, repeatDelay_ = 0.5f;
  bool forceActive_ = false;
  Vector2 lastMouse_, mouse_;
  float nextActionTime_ = 0;
  Vector2 lastMoveVector_;
  int consecutiveMoves_ = 0;
};

}  // namespace moon::engine
