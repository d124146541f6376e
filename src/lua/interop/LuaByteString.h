// LuaByteString: bytes that cross to Lua as one Lua string of exactly their
// length, zero bytes included. Two byte strings are equal when they hold the
// same array object.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/Array.h"
#include "core/Object.h"

namespace moon::lua {

class LuaByteString final : public core::Object {
  MOON_OBJECT(LuaByteString)

  using ByteArray = core::Array<std::uint8_t>;

  // Copies `length` bytes (none for a null pointer or a length of 0 or less).
  LuaByteString(const void* bytes, std::int32_t length);
  // Keeps the array (which may be null).
  explicit LuaByteString(std::shared_ptr<ByteArray> bytes) : bytes_(std::move(bytes)) {}

  const std::shared_ptr<ByteArray>& Bytes() const { return bytes_; }

  // The same object; exactly one null: the other has no array; else the same
  // array object, present.
  static bool Equals(const LuaByteString* a, const LuaByteString* b);
  static bool op_Inequality(const LuaByteString* a, const LuaByteString* b) { return !Equals(a, b); }
  bool EqualsObject(const core::Object* other) const;
  // 0 without an array, else the array's identity hash.
  std::size_t GetHashCode() const;

 private:
  std::shared_ptr<ByteArray> bytes_;
};

}  // namespace moon::lua
