// SprotoWire: little-endian reads and writes of the sproto message layout,
// shared by the schema loader, the message codec and the packer.
#pragma once

#include <cstddef>
#include <cstdint>

namespace moon::lua::native::sproto_wire {

// A header holds a 16-bit field count followed by 16-bit descriptors.
inline constexpr std::size_t kCountSize = 2;
inline constexpr std::size_t kDescriptorSize = 2;
// A data part is a 32-bit length followed by that many bytes.
inline constexpr std::size_t kLengthSize = 4;
// Largest value a descriptor can carry inline.
inline constexpr uint32_t kMaxInlineValue = 0x7ffe;

inline uint16_t ReadU16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

inline uint32_t ReadU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

inline uint64_t ReadU64(const uint8_t* p) {
  return static_cast<uint64_t>(ReadU32(p)) | (static_cast<uint64_t>(ReadU32(p + 4)) << 32);
}

inline void WriteU16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

inline void WriteU32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

inline void WriteU64(uint8_t* p, uint64_t v) {
  WriteU32(p, static_cast<uint32_t>(v));
  WriteU32(p + 4, static_cast<uint32_t>(v >> 32));
}

// Sign-extends a 32-bit wire value to the 64-bit form callbacks see.
inline uint64_t SignExtend32(uint32_t v) {
  return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(v)));
}

}  // namespace moon::lua::native::sproto_wire
