// ScreenSizeHelper: scales the event system's drag threshold with the
// screen, so that a drag needs the same share of the screen's width on
// every device.
#pragma once

#include "engine/scene/MonoBehaviour.h"

namespace moon::app {

class ScreenSizeHelper final : public engine::MonoBehaviour {
  MOON_OBJECT(ScreenSizeHelper)

 public:
  ScreenSizeHelper() = default;

  float dragThresholdFactor = 0.01f;

  // Registers the type for adding by name, with its stored field.
  static void Register();

 protected:
  // With an EventSystem on the same object: its pixel drag threshold becomes
  // floor(screen width x dragThresholdFactor).
  void Start() override;
};

}  // namespace moon::app
