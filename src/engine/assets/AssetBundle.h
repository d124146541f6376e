// AssetBundle: a set of named assets read from one bundle file (format in
// AssetBundleFormat.h): raw bytes load as a TextAsset, a prefab as a prefab
// GameObject (Instantiate copies it into the scene), a data asset as its
// ScriptableObject. Unloading destroys the bundle, and with
// unloadAllLoadedObjects also every asset loaded from it that is still
// alive. Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/TypeInfo.h"
#include "engine/EngineObject.h"
#include "engine/assets/AssetBundleFormat.h"
#include "engine/assets/TextAsset.h"
#include "engine/coroutine/AsyncOperation.h"

namespace moon::engine {

class AssetBundleCreateRequest;
class AssetBundleRequest;

class AssetBundle final : public EngineObject {
  MOON_OBJECT(AssetBundle)

 public:
  // Reads a bundle file; its name is the file name. IoError when the file
  // cannot be read, FormatError when it is not a well-formed bundle.
  static std::shared_ptr<AssetBundle> LoadFromFile(const std::string& path);
  // Decodes a bundle image held in memory (FormatError when malformed).
  static std::shared_ptr<AssetBundle> LoadFromMemory(std::span<const std::uint8_t> image, std::string name);
  // The same, finishing on a later frame; a bundle that cannot be read is
  // logged and the request's bundle is null.
  static std::shared_ptr<AssetBundleCreateRequest> LoadFromFileAsync(std::string path);
  static std::shared_ptr<AssetBundleCreateRequest> LoadFromMemoryAsync(std::vector<std::uint8_t> image,
                                                                       std::string name);

  bool Contains(std::string_view name) const;
  // Every asset name, in name order.
  std::vector<std::string> GetAllAssetNames() const;

  // The asset of exactly this name, or null when the bundle has none. While
  // a loaded asset is alive, loading it again returns the same object; once
  // nothing holds it, its memory is gone. A damaged prefab or data asset is
  // a FormatError. NullReferenceError on an unloaded bundle.
  std::shared_ptr<EngineObject> LoadAsset(std::string_view name);
  // The same, null unless the asset is a `type`.
  std::shared_ptr<EngineObject> LoadAsset(std::string_view name, const core::TypeInfo& type);
  // A raw-bytes asset; null for a name that is none or another kind.
  std::shared_ptr<TextAsset> LoadTextAsset(std::string_view name);
  // Every asset, in name order.
  std::vector<std::shared_ptr<EngineObject>> LoadAllAssets();
  // The loads above finishing on a later frame; a failure is logged and
  // leaves the request without an asset.
  std::shared_ptr<AssetBundleRequest> LoadAssetAsync(std::string name);
  std::shared_ptr<AssetBundleRequest> LoadAssetAsync(std::string name, const core::TypeInfo& type);
  std::shared_ptr<AssetBundleRequest> LoadAllAssetsAsync();

  // Releases the bundle's data and destroys the bundle; with
  // `unloadAllLoadedObjects` also destroys the assets loaded from it, else
  // they stay usable. Does nothing on an unloaded bundle.
  void Unload(bool unloadAllLoadedObjects);

 private:
  struct Entry {
    AssetBundleFormat::Kind kind;
    std::shared_ptr<const TextAsset::Bytes> bytes;
    std::weak_ptr<EngineObject> loaded;
  };

  explicit AssetBundle(std::string name) : EngineObject(std::move(name)) {}
  static std::shared_ptr<AssetBundle> FromEntries(std::string name, std::vector<AssetBundleFormat::Entry> entries);
  void CheckLoaded() const;
  std::shared_ptr<EngineObject> Load(const std::string& name, Entry& entry);

  std::map<std::string, Entry, std::less<>> entries_;
};

// The load of a bundle; its bundle is null until done, and for a failure.
class AssetBundleCreateRequest final : public AsyncOperation {
  MOON_OBJECT(AssetBundleCreateRequest)

 public:
  // Asking finishes the load now.
  std::shared_ptr<AssetBundle> assetBundle() const {
    Finish();
    return bundle_;
  }

 private:
  friend class AssetBundle;
  std::shared_ptr<AssetBundle> bundle_;
};

// The load of assets from a bundle: `asset` is the first (or only) one,
// `allAssets` every one; asking finishes the load now.
class AssetBundleRequest final : public AsyncOperation {
  MOON_OBJECT(AssetBundleRequest)

 public:
  std::shared_ptr<EngineObject> asset() const {
    Finish();
    return assets_.empty() ? nullptr : assets_.front();
  }
  std::vector<std::shared_ptr<EngineObject>> allAssets() const {
    Finish();
    return assets_;
  }

 private:
  friend class AssetBundle;
  std::vector<std::shared_ptr<EngineObject>> assets_;
};

}  // namespace moon::engine
