// EventSystem: routes input to the objects under the pointer and to the
// selected object. Each frame it lets its object's input modules pick the
// active one (the first that should activate, or one forced active) and
// runs it. The most recently enabled system is `current`.
#pragma once

#include <memory>
#include <vector>

#include "engine/eventsystems/EventData.h"
#include "engine/scene/MonoBehaviour.h"

namespace moon::engine {

class BaseInputModule;
class BaseRaycaster;

class EventSystem final : public MonoBehaviour {
  MOON_OBJECT(EventSystem)

 public:
  EventSystem() = default;
  ~EventSystem() override;

  static EventSystem* current();
  static void SetCurrent(EventSystem* system);

  std::shared_ptr<GameObject> currentSelectedGameObject() const;
  std::shared_ptr<GameObject> firstSelectedGameObject() const { return firstSelected_; }
  void SetFirstSelectedGameObject(const std::shared_ptr<GameObject>& go) { firstSelected_ = go; }
  // Deselects the old object and selects the new one; a call from inside a
  // select or deselect handler is ignored (logged).
  void SetSelectedGameObject(const std::shared_ptr<GameObject>& selected);
  void SetSelectedGameObject(const std::shared_ptr<GameObject>& selected, BaseEventData& pointer);
  bool alreadySelecting() const { return selecting_; }

  // Pixels a pointer moves before a press becomes a drag.
  int pixelDragThreshold() const { return dragThreshold_; }
  void SetPixelDragThreshold(int pixels) { dragThreshold_ = pixels; }
  bool sendNavigationEvents() const { return sendNavigation_; }
  void SetSendNavigationEvents(bool value) { sendNavigation_ = value; }

  BaseInputModule* currentInputModule() const { return currentModule_; }

  // Everything under the pointer from every enabled raycaster, nearest
  // first: by raycaster priority, then sorting order, then depth (higher
  // first), then distance, then each raycaster's own order.
  void RaycastAll(const PointerEventData& eventData, std::vector<RaycastResult>& raycastResults) const;
  // Whether the pointer (a touch's finger id, or -1 for the mouse) is over
  // an object the raycasters see.
  bool IsPointerOverGameObject(int pointerId = -1) const;

  // Chooses the active module and runs it; the player's Update calls it.
  void UpdateModules();

 protected:
  void OnEnable() override;
  void OnDisable() override;
  void Update() override;

 private:
  void ChangeEventModule(BaseInputModule* module);

  std::shared_ptr<GameObject> selected_;
  std::shared_ptr<GameObject> firstSelected_;
  BaseInputModule* currentModule_ = nullptr;
  int dragThreshold_ = 10;
  bool sendNavigation_ = true;
  bool selecting_ = false;
  // Frame buffers, kept so an idle frame allocates nothing.
  std::vector<std::shared_ptr<BaseInputModule>> modules_;
  mutable std::vector<BaseRaycaster*> raycasterScratch_;
  mutable bool raycasting_ = false;
};

}  // namespace moon::engine
