// Writes the starting corpus of asset_bundle_fuzz: a bundle holding one
// asset of each kind (raw bytes, a prefab tree with components, an empty
// data asset form), and an empty bundle.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include "engine/assets/AssetBundleFormat.h"
#include "engine/assets/PrefabFormat.h"
#include "engine/render/Light.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/Transform.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: asset_bundle_fuzz_seeds CORPUS_ROOT\n");
    return 2;
  }
  using namespace moon::engine;
  const std::filesystem::path dir = std::filesystem::path(argv[1]) / "asset_bundle_fuzz";
  std::filesystem::create_directories(dir);
  auto root = GameObject::CreateAsset("Beacon");
  root->transform()->SetLocalPosition({1, 2, 3});
  root->AddComponent<Light>();
  auto child = GameObject::CreateAsset("Tip");
  child->transform()->SetParent(root->transform(), false);
  using Entry = AssetBundleFormat::Entry;
  const std::vector<Entry> entries = {{"Beacon", PrefabFormat::Encode(*root), AssetBundleFormat::Kind::Prefab},
                                      {"notes", {'h', 'i'}, AssetBundleFormat::Kind::Bytes}};
  auto write = [&dir](const char* name, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(dir / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                      static_cast<std::streamsize>(bytes.size()));
  };
  write("mixed.bundle", AssetBundleFormat::Encode(entries));
  write("empty.bundle", AssetBundleFormat::Encode(std::vector<Entry>{}));
  return 0;
}
