/*
 * Turns a path under the Resources folder into an engine object. The one-argument Load reads a
 * file's bytes into a TextAsset; the typed Load builds on it and looks at the first four bytes to
 * choose between PrefabFormat, ScriptableObject and the plain text asset. Nothing is cached, so
 * loading a path twice reads the file twice and gives two separate assets.
 */
#include "engine/assets/Resources.h"

#include <cstring>
#include <filesystem>
#include <system_error>

#include "core/FileBytes.h"
#include "core/Exception.h"
#include "core/PathGuard.h"
#include "engine/assets/PrefabFormat.h"
#include "engine/assets/ScriptableObject.h"
#include "engine/runtime/Application.h"

namespace moon::engine {

std::string Resources::folder() { return Application::dataPath() + "/" + kFolderName; }

std::shared_ptr<TextAsset> Resources::Load(std::string_view path) {
  const std::filesystem::path file = core::PathGuard::Join(folder(), path);
  // With an error code the check doesn't throw, so a failed lookup ends as null, just as a missing
  // file or a directory does.
  std::error_code error;
  if (!std::filesystem::is_regular_file(file, error)) return nullptr;
  auto bytes = std::make_shared<const TextAsset::Bytes>(core::ReadFileBytes(file.string(), "resource"));
  return std::make_shared<TextAsset>(file.filename().string(), std::move(bytes));
}

namespace {

// The size test comes first so that memcmp stays inside a file shorter than four bytes.
bool Starts(const TextAsset::Bytes& bytes, const char (&magic)[4]) {
  return bytes.size() >= sizeof magic && std::memcmp(bytes.data(), magic, sizeof magic) == 0;
}

}  // namespace

std::shared_ptr<EngineObject> Resources::Load(std::string_view path, const core::TypeInfo& type) {
  const bool any = &type == &core::TypeOf<EngineObject>();
  const bool data = type.IsSubclassOf(core::TypeOf<ScriptableObject>()) || &type == &core::TypeOf<ScriptableObject>();
  // An unsupported type is refused before the disk is touched, so the error doesn't depend on
  // whether the file exists.
  if (!any && !data && &type != &core::TypeOf<TextAsset>() && &type != &core::TypeOf<GameObject>())
    throw core::ArgumentError("Resources cannot load an asset as " + type.FullName());
  auto text = Load(path);
  if (!text || &type == &core::TypeOf<TextAsset>()) return text;
  const auto& bytes = text->bytes();
  // Once the magic matches, a decoding error goes to the caller; even a load as EngineObject
  // doesn't fall back to the TextAsset.
  if ((any || &type == &core::TypeOf<GameObject>()) && Starts(bytes, PrefabFormat::kMagic))
    return PrefabFormat::Decode(bytes, path);
  if ((any || data) && Starts(bytes, ScriptableObject::kMagic)) {
    auto object = ScriptableObject::Decode(bytes, path);
    return type.IsAssignableFrom(object->GetType()) ? object : nullptr;
  }
  return any ? text : nullptr;
}

void Resources::UnloadAsset(const std::shared_ptr<TextAsset>& asset) {
  if (asset == nullptr || asset->IsDestroyed()) return;
  asset->Unload();
}

std::shared_ptr<AsyncOperation> Resources::UnloadUnusedAssets() {
  auto operation = std::make_shared<AsyncOperation>();
  operation->Complete();
  return operation;
}

}  // namespace moon::engine
