// SceneManager for scripts, in UnityEngine.SceneManagement. Modes travel as
// their number (0: single, 1: additive); scenes are named by name, path or
// build index.
#include "bindings/Binding.h"
#include "bindings/detail/EngineBindings.h"
#include "core/Exception.h"
#include "engine/scene/SceneManager.h"

namespace moon::bindings {

namespace {

using engine::AsyncOperation;
using engine::LoadSceneMode;
using engine::SceneManager;

// The check must come before the cast, which would turn any int into a mode: 2 raises an
// ArgumentError here rather than reaching the engine as a mode without a name.
LoadSceneMode ModeOf(int mode) {
  if (mode != 0 && mode != 1) throw core::ArgumentError("LoadSceneMode is 0 or 1");
  return static_cast<LoadSceneMode>(mode);
}

// Without a mode the engine's own default applies, for names and indices alike.
void LoadByName(std::string_view name) { SceneManager::LoadScene(name); }
void LoadByIndex(int index) { SceneManager::LoadScene(index); }
// ModeOf runs while the arguments are evaluated, so a bad mode throws before any load has begun.
void LoadByNameIn(std::string_view name, int mode) { SceneManager::LoadScene(name, ModeOf(mode)); }
void LoadByIndexIn(int index, int mode) { SceneManager::LoadScene(index, ModeOf(mode)); }
// The async forms return the engine's operation object, which a script can keep to follow the
// load.
std::shared_ptr<AsyncOperation> LoadAsyncByName(std::string_view name) { return SceneManager::LoadSceneAsync(name); }
std::shared_ptr<AsyncOperation> LoadAsyncByIndex(int index) { return SceneManager::LoadSceneAsync(index); }
std::shared_ptr<AsyncOperation> LoadAsyncByNameIn(std::string_view name, int mode) {
  return SceneManager::LoadSceneAsync(name, ModeOf(mode));
}
std::shared_ptr<AsyncOperation> LoadAsyncByIndexIn(int index, int mode) {
  return SceneManager::LoadSceneAsync(index, ModeOf(mode));
}
// Unloading is offered by name only; unlike loading, it has no index form and no mode.
std::shared_ptr<AsyncOperation> UnloadByName(std::string_view name) { return SceneManager::UnloadSceneAsync(name); }

}  // namespace

void BindSceneManager(lua::Registrar& registrar) {
  // AsyncOperation is bound here because LoadSceneAsync and UnloadSceneAsync hand it to scripts.
  // isDone and progress are read-only, while allowSceneActivation can be set from the script.
  ClassBinder<AsyncOperation>(registrar)
      .Property<&AsyncOperation::isDone>("isDone")
      .Property<&AsyncOperation::progress>("progress")
      .Property<&AsyncOperation::allowSceneActivation, &AsyncOperation::SetAllowSceneActivation>(
          "allowSceneActivation");
  // Loading has four forms under one script name: index or name, each with or without a mode. The
  // two scene counts are read-only.
  StaticLibBinder(registrar, "SceneManager")
      .Function<&LoadByIndexIn, &LoadByNameIn, &LoadByIndex, &LoadByName>("LoadScene")
      .Function<&LoadAsyncByIndexIn, &LoadAsyncByNameIn, &LoadAsyncByIndex, &LoadAsyncByName>("LoadSceneAsync")
      .Function<&UnloadByName>("UnloadSceneAsync")
      .Property<&SceneManager::sceneCount>("sceneCount")
      .Property<&SceneManager::sceneCountInBuildSettings>("sceneCountInBuildSettings");
}

}  // namespace moon::bindings
