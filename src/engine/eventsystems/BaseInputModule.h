// BaseInputModule: turns the frame's input into events. The event system
// on the same object runs the active module once a frame.
#pragma once

#include <memory>
#include <vector>

#include "engine/eventsystems/EventData.h"
#include "engine/scene/MonoBehaviour.h"

namespace moon::engine {

class EventSystem;

class BaseInputModule : public MonoBehaviour {
  MOON_OBJECT(BaseInputModule)

 public:
  virtual void Process() = 0;
  virtual bool ShouldActivateModule() const { return isActiveAndEnabled(); }
  virtual bool IsModuleSupported() const { return true; }
  virtual void ActivateModule() {}
  virtual void DeactivateModule() {}
  virtual void UpdateModule() {}
  virtual bool IsPointerOverGameObject(int /*pointerId*/) const { return false; }

  EventSystem* eventSystem() const;

  // The nearest hit with an object.
  static RaycastResult FindFirstRaycast(const std::vector<RaycastResult>& candidates);
  // Dead zone 0.6: below it on both axes is no move; otherwise the larger axis wins.
  static MoveDirection DetermineMoveDirection(float x, float y, float deadZone = 0.6f);
  // The closest object that is an ancestor of (or is) both; none when they share no root.
  static std::shared_ptr<GameObject> FindCommonRoot(const std::shared_ptr<GameObject>& a,
                                                    const std::shared_ptr<GameObject>& b);

 protected:
  BaseInputModule() = default;
  // Sends exit to the objects the pointer left and enter to those it now
  // hovers, up to the root they share.
  void HandlePointerExitAndEnter(PointerEventData& data, const std::shared_ptr<GameObject>& newEnter);
  BaseEventData& GetBaseEventData();
  AxisEventData& GetAxisEventData(float x, float y, float deadZone);
  void OnEnable() override;
  void OnDisable() override;

  std::vector<RaycastResult> raycastResultCache_;

 private:
  std::shared_ptr<BaseEventData> baseEventData_;
  std::shared_ptr<AxisEventData> axisEventData_;
};

}  // namespace moon::engine
