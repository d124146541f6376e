#include "engine/scene/SceneManager.h"

#include <vector>

#include "core/Exception.h"
#include "engine/scene/World.h"

namespace moon::engine {

namespace {

struct Entry {
  std::string name;
  SceneManager::Builder build;
};

std::vector<Entry>& Scenes() {
  static std::vector<Entry> scenes;
  return scenes;
}

}  // namespace

int SceneManager::RegisterScene(std::string name, Builder build) {
  auto& scenes = Scenes();
  for (const Entry& e : scenes)
    if (e.name == name) throw core::ArgumentError("Scene '" + name + "' is already in the scene list");
  scenes.push_back({std::move(name), std::move(build)});
  return static_cast<int>(scenes.size()) - 1;
}

void SceneManager::ClearScenes() { Scenes().clear(); }

int SceneManager::sceneCountInBuildSettings() { return static_cast<int>(Scenes().size()); }

void SceneManager::LoadScene(std::string_view name) {
  const auto& scenes = Scenes();
  for (size_t i = 0; i < scenes.size(); ++i)
    if (scenes[i].name == name) return LoadScene(static_cast<int>(i));
  throw core::ArgumentError("Scene '" + std::string(name) +
                            "' couldn't be loaded because it has not been added to the scene list");
}

void SceneManager::LoadScene(int buildIndex) {
  const auto& scenes = Scenes();
  if (buildIndex < 0 || buildIndex >= static_cast<int>(scenes.size()))
    throw core::ArgumentError("Scene index " + std::to_string(buildIndex) + " is not in the scene list");
  World::Current().RequestSceneLoad({scenes[buildIndex].name, buildIndex, scenes[buildIndex].build});
}

Scene SceneManager::GetActiveScene() { return World::Current().activeScene(); }

}  // namespace moon::engine
