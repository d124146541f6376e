/*
 * Turns a decoded bundle image into a map from asset name to raw bytes, and decodes an asset only
 * when it is asked for. The loads go through Load, which remembers each result weakly, so the
 * bundle never keeps an asset alive by itself. The async versions wrap the same calls in a
 * deferred callback that logs exceptions and leaves the request's result empty. Unload empties the
 * map and marks the bundle destroyed, after which the load and query methods throw.
 */
#include "engine/assets/AssetBundle.h"

#include <exception>
#include <filesystem>

#include "core/Exception.h"
#include "core/FileBytes.h"
#include "engine/assets/AssetBundleFormat.h"
#include "engine/assets/PrefabFormat.h"
#include "engine/assets/ScriptableObject.h"
#include "engine/audio/AudioClip.h"
#include "engine/log/Debug.h"
#include "engine/render/Texture2D.h"

namespace moon::engine {

MOON_DEFINE_TYPE(AssetBundle, "UnityEngine", EngineObject, Sealed)
MOON_DEFINE_TYPE(AssetBundleCreateRequest, "UnityEngine", AsyncOperation, Sealed)
MOON_DEFINE_TYPE(AssetBundleRequest, "UnityEngine", AsyncOperation, Sealed)

std::shared_ptr<AssetBundle> AssetBundle::LoadFromFile(const std::string& path) {
  auto image = core::ReadFileBytes(path, "asset bundle");
  // For "data/ui.bundle" the bundle is named "ui.bundle", while error messages get the full path.
  return FromEntries(std::filesystem::path(path).filename().string(), AssetBundleFormat::Decode(image, path));
}

std::shared_ptr<AssetBundle> AssetBundle::LoadFromMemory(std::span<const std::uint8_t> image, std::string name) {
  // A statement of its own, because name is read here and moved from in the next line. Within one
  // call the order of the two would be unspecified.
  auto entries = AssetBundleFormat::Decode(image, name);
  return FromEntries(std::move(name), std::move(entries));
}

std::shared_ptr<AssetBundleCreateRequest> AssetBundle::LoadFromFileAsync(std::string path) {
  auto request = std::make_shared<AssetBundleCreateRequest>();
  // The request is captured as a plain pointer, since a shared one inside its own callback could
  // make the request keep itself alive.
  request->Defer([r = request.get(), path = std::move(path)] {
    try {
      r->bundle_ = LoadFromFile(path);
    } catch (const std::exception& e) {
      Debug::LogError(std::string("Asset bundle not loaded: ") + e.what());
    }
  });
  return request;
}

std::shared_ptr<AssetBundleCreateRequest> AssetBundle::LoadFromMemoryAsync(std::vector<std::uint8_t> image,
                                                                          std::string name) {
  auto request = std::make_shared<AssetBundleCreateRequest>();
  // LoadFromMemory takes only a view, so the callback must own the bytes until it runs. It is
  // mutable because it moves name out, which makes it good for one run.
  request->Defer([r = request.get(), image = std::move(image), name = std::move(name)]() mutable {
    try {
      r->bundle_ = LoadFromMemory(image, std::move(name));
    } catch (const std::exception& e) {
      Debug::LogError(std::string("Asset bundle not loaded: ") + e.what());
    }
  });
  return request;
}

std::shared_ptr<AssetBundle> AssetBundle::FromEntries(std::string name, std::vector<AssetBundleFormat::Entry> entries) {
  std::shared_ptr<AssetBundle> bundle(new AssetBundle(std::move(name)));
  for (auto& entry : entries) {
    // The bytes move into a shared constant buffer that a TextAsset can go on using after the
    // entry is gone. The weak pointer starts out empty. emplace would drop a repeated name, but
    // Decode has already refused those.
    bundle->entries_.emplace(std::move(entry.name),
                             Entry{entry.kind, std::make_shared<const TextAsset::Bytes>(std::move(entry.bytes)), {}});
  }
  return bundle;
}

void AssetBundle::CheckLoaded() const {
  // Unload empties the map, so without this check an unloaded bundle would pass for one that has
  // no assets.
  if (IsDestroyed()) throw core::NullReferenceError("The AssetBundle '" + name() + "' has been unloaded.");
}

bool AssetBundle::Contains(std::string_view name) const {
  CheckLoaded();
  return entries_.find(name) != entries_.end();
}

std::vector<std::string> AssetBundle::GetAllAssetNames() const {
  CheckLoaded();
  std::vector<std::string> names;
  for (const auto& [name, entry] : entries_) names.push_back(name);
  return names;
}

std::shared_ptr<EngineObject> AssetBundle::Load(const std::string& name, Entry& entry) {
  // The lock gives null once the last holder let go. An object that is still held but destroyed is
  // passed over too, and a newly decoded one takes its place.
  auto asset = entry.loaded.lock();
  if (asset != nullptr && !asset->IsDestroyed()) return asset;
  const std::string source = this->name() + "/" + name;
  switch (entry.kind) {
    case AssetBundleFormat::Kind::Bytes: asset = std::make_shared<TextAsset>(name, entry.bytes); break;
    case AssetBundleFormat::Kind::Prefab: asset = PrefabFormat::Decode(*entry.bytes, source); break;
    case AssetBundleFormat::Kind::Data: asset = ScriptableObject::Decode(*entry.bytes, source); break;
    case AssetBundleFormat::Kind::Texture: {
      auto texture = std::make_shared<Texture2D>(2, 2);
      // A texture reports bad data by its return value and an audio clip by an ArgumentError. Both
      // become a FormatError that names the bundle and the asset.
      if (!texture->LoadImage(*entry.bytes))
        throw core::FormatError("asset " + source + ": not a PNG or JPEG image");
      texture->SetName(name);
      asset = std::move(texture);
      break;
    }
    case AssetBundleFormat::Kind::Audio:
      try {
        asset = AudioClip::Decode(name, *entry.bytes);
      } catch (const core::ArgumentError& e) {
        throw core::FormatError("asset " + source + ": " + e.what());
      }
      break;
  }
  // Reached only after a successful decode, so an asset that failed is decoded again at the next
  // call.
  entry.loaded = asset;
  return asset;
}

std::shared_ptr<EngineObject> AssetBundle::LoadAsset(std::string_view name) {
  CheckLoaded();
  auto it = entries_.find(name);
  if (it == entries_.end()) return nullptr;
  return Load(it->first, it->second);
}

std::shared_ptr<EngineObject> AssetBundle::LoadAsset(std::string_view name, const core::TypeInfo& type) {
  // The asset is decoded before its type is compared, so asking for the wrong type can still throw
  // on damaged data.
  auto asset = LoadAsset(name);
  return asset && type.IsAssignableFrom(asset->GetType()) ? asset : nullptr;
}

std::shared_ptr<TextAsset> AssetBundle::LoadTextAsset(std::string_view name) {
  CheckLoaded();
  auto it = entries_.find(name);
  // Checking the kind first avoids decoding an asset of another kind, and makes the static cast
  // below valid, since Load builds a TextAsset for this kind.
  if (it == entries_.end() || it->second.kind != AssetBundleFormat::Kind::Bytes) return nullptr;
  return std::static_pointer_cast<TextAsset>(Load(it->first, it->second));
}

std::vector<std::shared_ptr<EngineObject>> AssetBundle::LoadAllAssets() {
  CheckLoaded();
  std::vector<std::shared_ptr<EngineObject>> assets;
  // One damaged asset throws out of the loop and the caller gets none of them. In
  // LoadAllAssetsAsync the request's list then stays empty.
  for (auto& [name, entry] : entries_) assets.push_back(Load(name, entry));
  return assets;
}

std::shared_ptr<AssetBundleRequest> AssetBundle::LoadAssetAsync(std::string name) {
  return LoadAssetAsync(std::move(name), core::TypeOf<EngineObject>());
}

std::shared_ptr<AssetBundleRequest> AssetBundle::LoadAssetAsync(std::string name, const core::TypeInfo& type) {
  CheckLoaded();
  auto request = std::make_shared<AssetBundleRequest>();
  // The bundle is held until the load has run, as the engine does.
  auto self = std::static_pointer_cast<AssetBundle>(shared_from_this());
  // The type is captured by reference, so it must outlive the deferred load.
  request->Defer([r = request.get(), self, name = std::move(name), &type] {
    try {
      // The bundle may have been unloaded between the request and this run. The error is caught
      // below and logged.
      if (self->IsDestroyed()) throw core::NullReferenceError("The AssetBundle '" + self->name() + "' has been unloaded.");
      if (auto asset = self->LoadAsset(name, type)) r->assets_.push_back(std::move(asset));
    } catch (const std::exception& e) {
      Debug::LogError("Asset '" + name + "' not loaded: " + e.what());
    }
  });
  return request;
}

std::shared_ptr<AssetBundleRequest> AssetBundle::LoadAllAssetsAsync() {
  CheckLoaded();
  auto request = std::make_shared<AssetBundleRequest>();
  auto self = std::static_pointer_cast<AssetBundle>(shared_from_this());
  request->Defer([r = request.get(), self] {
    try {
      r->assets_ = self->LoadAllAssets();
    } catch (const std::exception& e) {
      Debug::LogError("Assets of '" + self->name() + "' not loaded: " + e.what());
    }
  });
  return request;
}

void AssetBundle::Unload(bool unloadAllLoadedObjects) {
  // After Unload(false), a later Unload(true) ends here and the assets live on, as the bundle no
  // longer knows them.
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
