#include "engine/eventsystems/EventData.h"

#include "engine/eventsystems/EventSystem.h"
#include "engine/scene/GameObject.h"

namespace moon::engine {

bool RaycastResult::isValid() const { return module != nullptr && gameObject && !gameObject->IsDestroyed(); }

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
