// Resources: the assets built into the game, read from the Resources folder
// of the application's data folder. An asset's path is its file's path
// inside that folder, '/'-separated, extension included ("Lua/main.lua").
// Every file loads as a TextAsset; a prefab file (PrefabFormat) also loads
// as a GameObject, a data asset file as its ScriptableObject. Main thread
// only.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "core/TypeInfo.h"
#include "engine/assets/TextAsset.h"
#include "engine/coroutine/AsyncOperation.h"

namespace moon::engine {

class Resources {
 public:
  Resources() = delete;

  static constexpr const char* kFolderName = "Resources";

  // Application::dataPath() followed by "/" and kFolderName.
  static std::string folder();

  // A new asset holding the file's bytes, or null when there is no such
  // file. Paths come from scripts, so a rooted one, a ".." segment or a
  // link that leads out of the folder is an ArgumentError; a file that
  // exists but cannot be read is an IoError.
  static std::shared_ptr<TextAsset> Load(std::string_view path);
  // The file as `type`: TextAsset as above; GameObject reads a prefab into
  // a new prefab asset (Instantiate copies it into the scene), null when
  // there is no such file or it is no prefab, a FormatError when it is a
  // damaged one; ScriptableObject or a type derived from it reads a data
  // asset of that type the same way; EngineObject gives whichever of these
  // the file holds (a TextAsset when it is neither). Any other type is an
  // ArgumentError.
  static std::shared_ptr<EngineObject> Load(std::string_view path, const core::TypeInfo& type);

  // Destroys the asset and frees its bytes; reading it afterwards is a
  // NullReferenceError. Null or an already destroyed asset is ignored.
  static void UnloadAsset(const std::shared_ptr<TextAsset>& asset);

  // Frees the assets nothing holds any more. The engine caches no asset
  // (each lives as long as its holders), so the operation is complete
  // when it is returned; callers still wait on it as on any other.
  static std::shared_ptr<AsyncOperation> UnloadUnusedAssets();
};

}  // namespace moon::engine
