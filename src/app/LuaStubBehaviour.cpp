/*
 * Logs how many keys and values a script passed; the event name and the contents of both arrays
 * are ignored.
 */
#include "app/LuaStubBehaviour.h"

#include "engine/log/Debug.h"

namespace moon::app {

MOON_DEFINE_TYPE(LuaStubBehaviour, "", engine::MonoBehaviour, Sealed)

void LuaStubBehaviour::TrackEventWith(const std::string&, const Strings& keys, const Strings& values) {
  engine::Debug::Log(kKeysLengthText + std::to_string(keys.size()));
  engine::Debug::Log(kValuesLengthText + std::to_string(values.size()));
}

}  // namespace moon::app
