// AssetBundleFormat: the engine's own container file for asset bundles, a
// versioned list of named, typed assets.
//
// Layout, version 2 (every integer little-endian, no padding):
//
//   offset  size  field
//   0       4     magic "MBUN"
//   4       2     version, 2 (1 is still read: its entries have no kind
//                 byte and are all raw bytes)
//   6       2     reserved, 0
//   8       4     entry count N
//   12            N entries, each:
//                   2  name length L (1 .. 65535)
//                   L  name, UTF-8, unique within the bundle
//                   1  kind: 0 raw bytes (a TextAsset), 1 a prefab
//                      (PrefabFormat), 2 a data asset (ScriptableObject),
//                      3 a texture (PNG or JPEG file), 4 an audio clip
//                      (WAV or Ogg Vorbis file)
//                   4  data length D
//                   D  data
//
// Nothing may follow the last entry. Decoding never reads outside the given
// buffer: a short, malformed or over-long file fails with a FormatError that
// names the file and what was wrong with it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace moon::engine {

class AssetBundleFormat {
 public:
  enum class Kind : std::uint8_t { Bytes = 0, Prefab = 1, Data = 2, Texture = 3, Audio = 4 };

  struct Entry {
    std::string name;
    std::vector<std::uint8_t> bytes;
    Kind kind = Kind::Bytes;
  };

  static constexpr char kMagic[4] = {'M', 'B', 'U', 'N'};
  static constexpr std::uint16_t kVersion = 2;
  static constexpr std::size_t kHeaderSize = 12;
  static constexpr std::size_t kMaxNameLength = 0xFFFF;

  // The file image of the entries, in their order. An empty, over-long or
  // repeated name, an unknown kind, or data of 4 GiB or more, is an
  // ArgumentError. The data of a kind is not checked here: LoadAsset reads it.
  static std::vector<std::uint8_t> Encode(std::span<const Entry> entries);

  // The entries of a file image, in file order. `source` names the image in
  // error messages (usually its path).
  static std::vector<Entry> Decode(std::span<const std::uint8_t> image, std::string_view source);
};

}  // namespace moon::engine
