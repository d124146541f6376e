// SceneManager: the game's list of scenes (the build settings: a name and a
// function that populates the scene) and scene loading. A load takes effect
// at the start of the next frame: every object not kept with
// DontDestroyOnLoad is destroyed, then the new scene is built.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "engine/scene/Scene.h"

namespace moon::engine {

class SceneManager {
 public:
  using Builder = std::function<void()>;

  // Adds a scene to the list and returns its build index; a name already
  // listed is an ArgumentError.
  static int RegisterScene(std::string name, Builder build);
  // Empties the list.
  static void ClearScenes();
  static int sceneCountInBuildSettings();

  // Unknown names and indexes are an ArgumentError; a load needs a running
  // player. The last request of a frame wins.
  static void LoadScene(std::string_view name);
  static void LoadScene(int buildIndex);
  static Scene GetActiveScene();
};

}  // namespace moon::engine
