// Crc32: the reflected CRC-32 of ISO 3309 / IEEE 802.3 (zlib's, gzip's and
// PNG's), as an incremental accumulator with one-shot helpers. One table
// lookup per byte over a table built once per process.
#pragma once

#include <cstdint>
#include <span>

namespace moon::res {

class Crc32 {
 public:
  Crc32() = default;

  void Reset() { value_ = 0xFFFFFFFFu; }
  void Update(std::uint8_t b);
  // The bytes [offset, offset + count) of `data`. A range that runs past
  // the end applies the bytes up to the end, then throws
  // ArgumentOutOfRangeError; a negative offset or count throws first.
  void Update(std::span<const std::uint8_t> data, std::int32_t offset, std::int32_t count);
  void Update(std::span<const std::uint8_t> data);
  // The CRC of everything so far; updates may go on.
  std::uint32_t GetValue() const { return ~value_; }

  static std::uint32_t Compute(std::span<const std::uint8_t> data, std::int32_t offset, std::int32_t count);
  static std::uint32_t Compute(std::span<const std::uint8_t> data);
  static bool Verify(std::uint32_t expected, std::span<const std::uint8_t> data, std::int32_t offset,
                     std::int32_t count);

 private:
  std::uint32_t value_ = 0xFFFFFFFFu;
};

}  // namespace moon::res
