// AssetBundle: a set of named assets read from one bundle file (format in
// AssetBundleFormat.h). Every entry loads as a TextAsset. Unloading destroys
// the bundle, and with unloadAllLoadedObjects also every asset loaded from it
// that is still alive. Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/EngineObject.h"
#include "engine/assets/AssetBundleFormat.h"
#include "engine/assets/TextAsset.h"

namespace moon::engine {

class AssetBundle final : public EngineObject {
  MOON_OBJECT(AssetBundle)

 public:
  // Reads a bundle file; its name is the file name. IoError when the file
  // cannot be read, FormatError when it is not a well-formed bundle.
  static std::shared_ptr<AssetBundle> LoadFromFile(const std::string& path);
  // Decodes a bundle image held in memory (FormatError when malformed).
  static std::shared_ptr<AssetBundle> LoadFromMemory(std::span<const std::uint8_t> image, std::string name);

  // The asset of exactly this name, or null when the bundle has none. While
  // a loaded asset is alive, loading it again returns the same object; once
  // nothing holds it, its memory is gone. NullReferenceError on an unloaded
  // bundle.
  std::shared_ptr<EngineObject> LoadAsset(std::string_view name);
  std::shared_ptr<TextAsset> LoadTextAsset(std::string_view name);

  // Releases the bundle's data and destroys the bundle; with
  // `unloadAllLoadedObjects` also destroys the assets loaded from it, else
  // they stay usable. Does nothing on an unloaded bundle.
  void Unload(bool unloadAllLoadedObjects);

 private:
  struct Entry {
    std::shared_ptr<const TextAsset::Bytes> bytes;
    std::weak_ptr<TextAsset> loaded;
  };

  explicit AssetBundle(std::string name) : EngineObject(std::move(name)) {}
  static std::shared_ptr<AssetBundle> FromEntries(std::string name, std::vector<AssetBundleFormat::Entry> entries);

  std::map<std::string, Entry, std::less<>> entries_;
};

}  // namespace moon::engine
