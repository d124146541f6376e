/*
 * Implements the event data lookups that reach into the event system and the raycasters. Selection
 * and the current module are forwarded to the system, and cameras are asked of the raycaster
 * stored with each hit.
 */
#include "engine/eventsystems/EventData.h"

#include "core/TypeInfo.h"
#include "engine/eventsystems/BaseRaycaster.h"
#include "engine/eventsystems/EventSystem.h"
#include "engine/scene/GameObject.h"

namespace moon::engine {

MOON_DEFINE_TYPE(BaseEventData, "UnityEngine.EventSystems", core::Object)
MOON_DEFINE_TYPE(AxisEventData, "UnityEngine.EventSystems", BaseEventData)
MOON_DEFINE_TYPE(PointerEventData, "UnityEngine.EventSystems", BaseEventData)

BaseEventData::BaseEventData(EventSystem* eventSystem) : eventSystem_(eventSystem) {
  if (eventSystem) {
    eventSystemRef_ = eventSystem->weak_from_this();
    // Stays false for a system that no shared_ptr owns; its weak reference is empty from the start
    // and must not be read as a system that has gone.
    tracked_ = !eventSystemRef_.expired();
  }
}

bool RaycastResult::isValid() const { return module != nullptr && gameObject && !gameObject->IsDestroyed(); }

// Null has two meanings here: the raycaster is no longer enabled, or it works in screen pixels.
Camera* PointerEventData::pressEventCamera() const {
  BaseRaycaster* r = BaseRaycaster::Live(pointerPressRaycast.module);
  return r ? r->eventCamera() : nullptr;
}

Camera* PointerEventData::enterEventCamera() const {
  BaseRaycaster* r = BaseRaycaster::Live(pointerCurrentRaycast.module);
  return r ? r->eventCamera() : nullptr;
}

BaseInputModule* BaseEventData::currentInputModule() const {
  return eventSystem_ ? eventSystem_->currentInputModule() : nullptr;
}

std::shared_ptr<GameObject> BaseEventData::selectedObject() const {
  return eventSystem_ ? eventSystem_->currentSelectedGameObject() : nullptr;
}

void BaseEventData::SetSelectedObject(const std::shared_ptr<GameObject>& go) {
  if (eventSystem_) eventSystem_->SetSelectedGameObject(go, *this);
}

}  // namespace moon::engine
