// SprotoPacker: the zero-run packing of encoded sproto messages.
#pragma once

#include <cstddef>
#include <cstdint>

namespace moon::lua::native {

// Input is cut into 8-byte groups (the last padded with zeros). A group is a
// bitmap of its non-zero bytes followed by those bytes; runs of dense groups
// are stored raw after 0xFF and a group count.
class SprotoPacker {
 public:
  // Packed size of the source. Bytes are written only while they fit; when
  // the capacity is too small the destination holds nothing usable, but the
  // full size is still returned.
  static std::size_t Pack(const uint8_t* source, std::size_t size, uint8_t* destination,
                          std::size_t capacity);
  // Unpacked size (which may exceed the capacity; then only the capacity was
  // written), or -1 for an invalid stream.
  static std::ptrdiff_t Unpack(const uint8_t* source, std::size_t size, uint8_t* destination,
                               std::size_t capacity);
  // A capacity that any source of this size packs into: the groups padded
  // to 8 bytes plus 2 bytes for every 256 groups of raw run.
  static std::size_t MaxPackedSize(std::size_t size);
};

}  // namespace moon::lua::native
