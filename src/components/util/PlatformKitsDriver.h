// PlatformKitsDriver: the one object that moves the tween kit and the path
// search each frame (tweens by the frame's game time; searches started in an
// earlier frame are answered). Made on first use, kept across scene loads.
#pragma once

#include "engine/scene/MonoBehaviour.h"

namespace moon::components {

class PlatformKitsDriver final : public engine::MonoBehaviour {
  MOON_OBJECT(PlatformKitsDriver)

 public:
  static constexpr const char* kObjectName = "PlatformKits";
  // Creates the driver's object unless it lives.
  static void Ensure();

 protected:
  void Update() override;
};

}  // namespace moon::components
