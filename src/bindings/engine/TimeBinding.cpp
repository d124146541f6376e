/*
 * Publishes the engine's clock to Lua as a static library named Time, with no instance to create.
 */
#include "bindings/Binding.h"
#include "bindings/detail/EngineBindings.h"
#include "engine/time/Time.h"

namespace moon::bindings {

void BindTime(lua::Registrar& registrar) {
  using engine::Time;
  // Only fixedDeltaTime, maximumDeltaTime and timeScale have setters; the other entries are
  // read-only to scripts, so frameCount, for example, can be read but not assigned.
  StaticLibBinder(registrar, "Time")
      .Property<&Time::time>("time")
      .Property<&Time::deltaTime>("deltaTime")
      .Property<&Time::unscaledTime>("unscaledTime")
      .Property<&Time::unscaledDeltaTime>("unscaledDeltaTime")
      .Property<&Time::fixedTime>("fixedTime")
      .Property<&Time::fixedDeltaTime, &Time::SetFixedDeltaTime>("fixedDeltaTime")
      .Property<&Time::maximumDeltaTime, &Time::SetMaximumDeltaTime>("maximumDeltaTime")
      .Property<&Time::timeScale, &Time::SetTimeScale>("timeScale")
      .Property<&Time::frameCount>("frameCount")
      .Property<&Time::realtimeSinceStartup>("realtimeSinceStartup")
      .Property<&Time::timeSinceLevelLoad>("timeSinceLevelLoad")
      .Property<&Time::inFixedTimeStep>("inFixedTimeStep");
}

}  // namespace moon::bindings
