// Fuzzes the asset bundle reader and the readers of the assets it holds
// (prefabs, data assets): any input either decodes, or is refused with a
// FormatError; never a read out of bounds or an allocation sized by an
// unchecked field. Decoded entries write back and read the same, and every
// asset of a decoded bundle loads or is refused as damaged.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "FuzzCheck.h"
#include "core/Exception.h"
#include "engine/assets/AssetBundle.h"
#include "engine/assets/AssetBundleFormat.h"

using moon::fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace moon::engine;
  const std::span<const uint8_t> bytes(data, size);
  std::vector<AssetBundleFormat::Entry> entries;
  try {
    entries = AssetBundleFormat::Decode(bytes, "fuzz");
  } catch (const moon::core::FormatError&) {
    return 0;
  }
  const auto again = AssetBundleFormat::Decode(AssetBundleFormat::Encode(entries), "again");
  Check(again.size() == entries.size(), "entries write back");
  for (std::size_t i = 0; i < entries.size(); ++i)
    Check(again[i].name == entries[i].name && again[i].kind == entries[i].kind && again[i].bytes == entries[i].bytes,
          "an entry reads back as written");

  auto bundle = AssetBundle::LoadFromMemory(bytes, "fuzz");
  for (const auto& name : bundle->GetAllAssetNames()) {
    try {
      Check(bundle->LoadAsset(name) != nullptr, "a listed asset loads");
    } catch (const moon::core::FormatError&) {
    }
  }
  bundle->Unload(true);
  return 0;
}
