/*
 * Keeps two lists for the whole process, the registered scenes and the scene-loaded handlers, and
 * turns load and unload calls into requests to the current World. A build index is a position in
 * the scene list; names are turned into one by IndexOf, so the load calls all end in Request.
 * Request and UnloadSceneAsync only fill in a World::PendingLoad and pass it on; they build and
 * destroy nothing themselves. NotifySceneLoaded is the way back, open to World as a friend.
 */
#include "engine/scene/SceneManager.h"

#include <vector>

#include "core/Exception.h"
#include "engine/log/Debug.h"
#include "engine/scene/World.h"

namespace moon::engine {

namespace {

struct Entry {
  std::string name;
  std::string path;
  SceneManager::Builder build;
};

// A static inside the function is built on first use, so scenes can be registered even while other
// files' globals are being initialised.
std::vector<Entry>& Scenes() {
  static std::vector<Entry> scenes;
  return scenes;
}

struct LoadedHandler {
  int token;
  SceneManager::SceneLoadedHandler handler;
};

struct LoadedHandlers {
  std::vector<LoadedHandler> list;
  // Only counts up, so the token of a removed handler is not handed out again and a late second
  // removal cannot hit another handler.
  int nextToken = 1;
};

LoadedHandlers& Handlers() {
  static LoadedHandlers handlers;
  return handlers;
}

constexpr std::string_view kExtension = ".unity";

// Returns a view into the caller's text, which must outlive it. The size test comes first because
// the subtraction would wrap around for a path shorter than the extension.
std::string_view WithoutExtension(std::string_view path) {
  if (path.size() >= kExtension.size() && path.substr(path.size() - kExtension.size()) == kExtension)
    path.remove_suffix(kExtension.size());
  return path;
}

// For "Assets/Scenes/Menu.unity" the stem is "Assets/Scenes/Menu", its last slash is at 13, and
// the result is "Menu".
std::string NameOf(std::string_view nameOrPath) {
  std::string_view stem = WithoutExtension(nameOrPath);
  size_t slash = stem.find_last_of('/');
  return std::string(slash == std::string_view::npos ? stem : stem.substr(slash + 1));
}

// The name is compared with the text as given, the path without extensions. A scene registered as
// "Assets/Scenes/Menu.unity" is found by "Menu" or "Assets/Scenes/Menu", but not by "Menu.unity",
// which equals neither its name nor its path.
int IndexOf(std::string_view nameOrPath) {
  const auto& scenes = Scenes();
  std::string_view stem = WithoutExtension(nameOrPath);
  for (size_t i = 0; i < scenes.size(); ++i)
    if (scenes[i].name == nameOrPath || WithoutExtension(scenes[i].path) == stem) return static_cast<int>(i);
  throw core::ArgumentError("Scene '" + std::string(nameOrPath) +
                            "' couldn't be loaded because it has not been added to the scene list");
}

void CheckIndex(int buildIndex) {
  if (buildIndex < 0 || buildIndex >= static_cast<int>(Scenes().size()))
    throw core::ArgumentError("Scene index " + std::to_string(buildIndex) + " is not in the scene list");
}

std::shared_ptr<AsyncOperation> Request(int buildIndex, LoadSceneMode mode, bool async) {
  CheckIndex(buildIndex);
  const Entry& e = Scenes()[buildIndex];
  World::PendingLoad load;
  // Handle 0 is no scene: the request says which scene is wanted, but that scene is not loaded
  // yet.
  load.scene = {0, e.name, e.path, buildIndex};
  load.build = e.build;
  load.additive = mode == LoadSceneMode::Additive;
  if (async) load.operation = std::make_shared<AsyncOperation>();
  // Taken before the request is moved away. It stays null for the plain loads, whose callers get
  // nothing back.
  auto operation = load.operation;
  World::Current().RequestSceneLoad(std::move(load));
  return operation;
}

}  // namespace

bool Scene::isLoaded() const {
  World* world = World::TryCurrent();
  return world != nullptr && world->FindScene(handle) != nullptr;
}

int SceneManager::RegisterScene(std::string nameOrPath, Builder build) {
  auto& scenes = Scenes();
  std::string name = NameOf(nameOrPath);
  // Names must be unique, not paths: "A/Menu.unity" and "B/Menu.unity" both give "Menu", so the
  // second is refused.
  for (const Entry& e : scenes)
    if (e.name == name) throw core::ArgumentError("Scene '" + name + "' is already in the scene list");
  scenes.push_back({std::move(name), std::move(nameOrPath), std::move(build)});
  return static_cast<int>(scenes.size()) - 1;
}

void SceneManager::ClearScenes() { Scenes().clear(); }

int SceneManager::sceneCountInBuildSettings() { return static_cast<int>(Scenes().size()); }

void SceneManager::LoadScene(std::string_view nameOrPath, LoadSceneMode mode) {
  Request(IndexOf(nameOrPath), mode, false);
}

void SceneManager::LoadScene(int buildIndex, LoadSceneMode mode) { Request(buildIndex, mode, false); }

std::shared_ptr<AsyncOperation> SceneManager::LoadSceneAsync(std::string_view nameOrPath, LoadSceneMode mode) {
  return Request(IndexOf(nameOrPath), mode, true);
}

std::shared_ptr<AsyncOperation> SceneManager::LoadSceneAsync(int buildIndex, LoadSceneMode mode) {
  return Request(buildIndex, mode, true);
}

std::shared_ptr<AsyncOperation> SceneManager::UnloadSceneAsync(const Scene& scene) {
  World& world = World::Current();
  if (world.FindScene(scene.handle) == nullptr)
    throw core::ArgumentError("Scene to unload is invalid");
  if (world.scenes().size() == 1) {
    Debug::LogWarning("Unloading the last loaded scene " + scene.name + " is not supported.");
    return nullptr;
  }
  World::PendingLoad unload;
  unload.scene = scene;
  unload.unload = true;
  unload.operation = std::make_shared<AsyncOperation>();
  auto operation = unload.operation;
  world.RequestSceneLoad(std::move(unload));
  return operation;
}

std::shared_ptr<AsyncOperation> SceneManager::UnloadSceneAsync(std::string_view nameOrPath) {
  World& world = World::Current();
  // Only the last part of a path counts here, and if several loaded scenes share the name, the
  // first in the list is unloaded.
  std::string name = NameOf(nameOrPath);
  for (const Scene& s : world.scenes())
    if (s.name == name) return UnloadSceneAsync(s);
  throw core::ArgumentError("Scene to unload is invalid");
}

int SceneManager::sceneCount() { return static_cast<int>(World::Current().scenes().size()); }

Scene SceneManager::GetSceneAt(int index) {
  const auto& scenes = World::Current().scenes();
  if (index < 0 || index >= static_cast<int>(scenes.size()))
    throw core::ArgumentError("The scene index " + std::to_string(index) + " is out of range");
  return scenes[index];
}

Scene SceneManager::GetSceneByName(std::string_view name) {
  for (const Scene& s : World::Current().scenes())
    if (s.name == name) return s;
  return {};
}

Scene SceneManager::GetActiveScene() { return World::Current().activeScene(); }

bool SceneManager::SetActiveScene(const Scene& scene) { return World::Current().SetActiveScene(scene.handle); }

int SceneManager::AddSceneLoadedHandler(SceneLoadedHandler handler) {
  if (!handler) throw core::ArgumentError("A scene-loaded handler needs a function");
  auto& h = Handlers();
  int token = h.nextToken++;
  h.list.push_back({token, std::move(handler)});
  return token;
}

void SceneManager::RemoveSceneLoadedHandler(int token) {
  auto& list = Handlers().list;
  std::erase_if(list, [token](const LoadedHandler& h) { return h.token == token; });
}

void SceneManager::NotifySceneLoaded(const Scene& scene, LoadSceneMode mode) {
  // A copy: a handler may add or remove handlers.
  std::vector<LoadedHandler> handlers = Handlers().list;
  // Because of the copy, a handler removed by an earlier one still runs this time, and one added
  // now first runs at the next load.
  for (const LoadedHandler& h : handlers) {
    try {
      h.handler(scene, mode);
    } catch (...) {
      Debug::LogException(std::current_exception());
    }
  }
}

}  // namespace moon::engine
