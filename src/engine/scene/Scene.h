// Scene: a value naming one loaded scene. Objects kept across loads live in
// a scene of their own ("DontDestroyOnLoad", handle -1). The default value
// (handle 0) is no scene.
#pragma once

#include <string>

namespace moon::engine {

struct Scene {
  static constexpr int kDontDestroyOnLoadHandle = -1;

  int handle = 0;
  std::string name;
  // As registered in the scene list; empty for scenes not in it.
  std::string path;
  // Position in the registered scene list; -1 for scenes not in it.
  int buildIndex = -1;

  bool IsValid() const { return handle != 0; }
  // Still loaded in the running player's world.
  bool isLoaded() const;

  bool operator==(const Scene& o) const { return handle == o.handle; }
  bool operator!=(const Scene& o) const { return handle != o.handle; }
};

}  // namespace moon::engine
