/*
 * Finds a script's bytes by trying three sources in order, so a file in the persistent folder
 * overrides a built-in resource of the same name. ReadFile stops at the first source that returns
 * a value, and FindFileError describes the places searched when none did. Names work with or
 * without the script suffix.
 */
#include "app/ResourcesScriptLoader.h"

#include <filesystem>
#include <string_view>
#include <system_error>

#include "core/FileBytes.h"
#include "engine/assets/Resources.h"
#include "lua/runtime/LuaOptions.h"

namespace moon::app {
namespace {

bool IsRooted(const std::string& name) { return std::filesystem::path(name).is_absolute(); }

std::string WithScriptSuffix(const std::string& name) {
  return name.ends_with(lua::ScriptLoader::kScriptSuffix) ? name
                                                          : name + std::string(lua::ScriptLoader::kScriptSuffix);
}

}  // namespace

ResourcesScriptLoader::ResourcesScriptLoader(Passkey key) : ScriptLoader(key) { SetBundleMode(false); }

std::optional<lua::ScriptLoader::Bytes> ResourcesScriptLoader::ReadFile(const std::string& name) {
  // Tests for presence, not size: an empty script still counts as found and ends the search.
  if (auto bytes = ReadFromFolder(name)) return bytes;
  if (auto bytes = ReadFromResources(name)) return bytes;
  return ScriptLoader::ReadFile(name);
}

std::optional<lua::ScriptLoader::Bytes> ResourcesScriptLoader::ReadFromFolder(const std::string& name) {
  std::string path = WithScriptSuffix(name);
  // A relative name is placed under the persistent folder; a rooted one is used as it stands.
  if (!IsRooted(path)) path = lua::LuaOptions::persistentScriptFolder() + "/" + path;
  std::error_code error;
  // With the error code, a path that cannot be examined counts as missing instead of throwing.
  if (!std::filesystem::is_regular_file(path, error)) return std::nullopt;
  return core::ReadFileBytes(path, "script file");
}

std::optional<lua::ScriptLoader::Bytes> ResourcesScriptLoader::ReadFromResources(const std::string& name) {
  auto asset = engine::Resources::Load(kResourcesPrefix + WithScriptSuffix(name));
  if (asset == nullptr) return std::nullopt;
  // Taken before the asset is unloaded below.
  Bytes bytes = asset->bytes();
  // Script sources are not kept in memory once read.
  engine::Resources::UnloadAsset(asset);
  return bytes;
}

std::string ResourcesScriptLoader::FindFileError(const std::string& name) {
  if (IsRooted(name)) return name;
  std::string text = ScriptLoader::FindFileError(name);
  std::string_view stem = name;
  // The suffix is removed here and added again below, so it appears once whether or not the caller
  // gave it.
  if (stem.ends_with(kScriptSuffix)) stem.remove_suffix(kScriptSuffix.size());
  text.append("\n\tno resource '")
      .append(engine::Resources::kFolderName)
      .append("/")
      .append(kResourcesPrefix)
      .append(stem)
      .append(kScriptSuffix)
      .push_back('\'');
  return text;
}

}  // namespace moon::app
