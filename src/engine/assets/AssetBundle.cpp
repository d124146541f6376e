#include "engine/assets/AssetBundle.h"

#include <filesystem>

#include "core/Exception.h"
#include "core/FileBytes.h"
#include "engine/assets/AssetBundleFormat.h"

namespace moon::engine {

MOON_DEFINE_TYPE(AssetBundle, "UnityEngine", EngineObject, Sealed)

std::shared_ptr<AssetBundle> AssetBundle::LoadFromFile(const std::string& path) {
  auto image = core::ReadFileBytes(path, "asset bundle");
  return FromEntries(std::filesystem::path(path).filename().string(), AssetBundleFormat::Decode(image, path));
}

std::shared_ptr<AssetBundle> AssetBundle::LoadFromMemory(std::span<const std::uint8_t> image, std::string name) {
  auto entries = AssetBundleFormat::Decode(image, name);
  return FromEntries(std::move(name), std::move(entries));
}

std::shared_ptr<AssetBundle> AssetBundle::FromEntries(std::string name, std::vector<AssetBundleFormat::Entry> entries) {
  std::shared_ptr<AssetBundle> bundle(new AssetBundle(std::move(name)));
  for (auto& entry : entries) {
    bundle->entries_.emplace(std::move(entry.name),
                             Entry{std::make_shared<const TextAsset::Bytes>(std::move(entry.bytes)), {}});
  }
  return bundle;
}

std::shared_ptr<EngineObject> AssetBundle::LoadAsset(std::string_view name) { return LoadTextAsset(name); }

std::shared_ptr<TextAsset> AssetBundle::LoadTextAsset(std::string_view name) {
  if (IsDestroyed()) throw core::NullReferenceError("The AssetBundle '" + this->name() + "' has been unloaded.");
  auto it = entries_.find(name);
  if (it == entries_.end()) return nullptr;
  Entry& entry = it->second;
  auto asset = entry.loaded.lock();
  if (asset == nullptr || asset->IsDestroyed()) {
    asset = std::make_shared<TextAsset>(it->first, entry.bytes);
    entry.loaded = asset;
  }
  return asset;
}

void AssetBundle::Unload(bool unloadAllLoadedObjects) {
  if (IsDestroyed()) return;
  if (unloadAllLoadedObjects) {
    for (auto& [name, entry] : entries_) {
      if (auto asset = entry.loaded.lock()) asset->MarkDestroyed();
    }
  }
  // Assets that stay alive share their bytes, so they keep working.
  entries_.clear();
  MarkDestroyed();
}

}  // namespace moon::engine
