// Integer values between Lua and the wire: numbers, and the bridge's int64
// and uint64 userdata for what a double cannot hold exactly.
#pragma once

#include <cstdint>
#include <string>

#include <lua.hpp>

namespace moon::lua::native::pb {

// Largest magnitude a double holds exactly.
inline constexpr std::uint64_t kExactLimit = std::uint64_t{1} << 53;

// Which 64-bit values a field takes: int64 only, uint64 only, or either
// (raw wire bits, where -1 and 2^64-1 are the same varint).
enum class Range { kSigned, kUnsigned, kAny };

// The 64-bit value at `index` as its two's-complement bits: an integral
// number, an int64 or uint64 userdata, or a decimal string, within `range`.
// False (with `why` set) for anything else.
bool ReadBits(lua_State* L, int index, Range range, std::uint64_t* bits, std::string* why);
// Pushes a number when it is exact, else the int64/uint64 userdata.
void PushInteger(lua_State* L, std::uint64_t bits, bool isSigned);

// Wire writes: a base-128 varint, and `size` bytes little-endian.
inline void PutVarint(std::string& out, std::uint64_t value) {
  char bytes[10];
  int n = 0;
  while (value >= 0x80) {
    bytes[n++] = static_cast<char>((value & 0x7F) | 0x80);
    value >>= 7;
  }
  bytes[n++] = static_cast<char>(value);
  out.append(bytes, static_cast<std::size_t>(n));
}

inline void PutLittle(std::string& out, std::uint64_t value, int size) {
  char bytes[8];
  for (int i = 0; i < size; ++i) bytes[i] = static_cast<char>(value >> (8 * i));
  out.append(bytes, static_cast<std::size_t>(size));
}

inline std::uint64_t ZigZag(std::int64_t value) {
  return (static_cast<std::uint64_t>(value) << 1) ^ static_cast<std::uint64_t>(value >> 63);
}
inline std::int64_t UnZigZag(std::uint64_t value) {
  return static_cast<std::int64_t>(value >> 1) ^ -static_cast<std::int64_t>(value & 1);
}

}  // namespace moon::lua::native::pb
