/*
 * Looks for an event system and builds one only if the search finds none, so repeated calls do not
 * add a second while the first can be found.
 */
#include "app/EventSystemGuard.h"

#include "engine/eventsystems/EventSystem.h"
#include "engine/eventsystems/StandaloneInputModule.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/World.h"

namespace moon::app {

MOON_DEFINE_TYPE(EventSystemGuard, "", engine::MonoBehaviour, Sealed)

void EventSystemGuard::EnsureEventSystem() {
  if (engine::World::FindObjectOfType<engine::EventSystem>()) return;
  auto object = engine::GameObject::Create(kObjectName);
  object->AddComponent<engine::EventSystem>();
  object->AddComponent<engine::StandaloneInputModule>()->SetForceModuleActive(true);
}

}  // namespace moon::app
