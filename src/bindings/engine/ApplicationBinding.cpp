/*
 * Publishes the application's paths, play state, frame rate target and Quit as a static library,
 * since there is no instance to bind.
 */
#include "bindings/Binding.h"
#include "bindings/detail/EngineBindings.h"
#include "engine/runtime/Application.h"

namespace moon::bindings {

void BindApplication(lua::Registrar& registrar) {
  using engine::Application;
  // Only targetFrameRate is given a setter; the other properties are for reading.
  StaticLibBinder(registrar, "Application")
      .Property<&Application::persistentDataPath>("persistentDataPath")
      .Property<&Application::streamingAssetsPath>("streamingAssetsPath")
      .Property<&Application::dataPath>("dataPath")
      .Property<&Application::isPlaying>("isPlaying")
      .Property<&Application::targetFrameRate, &Application::SetTargetFrameRate>("targetFrameRate")
      .Function<&Application::Quit>("Quit");
}

}  // namespace moon::bindings
