#include "engine/assets/Resources.h"

#include <cstring>
#include <filesystem>
#include <system_error>

#include "core/FileBytes.h"
#include "core/Exception.h"
#include "core/PathGuard.h"
#include "engine/assets/PrefabFormat.h"
#include "engine/runtime/Application.h"

namespace moon::engine {

std::string Resources::folder() { return Application::dataPath() + "/" + kFolderName; }

std::shared_ptr<TextAsset> Resources::Load(std::string_view path) {
  const std::filesystem::path file = core::PathGuard::Join(folder(), path);
  std::error_code error;
  if (!std::filesystem::is_regular_file(file, error)) return nullptr;
  auto bytes = std::make_shared<const TextAsset::Bytes>(core::ReadFileBytes(file.string(), "resource"));
  return std::make_shared<TextAsset>(file.filename().string(), std::move(bytes));
}

std::shared_ptr<EngineObject> Resources::Load(std::string_view path, const core::TypeInfo& type) {
  if (&type == &core::TypeOf<TextAsset>()) return Load(path);
  if (&type != &core::TypeOf<GameObject>())
    throw core::ArgumentError("Resources cannot load an asset as " + type.FullName());
  auto text = Load(path);
  if (!text) return nullptr;
  const auto& bytes = text->bytes();
  if (bytes.size() < sizeof PrefabFormat::kMagic ||
      std::memcmp(bytes.data(), PrefabFormat::kMagic, sizeof PrefabFormat::kMagic) != 0)
    return nullptr;
  return PrefabFormat::Decode(bytes, path);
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
