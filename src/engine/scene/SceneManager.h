// SceneManager: the game's list of scenes (the build settings: a name or
// path and a function that populates the scene) and scene loading. Loads
// take effect at the start of the next frame, in the order asked for. A
// single load destroys every object not kept with DontDestroyOnLoad and
// unloads every scene, then builds the new one as the active scene; an
// additive load builds the new scene beside the loaded ones. After a build,
// the sceneLoaded handlers run, and for a single load every awoken
// behaviour of an active object hears OnLevelWasLoaded(buildIndex).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "engine/coroutine/AsyncOperation.h"
#include "engine/scene/Scene.h"

namespace moon::engine {

enum class LoadSceneMode { Single = 0, Additive = 1 };

class SceneManager {
 public:
  using Builder = std::function<void()>;
  using SceneLoadedHandler = std::function<void(const Scene& scene, LoadSceneMode mode)>;

  // Adds a scene to the list and returns its build index. `nameOrPath` is a
  // name ("Menu") or a path ("Assets/Scenes/Menu.unity"); the scene's name
  // is its last part without the ".unity" extension. A name already listed
  // is an ArgumentError.
  static int RegisterScene(std::string nameOrPath, Builder build);
  // Empties the list.
  static void ClearScenes();
  static int sceneCountInBuildSettings();

  // By name, by path (with or without ".unity") or by build index. Unknown
  // scenes are an ArgumentError; a load needs a running player. Of the
  // plain single loads asked for before a frame, the last one wins.
  static void LoadScene(std::string_view nameOrPath, LoadSceneMode mode = LoadSceneMode::Single);
  static void LoadScene(int buildIndex, LoadSceneMode mode = LoadSceneMode::Single);
  // The same, reported through the operation: done on a later frame, or
  // held at progress 0.9 (and every later load behind it) while its
  // allowSceneActivation is false.
  static std::shared_ptr<AsyncOperation> LoadSceneAsync(std::string_view nameOrPath,
                                                        LoadSceneMode mode = LoadSceneMode::Single);
  static std::shared_ptr<AsyncOperation> LoadSceneAsync(int buildIndex, LoadSceneMode mode = LoadSceneMode::Single);
  // Destroys a loaded scene's objects at the start of the next frame; the
  // active scene passes to the first scene still loaded. A scene that is not
  // loaded is an ArgumentError; the last loaded scene cannot be unloaded
  // (a warning is logged and none returned).
  static std::shared_ptr<AsyncOperation> UnloadSceneAsync(const Scene& scene);
  static std::shared_ptr<AsyncOperation> UnloadSceneAsync(std::string_view nameOrPath);

  // The loaded scenes, in load order (the DontDestroyOnLoad scene is not
  // one of them).
  static int sceneCount();
  // Out of range is an ArgumentError.
  static Scene GetSceneAt(int index);
  // The loaded scene with this name; an invalid scene when none is.
  static Scene GetSceneByName(std::string_view name);
  static Scene GetActiveScene();
  // New objects go to the active scene. False for a scene not loaded.
  static bool SetActiveScene(const Scene& scene);

  // Returns a token for RemoveSceneLoadedHandler.
  static int AddSceneLoadedHandler(SceneLoadedHandler handler);
  static void RemoveSceneLoadedHandler(int token);

 private:
  friend class World;
  // Runs the handlers; an exception is logged and the others still run.
  static void NotifySceneLoaded(const Scene& scene, LoadSceneMode mode);
};

}  // namespace moon::engine
