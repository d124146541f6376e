/*
 * Asks the engine to keep this component across scene loads; a shared_ptr must already own it.
 */
#include "app/QualitySwitcher.h"

#include "engine/scene/World.h"

namespace moon::app {

MOON_DEFINE_TYPE(QualitySwitcher, "", engine::MonoBehaviour, Sealed)

void QualitySwitcher::KeepAlive() {
  engine::World::DontDestroyOnLoad(std::static_pointer_cast<engine::EngineObject>(shared_from_this()));
}

}  // namespace moon::app
