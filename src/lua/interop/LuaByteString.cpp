/*
 * Copies raw bytes into a shared array, then compares and hashes by that array's address, never by
 * its contents.
 */
#include "lua/interop/LuaByteString.h"

#include <cstring>
#include <functional>

#include "core/TypeInfo.h"

namespace moon::lua {

MOON_DEFINE_TYPE(LuaByteString, "LuaInterface", core::Object, Sealed)

LuaByteString::LuaByteString(const void* bytes, std::int32_t length)
    : bytes_(std::make_shared<ByteArray>(length > 0 ? static_cast<std::size_t>(length) : 0)) {
  // Null with length 5 still gets a 5-element array; only the copy is skipped.
  if (bytes && length > 0) std::memcpy(bytes_->Items().data(), bytes, static_cast<std::size_t>(length));
}

bool LuaByteString::Equals(const LuaByteString* a, const LuaByteString* b) {
  if (a == b) return true;
  if (!a) return !b->bytes_;
  if (!b) return !a->bytes_;
  // Two distinct objects without arrays differ here, though each equals null.
  return a->bytes_ && a->bytes_ == b->bytes_;
}

bool LuaByteString::EqualsObject(const core::Object* other) const {
  if (!other) return !bytes_;
  const auto* bytes = dynamic_cast<const LuaByteString*>(other);
  return bytes && Equals(this, bytes);
}

std::size_t LuaByteString::GetHashCode() const {
  // Objects sharing an array hash alike, which keeps this consistent with Equals.
  return bytes_ ? std::hash<const ByteArray*>()(bytes_.get()) : 0;
}

}  // namespace moon::lua
