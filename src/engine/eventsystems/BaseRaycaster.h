// BaseRaycaster: finds the objects under a pointer for the event system.
// Every enabled raycaster takes part in EventSystem::RaycastAll.
#pragma once

#include <vector>

#include "engine/eventsystems/EventData.h"
#include "engine/scene/MonoBehaviour.h"

namespace moon::engine {

class Camera;

class BaseRaycaster : public MonoBehaviour {
  MOON_OBJECT(BaseRaycaster)

 public:
  ~BaseRaycaster() override;
  // Appends what lies under `eventData.position`.
  virtual void Raycast(const PointerEventData& eventData, std::vector<RaycastResult>& resultAppendList) = 0;
  // Higher goes first, before depth is compared.
  virtual int sortOrderPriority() const { return 0; }
  virtual int renderOrderPriority() const { return 0; }
  // The camera its screen points are seen through; none for screen pixels.
  virtual Camera* eventCamera() const { return nullptr; }

  // The enabled raycasters, in the order they were enabled.
  static const std::vector<BaseRaycaster*>& All();
  // `raycaster` while it is enabled, else null: results hold raw pointers
  // that may outlive it.
  static BaseRaycaster* Live(const BaseRaycaster* raycaster);

 protected:
  BaseRaycaster() = default;
  void OnEnable() override;
  void OnDisable() override;
};

}  // namespace moon::engine
