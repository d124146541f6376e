// AssetBundleFormat: the engine's own container file for asset bundles, a
// versioned list of named byte blobs.
//
// Layout, version 1 (every integer little-endian, no padding):
//
//   offset  size  field
//   0       4     magic "MBUN"
//   4       2     version, 1
//   6       2     reserved, 0
//   8       4     entry count N
//   12            N entries, each:
//                   2  name length L (1 .. 65535)
//                   L  name, UTF-8, unique within the bundle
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
  struct Entry {
    std::string name;
    std::vector<std::uint8_t> bytes;
  };

  static constexpr char kMagic[4] = {'M', 'B', 'U', 'N'};
  static constexpr std::uint16_t kVersion = 1;
  static constexpr std::size_t kHeaderSize = 12;
  static constexpr std::size_t kMaxNameLength = 0xFFFF;

  // The file image of the entries, in their order. An empty, over-long or
  // repeated name, or data of 4 GiB or more, is an ArgumentError.
  static std::vector<std::uint8_t> Encode(std::span<const Entry> entries);

  // The entries of a file image, in file order. `source` names the image in
  // error messages (usually its path).
  static std::vector<Entry> Decode(std::span<const std::uint8_t> image, std::string_view source);
};

}  // namespace moon::engine
