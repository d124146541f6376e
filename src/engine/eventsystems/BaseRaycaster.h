// BaseRaycaster: finds the objects under a pointer for the event system.
// Every enabled raycaster takes part in EventSystem::RaycastAll.
#pragma once

#include <vector>

#include "engine/eventsystems/EventData.h"
#include "engine/scene/MonoBehaviour.h"

namespace moon::engine {

class BaseRaycaster : public MonoBehaviour {
  MOON_OBJECT(BaseRaycaster)

 public:
  ~BaseRaycaster() override;
  // Appends what lies under `eventData.position`.
  virtual void Raycast(const PointerEventData& eventData, std::vector<RaycastResult>& resultAppendList) = 0;
  // Higher goes first, before depth is compared.
  virtual int sortOrderPriority() const { return 0; }
  virtual int renderOrderPriority() const { return 0; }

  // The enabled raycasters, in the order they were enabled.
  static const std::vector<BaseRaycaster*>& All();

 protected:
  BaseRaycaster() = default;
  void OnEnable() override;
  void OnDisable() override;
};

}  // namespace moon::engine
