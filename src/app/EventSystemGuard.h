// EventSystemGuard: makes sure the scene has a UI event system, so that UI
// built by scripts hears the pointer and the keyboard.
#pragma once

#include "engine/scene/MonoBehaviour.h"

namespace moon::app {

class EventSystemGuard final : public engine::MonoBehaviour {
  MOON_OBJECT(EventSystemGuard)

 public:
  // The name of the object the guard creates.
  static constexpr const char* kObjectName = "EventSystem";

  EventSystemGuard() = default;

  // Without an active event system in the scene, creates one on a new
  // object with a standalone input module forced active; otherwise nothing.
  static void EnsureEventSystem();
};

}  // namespace moon::app
