// QualitySwitcher: the quality component kept across scene loads. Its two
// calls are hooks the start-up path makes; they change nothing.
#pragma once

#include "engine/scene/MonoBehaviour.h"

namespace moon::app {

class QualitySwitcher final : public engine::MonoBehaviour {
  MOON_OBJECT(QualitySwitcher)

 public:
  QualitySwitcher() = default;

  // Engine message: keeps the object across scene loads.
  void Awake() override { KeepAlive(); }
  void KeepAlive();

  // Made when the resource update starts.
  static void EmptyStub() {}
  static void Apply(int) {}
};

}  // namespace moon::app
